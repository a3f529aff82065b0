#include "app/table_export.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/format_output.h"
#include "app/terminal_safe.h"
#include "export/exact_numbers.h"
#include "export/prn_writer.h"
#include "export/text_plan.h"
#include "platform/dos/dos_error.h"

namespace korvelin::app {

namespace {

// Tables smaller than this convert too quickly for a progress bar to help.
constexpr std::uint64_t ProgressMinBytes = 8u << 20;

// The values a writer does not lay from the stored bytes: decoded by the reader, memo text
// read, impossible dates and dates out of range noted for the warnings (not for prn, which
// shows a date's digits as stored and scans its runs itself).
class ReaderValues final : public exporter::ValueSource {
 public:
  ReaderValues(dbf::TableReader& reader, const Selection& selection, InvalidDates* dates,
               OutOfRangeDates* range)
      : reader_(reader), selection_(selection), dates_(dates), range_(range) {}

  bool Decode(std::span<const std::uint8_t> record, std::uint32_t number, std::size_t column,
              dbf::FieldValue& value) override {
    if (!reader_.DecodeAt(record, number, selection_.shown[column], value)) return false;
    if (dates_ != nullptr) dates_->Check(selection_.fields[column], value, number);
    if (range_ != nullptr) range_->Check(column, value, number);
    return true;
  }

 private:
  dbf::TableReader& reader_;
  const Selection& selection_;
  InvalidDates* dates_;
  OutOfRangeDates* range_;
};

std::string MemoSummary(const dbf::TableReader& reader) {
  if (reader.BlankedMemos() == 0) return {};
  return std::to_string(reader.BlankedMemos()) + " memos could not be read and are blank (" +
         reader.FirstMemoProblem() + ")";
}

std::string UndefinedSummary(const Selection& selection) {
  if (selection.undefined == 0) return {};
  return std::to_string(selection.undefined) + " bytes of text are not characters of " +
         std::string(selection.page.Name()) + " and are written as U+FFFD (see --encoding)";
}

}  // namespace

// What a table's export notes beside the writing, for its warnings.
struct TableExport::Notes {
  explicit Notes(const dbf::TableHeader& h, const Selection& selection)
      : breaks(h), range(selection.fields) {}
  LineBreakScan breaks;  // prn: CR and LF in character and numeric fields
  InvalidDates dates;
  OutOfRangeDates range;
};

std::unique_ptr<exporter::RecordWriter> TableExport::MakeWriter(const std::string& tableName,
                                                                dbf::TableReader& reader,
                                                                const Selection& selection,
                                                                exporter::SqliteDatabase* database,
                                                                exporter::OutputFile* file) {
  if (database != nullptr) {
    bool reserved = false;
    const std::string name = options_.format.table.value_or(SqlTableName(tableName, &reserved));
    if (reserved && !options_.format.table) {
      reports_.Warn(tableName,
                    "SQLite keeps names beginning sqlite_ for itself; the SQL table is " + name +
                        " (or give --table NAME)");
    }
    auto sqlite = std::make_unique<exporter::SqliteWriter>(*database, name, selection.writer);
    if (!KeepExactNumbers(tableName, reader, selection, *sqlite)) return nullptr;
    return sqlite;
  }
  if (options_.Prn()) {
    // Varchar lengths are bits of _NullFlags, which is never among the fields written.
    const dbf::TableHeader& h = reader.Header();
    auto prn = std::make_unique<exporter::PrnWriter>(*file, selection.writer.workers,
                                                     selection.writer.header);
    const auto flags = h.nullFlagsField;
    prn->UseNullFlags(flags < 0 ? nullptr : &h.fields[static_cast<std::size_t>(flags)]);
    return prn;
  }
  return TextWriter(options_.format.format, *file, selection.writer);
}

// N and F fields holding numbers an SQL number column would round, found by a look at every
// record chosen: their columns keep each value's exact text, and each is told once. False
// (reported) when a read fails.
bool TableExport::KeepExactNumbers(const std::string& tableName, dbf::TableReader& reader,
                                   const Selection& selection, exporter::SqliteWriter& writer) {
  exporter::ExactNumberScan scan(selection.fields);
  if (!scan.Needed()) return true;
  const exporter::Deleted deleted = options_.format.DeletedRecords();
  const bool read =
      reader.ScanStored([&](std::span<const std::uint8_t> record, std::uint32_t number) {
        if (exporter::Chosen(deleted, record[0])) scan.Scan(record, number);
        return true;
      });
  if (!read) {
    const int error = errno;
    reports_.Report(
        tableName,
        platform::DosErrorFromHost({error, std::generic_category()}, platform::IoOperation::Read),
        std::string("failed reading the table's numbers: ") + std::strerror(error));
    return false;
  }
  writer.KeepExactText(scan.AsText());
  for (const std::string& warning : scan.Warnings()) reports_.Warn(tableName, warning);
  return true;
}

bool TableExport::Export(const std::string& tableName, dbf::TableReader& reader,
                         const Selection& selection, exporter::RecordWriter& writer,
                         const std::string& where, const exporter::OutputFile* text) {
  const bool prn = options_.Prn();
  // A pgsql script commits nothing of a table that failed, on a stream as in a file.
  const bool streamed = text != nullptr && text->Streams() && !options_.Pgsql();
  const dbf::TableHeader& h = reader.Header();
  Notes notes(h, selection);
  ReaderValues source(reader, selection, prn ? nullptr : &notes.dates,
                      prn ? nullptr : &notes.range);
  exporter::StoredRun run;
  run.recordLength = h.recordLength;
  run.deleted = options_.format.DeletedRecords();
  std::vector<dbf::Codec> codecs;
  for (const std::size_t i : selection.shown) codecs.push_back(h.codecs[i]);
  std::uint64_t converted = 0;
  const bool bar =
      progressShown_ && std::uint64_t{h.recordCount} * h.recordLength >= ProgressMinBytes;
  try {
    writer.BeginStored(selection.fields, codecs, h.recordLength);
    for (run.records = reader.NextRecords(); !run.records.empty();
         run.records = reader.NextRecords()) {
      run.firstNumber = reader.RecordNumber() -
                        static_cast<std::uint32_t>(run.records.size() / h.recordLength) + 1;
      if (prn) ScanForPrn(run, h, selection, notes);
      if (!writer.WriteRun(run, source, converted)) break;
      if (bar) DrawProgress(tableName, reader.RecordNumber(), h.recordCount);
    }
    if (bar) EndProgress();
    if (reader.Error() && !KeepsDamaged(tableName, reader, converted, where, streamed)) {
      return false;
    }
    writer.Finish();
  } catch (const exporter::OutputError& failure) {
    if (bar) EndProgress();
    // On a stream only the records whose whole text went out count.
    reports_.Report(tableName, OutputErrorNumber(failure, platform::IoOperation::Write),
                    failure.what(),
                    streamed ? Written(text->RecordsDelivered(), reader, where, true)
                             : Written(converted, reader, where, false));
    return false;
  }
  WarnOfNotes(tableName, reader, selection, writer, notes);
  return prn || !reader.Error();
}

// The reader's failure, reported: true when the output keeps the records before it (a
// stream, or prn's text of a damaged table), false when it is discarded. A host call that
// failed while reading leaves the text short for no fault of the table.
bool TableExport::KeepsDamaged(const std::string& tableName, const dbf::TableReader& reader,
                               std::uint64_t converted, const std::string& where, bool streamed) {
  const dbf::TableError& error = *reader.Error();
  if (options_.Prn() && error.number == 0 && !streamed) {
    reports_.ReportTable(tableName, error, "nothing written to " + where);
    return false;
  }
  const bool keeps = streamed || options_.Prn();
  reports_.ReportTable(tableName, error, Written(converted, reader, where, keeps));
  return keeps;
}

// prn lays its values from the stored bytes: the records chosen are scanned for the
// warnings instead.
void TableExport::ScanForPrn(const exporter::StoredRun& run, const dbf::TableHeader& h,
                             const Selection& selection, Notes& notes) {
  if (run.deleted == exporter::Deleted::Keep) {
    notes.breaks.Scan(run.records, run.recordLength, run.firstNumber);
    notes.range.Scan(h, selection.shown, run.records, run.firstNumber);
    return;
  }
  std::uint32_t number = run.firstNumber;
  for (std::size_t at = 0; at < run.records.size(); at += run.recordLength, ++number) {
    const auto record = run.records.subspan(at, run.recordLength);
    if (!exporter::Chosen(run.deleted, record[0])) continue;
    notes.breaks.Scan(record, run.recordLength, number);
    notes.range.Scan(h, selection.shown, record, number);
  }
}

void TableExport::WarnOfNotes(const std::string& tableName, const dbf::TableReader& reader,
                              const Selection& selection, const exporter::RecordWriter& writer,
                              const Notes& notes) {
  if (options_.Prn()) {
    if (!notes.breaks.Summary().empty()) reports_.Warn(tableName, notes.breaks.Summary());
    for (const std::string& warning : notes.range.Summaries("left blank")) {
      reports_.Warn(tableName, warning);
    }
    return;
  }
  // A workbook leaves the dates it cannot hold empty; pgsql warns of its own invalid dates,
  // which it loads as null.
  const bool workbook = options_.Xlsx();
  for (const std::string& warning :
       {options_.Pgsql() ? std::string()
                         : notes.dates.Summary(workbook ? "left empty" : "written as stored"),
        MemoSummary(reader), UndefinedSummary(selection), EmptyLinesSummary(writer)}) {
    if (!warning.empty()) reports_.Warn(tableName, warning);
  }
  for (const std::string& warning :
       notes.range.Summaries(workbook ? "left empty" : "written as null")) {
    reports_.Warn(tableName, warning);
  }
  for (const std::string& warning : writer.Warnings()) reports_.Warn(tableName, warning);
}

// tsv has no quoting: a record whose only field is empty is an empty line.
std::string TableExport::EmptyLinesSummary(const exporter::RecordWriter& writer) const {
  const auto* text = dynamic_cast<const exporter::PlannedTextWriter*>(&writer);
  if (options_.format.format != exporter::Format::Tsv || text == nullptr ||
      text->EmptyLines() == 0) {
    return {};
  }
  return std::to_string(text->EmptyLines()) +
         " records are empty lines (their only field is empty), which many readers skip; "
         "--deleted keep adds a column";
}

void TableExport::DrawProgress(const std::string& tableName, std::uint32_t done,
                               std::uint32_t total) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  constexpr int width = 30;
  const int filled = static_cast<int>(std::uint64_t{done} * width / total);
  const int percent = static_cast<int>(std::uint64_t{done} * 100 / total);
  messages_ << "\r" << TerminalSafe(std::filesystem::path(tableName).filename().string()) << " ["
            << std::string(static_cast<std::size_t>(filled), '#')
            << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << percent << "%"
            << std::flush;
}

void TableExport::EndProgress() { messages_ << "\r\x1b[K" << std::flush; }

std::string Written(std::uint64_t records, const dbf::TableReader& reader, const std::string& where,
                    bool kept) {
  std::string text = std::to_string(records) + " of " +
                     std::to_string(reader.Header().recordCount) + " records written";
  return kept ? text + " to " + where : text + ", none kept (" + where + " is left as it was)";
}

}  // namespace korvelin::app

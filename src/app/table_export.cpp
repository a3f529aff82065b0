/*
 * Converts tables one by one into text, SQL scripts, SQLite databases, workbooks or a PostgreSQL
 * server, and keeps a result row of errors, warnings and counts. Take adds the row; ConvertOne
 * then has OpenTable fill a Selection, OpenOutput and MakeWriter set up the destination, Export
 * move the records and NoteOutcome record the outcome. Export sends chunk formats through
 * WriteChunks and record writers through WriteRuns. Tables sharing one output keep common state in
 * into_ and database_, so CloseSharedOutputs must follow the last Take: the combined file is not
 * committed before it. Report and Warn write to the row Current returns.
 */
#include "app/table_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/batch_command.h"
#include "app/convert_options.h"
#include "app/format_output.h"
#include "app/output_plan.h"
#include "app/run_summary.h"
#include "app/table_messages.h"
#include "app/terminal_safe.h"
#include "codepage/code_page.h"
#include "dbf/database_container.h"
#include "dbf/field_decode.h"
#include "dbf/table_encoding.h"
#include "dbf/table_reader.h"
#include "errors/errors.h"
#include "export/exact_numbers.h"
#include "export/format_options.h"
#include "export/loaded_modules.h"
#include "export/output_file.h"
#include "export/pgsql_connection.h"
#include "export/pgsql_writer.h"
#include "export/prn_writer.h"
#include "export/sqlite_writer.h"
#include "export/text_writers.h"
#include "export/workers.h"
#include "inputs/table_inputs.h"
#include "platform/dos/dos_error.h"
#include "platform/runtime/runtime.h"

namespace korvelin::app {

namespace fs = std::filesystem;

namespace {

// Tables smaller than this convert too quickly for a progress bar to help.
constexpr std::uint64_t ProgressMinBytes = 8u << 20;

// The values a writer does not lay from the stored bytes: decoded by the reader, memo text
// read, impossible dates and dates out of range noted for the warnings (not for prn, which
// shows a date's digits as stored and scans its runs itself).
class ReaderValues final : public exporter::ValueSource {
 public:
  // Null for dates or range turns that check off. The reader and selection are held by reference,
  // so both must outlive this object; Export makes it as a local beside them.
  ReaderValues(dbf::TableReader& reader, const Selection& selection, InvalidDates* dates,
               OutOfRangeDates* range)
      : reader_(reader), selection_(selection), dates_(dates), range_(range) {}

  // Here column counts the fields being written, not those of the table. With shown = {2, 0},
  // column 0 decodes the header's field 2, while fields[0] already describes that same field, so
  // the date check indexes fields directly.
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

// A field as its type is written: NAME C(30), PRICE N(12,2).
std::string FieldShown(const dbf::FieldInfo& field) {
  std::string text =
      TerminalSafe(field.name) + " " + field.type + "(" + std::to_string(field.width);
  // Decimals of zero are left out, so a character field reads C(30) and not C(30,0).
  if (field.decimals != 0) text += "," + std::to_string(field.decimals);
  return text + ")";
}

// The first way the fields of a table differ from those of the first table: names, types,
// widths and decimals, in order, and how each is stored; empty when they are alike.
std::string FieldDifference(std::span<const dbf::FieldInfo> first,
                            std::span<const dbf::Codec> firstCodecs,
                            std::span<const dbf::FieldInfo> fields,
                            std::span<const dbf::Codec> codecs) {
  // Both lists are compared up to the shorter length first, so a field that was changed is named
  // before a difference in count. The codecs are indexed alongside the fields without a check and
  // must run parallel to them.
  const std::size_t common = std::min(first.size(), fields.size());
  for (std::size_t k = 0; k < common; ++k) {
    const dbf::FieldInfo& a = first[k];
    const dbf::FieldInfo& b = fields[k];
    const std::string place = "field " + std::to_string(k + 1) + " is ";
    if (a.name != b.name || a.type != b.type || a.width != b.width || a.decimals != b.decimals) {
      return place + FieldShown(b) + ", not " + FieldShown(a);
    }
    // The two fields print alike here, since name, type, width and decimals matched above. Showing
    // both would read as "X, not X", so the message speaks of the storage instead.
    if (firstCodecs[k] != codecs[k] || a.binary != b.binary) {
      return place + FieldShown(b) + " stored as another flavour of table stores it";
    }
  }
  if (first.size() == fields.size()) return {};
  // With three fields in the first table and two matching ones here, common is 2 and the text
  // becomes "it has 2 fields, not 3: field 3 PRICE N(12,2) is missing". The field at index common
  // exists in the longer list because the counts differ.
  const std::string counts = "it has " + std::to_string(fields.size()) + " fields, not " +
                             std::to_string(first.size()) + ": field " +
                             std::to_string(common + 1) + " ";
  return fields.size() > first.size() ? counts + FieldShown(fields[common]) + " is one more"
                                      : counts + FieldShown(first[common]) + " is missing";
}

}  // namespace

// What a table's export notes beside the writing, for its warnings.
// A table's output as it is opened: the output as named (for messages), the descriptor or
// file its name leads to, and what the format writes there.
struct BatchConverter::TableOutput {
  std::string where;
  // A value below zero means the output is reached by path. ConvertOne sets it for standard
  // output, and Resolve can set it when the name leads to an open descriptor.
  int descriptor = -1;
  std::string path;
  bool shared = false;    // -o FILE.sqlite or --into: the database of every table given
  bool combined = false;  // --into in a text or a script: one file for every table given
  bool into = false;      // --into: the table is appended to what the tables before left
  bool appended = false;  // and an earlier table's records are in it
  std::optional<std::string> sqlTable;  // --into: the SQL table's name
  // Appended cuts the combined file back to this size when the table fails, which removes that
  // table's text and leaves the earlier tables' text in place.
  std::uint64_t mark = 0;               // the size of the file of --into before the table
  std::optional<exporter::OutputFile> file;
  // Points at file above or at the combined file in into_. It stays null for SQLite, workbooks and
  // a server, and PgsqlWriterFor takes null to mean loading over the connection.
  exporter::OutputFile* text = nullptr;  // the file or stream of the text, when there is one
  std::optional<exporter::SqliteDatabase> own;
  // Points at own or at the shared database_. Because it and text may point into this same struct,
  // a TableOutput must not be copied or moved once OpenOutput has run.
  exporter::SqliteDatabase* database = nullptr;
  std::unique_ptr<exporter::RecordWriter> workbook;
};

// Built anew in each Export, so the counts of one table do not leak into the warnings of the next.
// The range check is given the selected fields, and its column numbers count those.
struct BatchConverter::Notes {
  Notes(const dbf::TableHeader& h, const Selection& selection)
      : breaks(h), range(selection.fields) {}
  LineBreakScan breaks;  // prn: CR and LF in character and numeric fields
  InvalidDates dates;
  OutOfRangeDates range;
};

// A problem that is merely a warning returns before a result row is made, so it does not appear
// among the results. Other inputs get their row first, because Report and Warn write to the last
// row. The time is filled in even when the conversion failed.
void BatchConverter::Take(const inputs::TableInput& input, const OutputPlan& plan,
                          std::string progressLabel) {
  if (input.kind == inputs::InputKind::Problem && input.warning) {
    reports_.Warning(input.name, input.problem);
    return;
  }
  results_.emplace_back().path = input.name;
  const auto start = std::chrono::steady_clock::now();
  if (input.kind == inputs::InputKind::Problem) {
    Report(input.name, input.number, input.problem);
  } else {
    progressLabel_ = std::move(progressLabel);
    ConvertReporting(input, plan);
  }
  results_.back().seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Must run after the last table. It closes the shared SQLite database and commits the combined
// file, whose commit was held since CombinedFile opened it. A failure in either is reported
// against the last result row, since no table is current any more.
void BatchConverter::CloseSharedOutputs() {
  if (database_) CloseDatabase(*database_, database_->Name());
  if (into_.file) {
    try {
      into_.file->CommitHeld();
    } catch (const exporter::OutputError& failure) {
      Report(into_.file->Name(), OutputErrorNumber(failure, platform::IoOperation::Write),
             failure.what());
      // Setting lost makes the block below clear the output of the rows, so that the summary does
      // not name a file that was not committed.
      into_.lost = failure.what();
    }
  }
  // A file lost part-way holds none of the tables' records.
  if (!into_.lost.empty()) {
    for (TableResult& result : results_) result.output.clear();
  }
}

// An error raised before the first table has a row still needs somewhere to go, so an empty row is
// made for it.
TableResult& BatchConverter::Current() {
  if (results_.empty()) results_.emplace_back();
  return results_.back();
}

// The message is shown and the exit status told of each error, but the row keeps the first one: a
// later error finds errorNumber already set and leaves the number, text and context alone.
// Follow-on failures therefore do not hide the cause.
void BatchConverter::Report(const std::string& what, int number, std::string_view context,
                            std::string_view detail, std::string_view flavour) {
  reports_.Error(what, number, context, detail, flavour);
  Fail(number);
  TableResult& result = Current();
  if (result.errorNumber == 0) {
    result.errorNumber = number;
    result.errorText = TableMessages::Text(number);
    result.errorContext = std::string(context);
    if (!detail.empty()) result.errorContext += "; " + std::string(detail);
  }
}

// An empty text means there is nothing to warn of. Callers rely on this and pass the result of a
// summary straight in without testing it. Kept warnings also matter to --strict, which NoteOutcome
// applies by looking at the row's list.
void BatchConverter::Warn(const std::string& table, exporter::Warning warning) {
  if (warning.text.empty()) return;  // none
  reports_.Warning(table, warning.text);
  Current().warnings.push_back(std::move(warning));
}

void BatchConverter::Warn(const std::string& table, const std::string& text, std::string kind,
                          std::uint64_t count) {
  Warn(table, exporter::Warning{std::move(kind), {}, 0, count, text});
}

// The detail of the caller and the advice of Rescue are joined by "; ", with no separator when the
// caller gave no detail.
void BatchConverter::ReportTable(const std::string& table, const dbf::TableError& e,
                                 std::string_view detail) {
  std::string said(detail);
  if (const std::string_view rescue = Rescue(e); !rescue.empty()) {
    said += (said.empty() ? "" : "; ") + std::string(rescue);
  }
  Report(table, TableErrorNumber(e), e.context, said, FlavourAdvice(e, AllTypes()));
}

// Picks the option to suggest for this error. A memo error first suggests --memo blank; when that
// is already in use, it falls through to the --salvage advice along with a table cut short. The
// empty answer means no advice, and ReportTable then adds nothing.
std::string_view BatchConverter::Rescue(const dbf::TableError& e) const {
  if (e.number == dbf::MemoError && !options_.format.memoBlank) {
    return "use --memo blank to convert the table with these memos left blank";
  }
  if (options_.Prn() || options_.salvage) return {};  // the records before are kept
  if (e.number == dbf::TableCutShort || e.number == dbf::MemoError) {
    return "use --salvage to keep the records read before the damage";
  }
  return {};
}

// Turns an exception that the steps below did not expect, such as exhausted memory, into an error
// of this one table, so the caller can go on to the next. By then ConvertOne has already taken a
// half-written table out of the combined file.
void BatchConverter::ConvertReporting(const inputs::TableInput& input, const OutputPlan& plan) {
  const std::string& tableName = input.name;
  try {
    ConvertOne(input, plan);
  } catch (const std::exception& failure) {
    constexpr int NotEnoughMemory = 8;  // the number the host's layer gives it
    Report(tableName, NotEnoughMemory,
           std::string("the conversion could not go on: ") + failure.what());
  }
}

void BatchConverter::ConvertOne(const inputs::TableInput& input, const OutputPlan& plan) {
  // Set before anything else: OpenTable, NameSourceColumn, PgsqlWriterFor and NoteOutcome read the
  // current input through this pointer instead of a parameter.
  input_ = &input;
  const std::string& tableName = input.name;
  const bool toStandardOutput = plan.ToStandardOutput(input);
  dbf::TableReader reader(io_);
  Selection selection;
  if (!OpenTable(tableName, reader, selection)) return;
  TableOutput output;
  // -o FILE.sqlite or --into: one database for every table given.
  output.shared = options_.Sqlite() && (plan.file || plan.into);
  // SQLite has its own way of sharing, through the database, and standard output cannot be cut
  // back to a mark, so neither counts as a combined file.
  output.combined = plan.into && !options_.Sqlite() && !toStandardOutput;
  output.into = plan.into || plan.intoTable;
  output.sqlTable = plan.intoTable;
  output.where = toStandardOutput ? plan.stream : plan.For(input);
  output.descriptor = toStandardOutput ? plan.descriptor : -1;
  // The fields are compared before the output is opened, so a table that does not fit the first
  // one is refused without touching what is already there.
  if (output.into && !MatchesFirst(tableName, reader, selection, output.where)) return;
  if (!toStandardOutput && !plan.server) {
    if (!MakeParents(tableName, output.where, plan)) return;
    if (!Resolve(output.where, output.descriptor, output.path)) return;
    // CheckOutput gets the source files so that it can compare the output with them. This has to
    // come before OpenOutput, and after OpenTable has gathered the table, memo, .cpg and container
    // paths.
    if (output.descriptor < 0 &&
        !CheckOutput(tableName, output.path, output.shared, selection.sources)) {
      return;
    }
  }
  if (!OpenOutput(tableName, plan, selection, output)) return;
  if (options_.limit && !EndAtLimit(tableName, reader)) return;
  // This is the file of a single table. The combined file gets its start in CombinedFile instead,
  // so a byte order mark stands once at its head and not before each table.
  if (output.file) {
    output.text = &*output.file;
    StartText(*output.text);
  }
  // Appended to, the output has its header (or its SQL table) from the first table in.
  output.appended = output.into && into_.tables > 0;
  // A repeated header would land among the records of the tables before.
  if (output.appended) selection.writer.header = false;
  selection.writer.appendRows = output.appended;
  // Taken before the writer exists, so that text it puts out while starting is also removed if the
  // table fails.
  if (output.combined) output.mark = output.text->BytesPut();
  bool complete = false;
  try {
    // The writer lives inside the try block so that it is destroyed before Appended truncates the
    // file or CloseDatabase closes the database it writes to. The same holds on an exception,
    // since the handler runs after the block has been unwound.
    TableWriter writer = MakeWriter(input, reader, selection, output);
    // The writer is empty when KeepExactNumbers failed, which has already reported the error. This
    // happens with SQLite, never with a combined file, so there is no text to cut back.
    if (!writer) return;
    complete = Export(tableName, reader, selection, writer, output.where, output.text);
  } catch (...) {
    // A failure no one foresaw (memory exhausted) takes the table back out all the same.
    if (output.combined) Appended(false, output.mark);
    throw;
  }
  // A combined file counts the table inside Appended; other shared outputs count it here, and only
  // when it succeeded. If the first table fails, into_.tables stays 0 and the next one writes the
  // header or makes the SQL table.
  if (output.combined) {
    complete = Appended(complete, output.mark);
  } else if (output.into && complete) {
    ++into_.tables;
  }
  // Closing can itself fail, and complete must reflect that before NoteOutcome names the output in
  // the row. A database shared by several tables is left open for CloseSharedOutputs.
  if (complete && output.own) complete = CloseDatabase(*output.own, tableName);
  NoteOutcome(plan, output, reader, complete);
  // The table was only read: a failed close loses nothing and is not an error.
  reader.Close();
}

// Opens the one destination that the plan and format call for. The order of the cases matters: a
// server has no file, and a shared database must be tested before the plain SQLite case, or each
// table would open the path anew. An open error is reported against the output, not the table.
bool BatchConverter::OpenOutput(const std::string& tableName, const OutputPlan& plan,
                                const Selection& selection, TableOutput& output) {
  try {
    if (plan.server) {
      if (!Connected(tableName, *plan.server)) return false;
    } else if (output.shared) {
      // Opened by the first table that gets this far and reused by the later ones.
      if (!database_) database_.emplace(io_, output.path, options_.busyMilliseconds);
      output.database = &*database_;
    } else if (options_.Sqlite()) {
      output.database = &output.own.emplace(io_, output.path, options_.busyMilliseconds);
    } else if (options_.Xlsx()) {
      output.workbook = exporter::NewXlsxWriter(
          io_, output.path, fs::path(tableName).stem().string(), selection.writer);
    } else if (output.combined) {
      output.text = &CombinedFile(output.path);
    } else if (output.descriptor >= 0) {
      output.file.emplace(io_, output.descriptor, output.where);
    } else {
      output.file.emplace(io_, output.path);
      // The text can be made again from the table: the rename alone keeps a failed run from
      // leaving anything under the output's name, and a sync would double the time taken.
      output.file->SyncOnCommit = false;
    }
  } catch (const exporter::OutputError& failure) {
    Report(output.where, OutputErrorNumber(failure, platform::IoOperation::Open), failure.what());
    return false;
  }
  return true;
}

// Fills one of two members, which decides the route in Export: chunks for prn and the text
// formats, records for SQLite, workbooks and pgsql. The workbook is moved out of output here, so
// this can be called once per table.
TableWriter BatchConverter::MakeWriter(const inputs::TableInput& input, dbf::TableReader& reader,
                                       const Selection& selection, TableOutput& output) {
  TableWriter writer;
  if (options_.Prn()) {
    writer.chunks = PrnWriterFor(reader, selection, *output.text);
  } else if (output.database != nullptr) {
    writer.records = SqliteWriterFor(input, reader, selection, output);
  } else if (output.workbook) {
    writer.records = std::move(output.workbook);
  } else if (options_.Pgsql()) {
    writer.records = PgsqlWriterFor(input.name, selection, output);
  } else {
    writer.chunks = TextWriter(options_.format.format, *output.text, selection.writer);
  }
  return writer;
}

std::unique_ptr<exporter::RecordWriter> BatchConverter::SqliteWriterFor(
    const inputs::TableInput& input, dbf::TableReader& reader, const Selection& selection,
    const TableOutput& output) {
  exporter::SqliteDatabase& database = *output.database;
  const std::string& tableName = input.name;
  bool reserved = false;
  // The name given for --into wins, then --table, then one derived from the input's relative path.
  const std::string name = output.sqlTable.value_or(
      options_.format.table.value_or(SqlTableName(input.relative, &reserved)));
  if (reserved && !options_.format.table) {
    Warn(tableName,
         "SQLite keeps names beginning sqlite_ for itself; the SQL table is " + name +
             " (or give --table NAME)",
         "reserved_name");
  }
  auto sqlite = std::make_unique<exporter::SqliteWriter>(database, name, selection.writer);
  // Has to happen before the writer gets its first record, because the scan decides which columns
  // hold text and which hold REAL.
  if (!KeepExactNumbers(tableName, reader, selection, *sqlite)) return nullptr;
  return sqlite;
}

// Fills the row after the export. The output is named for a complete table alone, so a row without
// an output tells the summary that nothing was kept under that name.
void BatchConverter::NoteOutcome(const OutputPlan& plan, const TableOutput& output,
                                 const dbf::TableReader& reader, bool complete) {
  const std::string& tableName = input_->name;
  TableResult& result = Current();
  result.recordsRead = reader.RecordNumber();
  if (complete) result.output = output.where;
  if (complete && options_.format.DeletedRecords() == exporter::Deleted::Skip) {
    // With 10 records read and 7 written, 3 were deleted and skipped. This holds because the
    // skipped ones are the sole difference between the two counts in this mode.
    result.skippedDeleted = result.recordsRead - result.written;
  }
  // Runs after the table is finished, so the output stays in place and what fails is the exit
  // status and the row. The code page guess is stricter and stops the table in ChooseCodePage,
  // before there is an output.
  if (complete && options_.strict && !result.warnings.empty()) {
    Report(tableName, WarningsExit, "converted with warnings, which --strict makes a failure");
  }
  if (complete && output.descriptor < 0 && !plan.server && !output.combined) {
    struct stat info {};
    // A failed stat leaves the size unset and is not an error, as the output itself is already
    // written.
    if (host::StatAtRetrying(io_, AT_FDCWD, output.path.c_str(), info, 0) == 0) {
      result.outputBytes = static_cast<std::uint64_t>(info.st_size);
    }
  }
  if (complete && output.descriptor < 0 && !output.shared && !plan.server && !output.combined) {
    // Only a file this run wrote is an earlier table's output: a table that could not be
    // opened leaves its name free for the next.
    if (auto id = IdOf(io_, output.path)) written_.insert(*id);
  }
}

std::unique_ptr<exporter::ChunkFormat> BatchConverter::PrnWriterFor(const dbf::TableReader& reader,
                                                                    const Selection& selection,
                                                                    exporter::OutputFile& file) {
  const dbf::TableHeader& h = reader.Header();
  auto prn = std::make_unique<exporter::PrnWriter>(file, selection.writer.header);
  // A negative index means the table has no such field, and the writer is then given null.
  const auto flags = h.nullFlagsField;
  prn->UseNullFlags(flags < 0 ? nullptr : &h.fields[static_cast<std::size_t>(flags)]);
  return prn;
}

// One connection serves the tables of the run. A failed attempt is remembered in
// connectionFailed_, so later tables fail at once instead of each waiting for the same server. A
// connection that worked and later became unusable leaves that number at 0 and is therefore opened
// again.
bool BatchConverter::Connected(const std::string& tableName, const std::string& uri) {
  if (connection_ && connection_->Usable()) return true;
  if (connectionFailed_ != 0) {
    Report(tableName, connectionFailed_, "not loaded: the server could not be reached");
    return false;
  }
  try {
    connection_.reset();
    connection_ = exporter::ConnectPgsql(uri);
    return true;
  } catch (const exporter::OutputError& failure) {
    connection_.reset();
    connectionFailed_ = OutputErrorNumber(failure, platform::IoOperation::Open);
    Report(tableName, connectionFailed_, failure.what());
    return false;
  }
}

std::unique_ptr<exporter::RecordWriter> BatchConverter::PgsqlWriterFor(const std::string& tableName,
                                                                       const Selection& selection,
                                                                       const TableOutput& output) {
  exporter::OutputFile* file = output.text;
  exporter::PgsqlTable table;
  table.name =
      output.sqlTable.value_or(options_.format.table.value_or(TableStem(input_->relative)));
  table.schema = options_.format.schema;
  // For a table after the first the SQL table already exists, so appending overrides the user's
  // choice for existing tables, and dataOnly below leaves out its definition. Without a choice, an
  // existing table is a failure.
  table.existing = output.appended ? exporter::Existing::Append
                                   : options_.format.existing.value_or(exporter::Existing::Fail);
  table.createOnly = options_.format.createOnly;
  table.dataOnly = options_.format.dataOnly || output.appended;
  table.strict = options_.strict;
  // The lambda copies the table name, so it does not depend on this function's parameter when the
  // writer calls it later.
  auto warn = [this, tableName](const exporter::Warning& warning) { Warn(tableName, warning); };
  if (file != nullptr) {
    return std::make_unique<exporter::PgsqlScriptWriter>(*file, std::move(table), selection.writer,
                                                         warn);
  }
  return std::make_unique<exporter::PgsqlLoadWriter>(*connection_, std::move(table),
                                                     selection.writer, warn);
}

// Makes the reader stop at the stored record that completes the limit. When deleted records are
// filtered, that record has to be found by a pass over the deletion flags. With a limit of 2,
// deleted records skipped and record 2 deleted, records 1 and 3 are chosen, so the reader ends
// after 3.
bool BatchConverter::EndAtLimit(const std::string& tableName, dbf::TableReader& reader) {
  const exporter::Deleted deleted = options_.format.DeletedRecords();
  // When deleted records are kept, stored and chosen counts agree and no pass is needed. A limit
  // of 0 must be handled here too: in the scan the count is raised before it is compared, so it
  // would never equal 0 and no end would be set.
  if (deleted == exporter::Deleted::Keep || *options_.limit == 0) {
    reader.EndAfter(*options_.limit);
    return true;
  }
  std::uint32_t chosen = 0;
  const bool read = reader.ScanStored([&](std::span<const std::uint8_t> record, std::uint32_t n) {
    // The deletion flag is the first byte of a stored record. If the table holds fewer chosen
    // records than the limit, EndAfter is not called and the table is read to its end.
    if (exporter::Chosen(deleted, record[0]) && ++chosen == *options_.limit) reader.EndAfter(n);
    return chosen < *options_.limit;
  });
  if (!read) {
    // Saved at once, because building the message can itself change errno.
    const int error = errno;
    Report(
        tableName,
        platform::DosErrorFromHost({error, std::generic_category()}, platform::IoOperation::Read),
        std::string("failed reading the table's deletion flags: ") + std::strerror(error));
  }
  return read;
}

// Makes an extra pass over the stored records to find number fields whose values a REAL column
// would round, so that those columns can be made as text. Tables without such candidate fields
// skip the pass. Returns false when the pass could not be read.
bool BatchConverter::KeepExactNumbers(const std::string& tableName, dbf::TableReader& reader,
                                      const Selection& selection, exporter::SqliteWriter& writer) {
  exporter::ExactNumberScan scan(selection.fields);
  if (!scan.Needed()) return true;
  const exporter::Deleted deleted = options_.format.DeletedRecords();
  const bool read =
      reader.ScanStored([&](std::span<const std::uint8_t> record, std::uint32_t number) {
        // Records that will not be written are left out, so a long number in a skipped deleted
        // record does not change a column's type.
        if (exporter::Chosen(deleted, record[0])) scan.Scan(record, number);
        return true;
      });
  if (!read) {
    const int error = errno;
    Report(
        tableName,
        platform::DosErrorFromHost({error, std::generic_category()}, platform::IoOperation::Read),
        std::string("failed reading the table's numbers: ") + std::strerror(error));
    return false;
  }
  if (selection.writer.appendRows) return KeepColumnsOfFirst(tableName, selection, scan, writer);
  writer.KeepExactText(scan.AsText());
  // Remembered for the tables that follow, whose rows go into columns made from this result.
  if (options_.into) into_.exactText = scan.AsText();
  for (exporter::Warning& warning : scan.Warnings()) Warn(tableName, std::move(warning));
  return true;
}

// The SQL table already exists, so its column types come from the first table, whatever this one
// needs. If the scan wants {text, REAL, text} and the first made {text, REAL, REAL}, the third
// field gets a warning and the writer is still told the first table's choice.
bool BatchConverter::KeepColumnsOfFirst(const std::string& tableName, const Selection& selection,
                                        const exporter::ExactNumberScan& scan,
                                        exporter::SqliteWriter& writer) {
  const std::vector<bool> wanted = scan.AsText();
  std::vector<bool> made = into_.exactText;
  // The remembered list is empty when the first table had nothing to scan; the added entries stand
  // for columns not kept as text.
  made.resize(selection.fields.size(), false);
  for (std::size_t k = 0; k < wanted.size() && k < made.size(); ++k) {
    if (!wanted[k] || made[k]) continue;
    exporter::Warning w{"exact_numbers", selection.fields[k].name, 0, 0, {}};
    w.text = "field " + TerminalSafe(w.field) + " holds numbers its REAL column (made by " +
             TerminalSafe(into_.first) + ") rounds";
    Warn(tableName, std::move(w));
  }
  writer.KeepExactText(std::move(made));
  return true;
}

// Must run after NameDeletedColumn, since the chosen name has to avoid the deletion flag's column
// as well as the fields. The flag's name is passed along just when that column is written.
void BatchConverter::NameSourceColumn(const std::string& tableName, Selection& selection) {
  exporter::WriterOptions& writer = selection.writer;
  writer.source = input_->name;
  writer.sourceName =
      FreeColumnName(selection.fields, *options_.sourceColumn,
                     writer.deletedColumn ? std::string_view(writer.deletedName) : "");
  if (writer.sourceName != *options_.sourceColumn) {
    Warn(tableName,
         "the name " + TerminalSafe(*options_.sourceColumn) + " is taken; the source column is " +
             TerminalSafe(writer.sourceName),
         "source_column");
  }
}

// The first table to get here sets the layout and passes; later ones must match it in names,
// types, sizes and storage. The layout stays even if that first table's export fails afterwards.
// Just the selected fields are compared.
bool BatchConverter::MatchesFirst(const std::string& tableName, const dbf::TableReader& reader,
                                  const Selection& selection, const std::string& where) {
  std::vector<dbf::Codec> codecs;
  // The header holds codecs by the table's own field order, so they are picked through shown to
  // line up with selection.fields.
  for (const std::size_t i : selection.shown) codecs.push_back(reader.Header().codecs[i]);
  if (into_.first.empty()) {
    into_.first = tableName;
    into_.fields = selection.fields;
    into_.codecs = std::move(codecs);
    return true;
  }
  const std::string difference =
      FieldDifference(into_.fields, into_.codecs, selection.fields, codecs);
  if (difference.empty()) return true;
  Report(tableName, dbf::InvalidFieldType,
         "its fields differ from those of " + TerminalSafe(into_.first) + ": " + difference,
         "nothing of it is appended to " + TerminalSafe(where));
  return false;
}

exporter::OutputFile& BatchConverter::CombinedFile(const std::string& path) {
  // Thrown so that OpenOutput reports it for this table like a failed open. Opening the path
  // afresh would otherwise give a file without the earlier tables.
  if (!into_.lost.empty()) throw exporter::OutputError(0, into_.lost);
  if (!into_.file) {
    into_.file.emplace(io_, path);
    into_.file->SyncOnCommit = false;
    // Holds the commit until CloseSharedOutputs, so the file appears under its name after the last
    // table and not after the first.
    into_.file->HoldCommit();
    StartText(*into_.file);
  }
  return *into_.file;
}

// Settles one table in the combined file: a complete one is counted, a failed one is cut off at
// the mark. If the cut fails too, the file would hold part of a table, so it is given up and later
// tables are refused through lost.
bool BatchConverter::Appended(bool complete, std::uint64_t mark) {
  if (complete) {
    ++into_.tables;
    return true;
  }
  try {
    into_.file->TruncateTo(mark);
  } catch (const exporter::OutputError&) {
    // The text is built before the reset because it needs the file's name.
    into_.lost = "not appended: " + TerminalSafe(into_.file->Name()) +
                 " was lost when an earlier table could not be written to it";
    into_.file.reset();
  }
  return false;
}

// Called once per file, before a writer puts anything in it, since the mark counts just at the
// very start. Streams get none.
void BatchConverter::StartText(exporter::OutputFile& text) {
  // A spreadsheet program reads UTF-8 text as UTF-8 only after a byte order mark.
  if (options_.bom && !text.Streams()) text.Put(std::string_view("\xEF\xBB\xBF"));
}

bool BatchConverter::CloseDatabase(exporter::SqliteDatabase& database, const std::string& what) {
  try {
    database.Close();
    return true;
  } catch (const exporter::OutputError& failure) {
    Report(what, OutputErrorNumber(failure, platform::IoOperation::Write), failure.what());
    return false;
  }
}

// Reads what is needed before an output is touched, and fills selection in an order later steps
// rely on: header checks, then fields, then writer options, then code page and final field names,
// and last the names of the added columns, which must avoid the field names.
bool BatchConverter::OpenTable(const std::string& tableName, dbf::TableReader& reader,
                               Selection& selection) {
  dbf::ReaderOptions readerOptions;
  readerOptions.rules.allTypes = AllTypes();
  readerOptions.blankBadMemos = options_.format.memoBlank;
  readerOptions.listings = options_.inputs.listings.get();
  if (auto error =
          inputs::OpenInput(io_, *input_, options_.inputs, readerOptions, reader, &archives_)) {
    ReportTable(tableName, *error);
    return false;
  }
  // The table's file (an archive for its members; none for standard input) comes first.
  const bool onDisk = input_->kind == inputs::InputKind::File;
  // The list of sources later goes to CheckOutput. Standard input has no path and adds nothing.
  if (!input_->path.empty()) selection.sources.push_back(input_->path);
  if (!CheckHeader(tableName, reader)) return false;
  const dbf::TableHeader& h = reader.Header();
  TableResult& result = Current();
  result.flavour = std::string(h.flavour.words);
  result.recordsInHeader = h.recordCount;
  if (!ChooseFields(tableName, reader, onDisk, selection)) return false;
  selection.writer = options_.format.Writer();
  if (options_.delimiter) selection.writer.delimiter = *options_.delimiter;
  // prn takes no decoder. Because long names are also read in ChooseCodePage, prn keeps the field
  // names of the header.
  if (!options_.Prn() && !ChooseCodePage(tableName, reader, onDisk, selection)) return false;
  NameDeletedColumn(tableName, selection);
  if (options_.sourceColumn) NameSourceColumn(tableName, selection);
  return true;
}

bool BatchConverter::ChooseFields(const std::string& tableName, dbf::TableReader& reader,
                                  bool onDisk, Selection& selection) {
  const dbf::TableHeader& h = reader.Header();
  // Returns a message about an unknown field, or an empty string after filling shown with indexes
  // into the header's fields. An unknown field is a usage failure, not damage to the table, so it
  // does not go through Report.
  const std::string unknown = exporter::SelectFields(h.fields, options_.format, selection.shown);
  if (!unknown.empty()) {
    reports_.Line(tableName, TerminalSafe(unknown));
    UsageFailure();
    return false;
  }
  // Keeps fields[k] describing the header field shown[k]. With shown = {2, 0}, fields[0] is the
  // table's third field. Other steps index the two together, so neither may be reordered alone.
  for (std::size_t i : selection.shown) selection.fields.push_back(h.fields[i]);
  // Memo text is read for the new formats only, and only when a memo field is written: a
  // missing memo file does not stand in the way of the other fields.
  const bool memos = !options_.Prn() && std::ranges::any_of(selection.shown, [&h](std::size_t i) {
    return h.codecs[i] == dbf::Codec::MemoDigits || h.codecs[i] == dbf::Codec::MemoLe32;
  });
  if (memos) {
    if (auto error = reader.OpenMemo()) {
      ReportTable(tableName, *error);
      return false;
    }
  }
  // The memo file is listed as a source even when no memo field is written, so CheckOutput hears
  // of it in that case as well. Inputs that are not plain files have no memo file beside them to
  // list.
  if (std::string memo = onDisk ? MemoFileOf(tableName, reader) : std::string(); !memo.empty()) {
    selection.sources.push_back(std::move(memo));
  }
  return true;
}

// Settles the page first, then the names, because names can only be compared once their bytes can
// be decoded. The .cpg file becomes a source when one was used.
bool BatchConverter::ChooseCodePage(const std::string& tableName, dbf::TableReader& reader,
                                    bool onDisk, Selection& selection) {
  const dbf::TableHeader& h = reader.Header();
  TableResult& result = Current();
  const dbf::TableEncoding encoding =
      dbf::ChooseTableEncoding(io_, onDisk ? tableName : std::string(), reader, options_.encoding,
                               options_.inputs.listings.get());
  if (encoding.error != 0) {
    Report(tableName,
           platform::DosErrorFromHost({encoding.error, std::generic_category()},
                                      platform::IoOperation::Read),
           std::string("failed ") + encoding.failed + ": " + std::strerror(encoding.error));
    return false;
  }
  if (!encoding.cpgPath.empty()) selection.sources.push_back(encoding.cpgPath);
  if (const std::string notice = GuessNotice(encoding.choice); !notice.empty()) {
    // Under --strict a guessed page ends the table here, before an output is opened, so nothing is
    // written on the strength of a guess.
    if (options_.strict) {
      Report(tableName, WarningsExit, notice,
             "not converted: under --strict the page must be known");
      return false;
    }
    Warn(tableName, notice, "code_page_guess");
  }
  selection.page = encoding.choice.page;
  result.codePage = std::string(encoding.choice.page.Name());
  result.codePageSource = std::string(codepage::SourceName(encoding.choice.source));
  result.codePageReason = encoding.choice.reason;
  // While it decodes, the decoder counts bytes the page does not define into selection.undefined,
  // which UndefinedSummary reads after the export. The selection must therefore stay in place as
  // long as the writer is in use.
  selection.writer.decode = DecoderFor(selection.page, selection.undefined);
  if (selection.writer.decode) selection.writer.page = selection.page;
  // Has to come before MakeNamesUnique, because long names can bring duplicates of their own.
  if (!options_.shortNames) UseLongNames(tableName, h, selection);
  // Names are compared as they are written: two that differ only in bytes the page leaves
  // undefined are one name. Their bytes are not counted with the text's.
  std::uint64_t inNames = 0;
  const std::string renamed =
      MakeNamesUnique(selection.fields, DecoderFor(selection.page, inNames));
  if (!renamed.empty()) Warn(tableName, renamed, "renamed_fields");
  return true;
}

// Runs after the field names are final, as the flag's column must not clash with one of them. A
// field already called _deleted makes DeletedColumnName pick another name, and the user is told
// which.
void BatchConverter::NameDeletedColumn(const std::string& tableName, Selection& selection) {
  // An SQL table needs a column: a table without fields still gives its records' flags.
  if ((options_.Sqlite() || options_.Pgsql()) && selection.fields.empty()) {
    selection.writer.deletedColumn = true;
  }
  if (selection.writer.deletedColumn) {
    selection.writer.deletedName = DeletedColumnName(selection.fields);
    if (selection.writer.deletedName != "_deleted") {
      Warn(tableName,
           "a field is named _deleted; the deletion flag's column is " +
               selection.writer.deletedName,
           "deleted_column");
    }
  }
}

// Uses the path of the memo file when it is open, and otherwise looks for one beside the table by
// the flavour's extension. The second case arises when the selection has no memo field but the
// table does.
std::string BatchConverter::MemoFileOf(const std::string& tableName,
                                       const dbf::TableReader& reader) {
  if (const dbf::MemoFile* memo = reader.Memo()) return memo->Path();
  const dbf::TableHeader& h = reader.Header();
  if (!h.HasMemoFields()) return {};
  return dbf::FindBeside(io_, tableName, h.flavour.memo == dbf::MemoKind::Fpt ? ".fpt" : ".dbt",
                         options_.inputs.listings.get())
      .path;
}

// The names are stored by the header's field order, so each selected field takes its name through
// shown[k]. A problem with the container is a warning: the short names remain and the table is
// still converted.
void BatchConverter::UseLongNames(const std::string& tableName, const dbf::TableHeader& h,
                                  Selection& selection) {
  const dbf::LongFieldNames found =
      dbf::ReadLongFieldNames(io_, tableName, h, options_.inputs.listings.get());
  if (!found.container.empty()) selection.sources.push_back(found.container);
  if (!found.problem.empty()) {
    Warn(tableName, found.problem + "; its fields keep their short names (see --short-names)",
         "long_names");
  }
  if (found.names.empty()) return;
  for (std::size_t k = 0; k < selection.shown.size(); ++k) {
    selection.fields[k].name = found.names[selection.shown[k]];
  }
}

// Encryption stops the table unless its version is one DialogueReads accepts, in which case a
// warning is enough.
bool BatchConverter::CheckHeader(const std::string& table, const dbf::TableReader& reader) {
  const dbf::TableHeader& h = reader.Header();
  if (h.encrypted) {
    if (!dbf::DialogueReads(h.version)) {
      Report(table, dbf::EncryptedTable, "the header marks " + table + " as encrypted", {},
             "decrypt it with the program that wrote it");
      return false;
    }
    Warn(table, "the header marks the table as encrypted; its text may be unreadable", "encrypted");
  }
  // With 100 records counted and 103 present, the warning carries a count of 3. The difference
  // cannot wrap around, because this branch requires more records present than counted.
  if (reader.RecordsPresent() > h.recordCount) {
    Warn(table,
         "the header counts " + std::to_string(h.recordCount) + " records, the file holds " +
             std::to_string(reader.RecordsPresent()) + "; only the counted records are converted",
         "records_beyond_count", reader.RecordsPresent() - h.recordCount);
  }
  return true;
}

// Gives "120 of 500 records written to out.csv" when the records are kept, and "120 of 500 records
// written, none kept (out.csv is left as it was)" when they are not.
std::string BatchConverter::Written(std::uint64_t records, const dbf::TableReader& reader,
                                    const std::string& where, bool kept) {
  std::string text = std::to_string(records) + " of " +
                     std::to_string(reader.Header().recordCount) + " records written";
  return kept ? text + " to " + where : text + ", none kept (" + where + " is left as it was)";
}

// What the loop of one table's export shares.
struct BatchConverter::Reading {
  const std::string& tableName;
  dbf::TableReader& reader;
  const Selection& selection;
  Notes& notes;
  exporter::ValueSource& source;
  // True implies a header count above zero, which DrawProgress needs for its divisions.
  bool bar;  // a progress bar is drawn
  // Also valid after an exception, because Export puts it into the error text.
  std::uint64_t converted = 0;
  std::vector<exporter::FormatWarning> warnings;
};

// Moves the records and then finishes the output, in that order around the check for damage: a
// table whose records are not to be kept returns before Finish, so its output is not completed.
// The result is true when the output stands.
bool BatchConverter::Export(const std::string& tableName, dbf::TableReader& reader,
                            const Selection& selection, TableWriter& writer,
                            const std::string& where, exporter::OutputFile* text) {
  const bool prn = options_.Prn();
  // A pgsql script commits nothing of a table that failed, on a stream as in a file.
  const bool streamed = text != nullptr && text->Streams() && !options_.Pgsql();
  const dbf::TableHeader& h = reader.Header();
  Notes notes(h, selection);
  ReaderValues source(reader, selection, prn ? nullptr : &notes.dates,
                      prn ? nullptr : &notes.range);
  // Widened to 64 bits before multiplying: 5,000,000 records of 1,000 bytes make 5,000,000,000,
  // more than 32 bits hold. The threshold is 8 MiB.
  const bool bar =
      progressShown_ && std::uint64_t{h.recordCount} * h.recordLength >= ProgressMinBytes;
  Reading reading{tableName, reader, selection, notes, source, bar, 0, {}};
  try {
    if (writer.chunks) {
      WriteChunks(reading, *writer.chunks, *text);
    } else {
      WriteRuns(reading, *writer.records);
    }
    Current().written = reading.converted;
    // Returns to the start of the line and erases it, so that messages do not run into the remains
    // of the bar.
    if (bar) messages_ << "\r\x1b[K" << std::flush;
    // The loops end in the same way on damage as at the end of the table, so the reader has to be
    // asked here.
    if (reader.Error() && !KeepsDamaged(tableName, reader, reading.converted, where, streamed)) {
      return false;
    }
    // A workbook is assembled and compressed as it closes, which takes about as long again.
    if (bar && options_.Xlsx()) {
      messages_ << "\r" << TerminalSafe(fs::path(tableName).filename().string())
                << ": writing the workbook" << std::flush;
    }
    if (writer.chunks) {
      writer.chunks->Finish();
    } else {
      writer.records->Finish();
    }
    if (bar) messages_ << "\r\x1b[K" << std::flush;
  } catch (const exporter::OutputError& failure) {
    if (bar) messages_ << "\r\x1b[K" << std::flush;
    // On a stream only the records whose whole text went out count.
    Report(tableName, OutputErrorNumber(failure, platform::IoOperation::Write), failure.what(),
           streamed ? Written(text->RecordsDelivered(), reader, where, true)
                    : Written(reading.converted, reader, where, false));
    return false;
  }
  // Waits for Finish, so that the writer's own warnings and counts are final.
  WarnOfNotes(tableName, reading, writer);
  // prn keeps the text before a damaged record; salvaged, the output stands with the
  // records read, and the failure sets the exit status.
  return prn || !reader.Error() || Salvaged(*reader.Error());
}

namespace {

// Gives the codecs in the order of the selected fields, as the writers need them beside
// selection.fields.
std::vector<dbf::Codec> CodecsOf(const dbf::TableHeader& h, const Selection& selection) {
  std::vector<dbf::Codec> codecs;
  for (const std::size_t i : selection.shown) codecs.push_back(h.codecs[i]);
  return codecs;
}

}  // namespace

// The pipeline supplies a chunk, the reader fills it in place, and Submit passes it on to be
// formatted. An empty read means the end of the table or damage, which Export tells apart through
// the reader's error.
void BatchConverter::WriteChunks(Reading& reading, exporter::ChunkFormat& format,
                                 exporter::OutputFile& text) {
  dbf::TableReader& reader = reading.reader;
  const dbf::TableHeader& h = reader.Header();
  const std::vector<dbf::Codec> codecs = CodecsOf(h, reading.selection);
  const exporter::Deleted deleted = options_.format.DeletedRecords();
  format.Begin(reading.selection.fields, codecs, h.recordLength);
  exporter::ChunkPipeline pipeline(text, format, workers_);
  try {
    for (;;) {
      exporter::Chunk& chunk = pipeline.Next();
      const auto read = reader.NextRecordsInto(chunk.Window(h.recordLength, reader.RecordsLeft()));
      if (read.empty()) break;
      const auto count = static_cast<std::uint32_t>(read.size() / h.recordLength);
      // The record number after a read is that of the last record in the chunk. If 300 records
      // were read and it stands at 800, the first is 800 - 300 + 1 = 501.
      chunk.Hold(count, reader.RecordNumber() - count + 1, deleted);
      // Looked at before Submit passes the chunk on.
      Look(reading, {chunk.Records(), chunk.recordLength, chunk.firstNumber, deleted});
      if (!pipeline.Submit(chunk, reading.source)) break;
    }
    pipeline.Finish();
  } catch (...) {
    // The pipeline is gone once the exception leaves this function, so its count is saved first
    // for the error text in Export.
    reading.converted = pipeline.Written();
    throw;
  }
  reading.converted = pipeline.Written();
  reading.warnings = pipeline.Warnings();
}

// The counterpart of WriteChunks for SQLite, workbooks and pgsql. The writer counts straight into
// reading.converted, so the count is there even when WriteRun throws. A false return ends the loop
// early.
void BatchConverter::WriteRuns(Reading& reading, exporter::RecordWriter& writer) {
  dbf::TableReader& reader = reading.reader;
  const dbf::TableHeader& h = reader.Header();
  exporter::StoredRun run;
  run.recordLength = h.recordLength;
  run.deleted = options_.format.DeletedRecords();
  writer.BeginStored(reading.selection.fields, CodecsOf(h, reading.selection), h.recordLength);
  for (run.records = reader.NextRecords(); !run.records.empty();
       run.records = reader.NextRecords()) {
    run.firstNumber =
        reader.RecordNumber() - static_cast<std::uint32_t>(run.records.size() / h.recordLength) + 1;
    Look(reading, run);
    if (!writer.WriteRun(run, reading.source, reading.converted)) break;
  }
}

// Sees each run once, before it is written. prn needs the scan because its ReaderValues makes no
// date checks.
void BatchConverter::Look(Reading& reading, const exporter::StoredRun& run) {
  const dbf::TableHeader& h = reading.reader.Header();
  if (options_.Prn()) ScanForPrn(run, h, reading.selection, reading.notes);
  if (reading.bar) DrawProgress(reading.tableName, reading.reader.RecordNumber(), h.recordCount);
}

// Reports the damage and decides whether the records read before it stay. On a stream they have
// already gone out, prn keeps them by design, and other formats keep them when Salvaged accepts
// the error. The exception is prn to a file with error number 0, where nothing is kept.
bool BatchConverter::KeepsDamaged(const std::string& tableName, const dbf::TableReader& reader,
                                  std::uint64_t converted, const std::string& where,
                                  bool streamed) {
  const dbf::TableError& error = *reader.Error();
  if (options_.Prn() && error.number == 0 && !streamed) {
    ReportTable(tableName, error, "nothing written to " + where);
    return false;
  }
  const bool kept = streamed || options_.Prn() || Salvaged(error);
  ReportTable(tableName, error,
              Written(converted, reader, where, kept) +
                  (!options_.Prn() && Salvaged(error) ? " (kept by --salvage)" : ""));
  return kept;
}

void BatchConverter::ScanForPrn(const exporter::StoredRun& run, const dbf::TableHeader& h,
                                const Selection& selection, Notes& notes) {
  // When deleted records are written too, the whole run can be scanned in one go. Otherwise it
  // must be taken record by record, so that skipped ones raise no warnings.
  if (run.deleted == exporter::Deleted::Keep) {
    notes.breaks.Scan(run.records, run.recordLength, run.firstNumber);
    notes.range.Scan(h, selection.shown, run.records, run.firstNumber);
    return;
  }
  std::uint32_t number = run.firstNumber;
  // The number advances for skipped records as well, so warnings give stored positions: in a run
  // starting at 11 whose second record is skipped, the third is still scanned as 13.
  for (std::size_t at = 0; at < run.records.size(); at += run.recordLength, ++number) {
    const auto record = run.records.subspan(at, run.recordLength);
    if (!exporter::Chosen(run.deleted, record[0])) continue;
    notes.breaks.Scan(record, run.recordLength, number);
    notes.range.Scan(h, selection.shown, record, number);
  }
}

// Gathers what was noted during the export. prn has just line breaks and dates out of range to
// tell of; the other formats add dates, memos, undefined bytes and the warnings of their writers.
// Summaries with nothing to say come back empty and Warn drops them.
void BatchConverter::WarnOfNotes(const std::string& tableName, const Reading& reading,
                                 const TableWriter& writer) {
  const Notes& notes = reading.notes;
  if (options_.Prn()) {
    Warn(tableName, notes.breaks.Summary());
    for (exporter::Warning& warning : notes.range.Summaries("left blank")) {
      Warn(tableName, std::move(warning));
    }
    return;
  }
  // A workbook leaves the dates it cannot hold empty; pgsql warns of its own invalid dates,
  // which it loads as null.
  const bool workbook = options_.Xlsx();
  if (!options_.Pgsql()) {
    Warn(tableName, notes.dates.Summary(workbook ? "left empty" : "written as stored"));
  }
  Warn(tableName, MemoSummary(reading.reader));
  if (const std::string warning = UndefinedSummary(reading.selection); !warning.empty()) {
    Warn(tableName, warning, "undefined_bytes", reading.selection.undefined);
  }
  if (const std::string warning = EmptyLinesSummary(writer); !warning.empty()) {
    Warn(tableName, warning, "empty_lines");
  }
  for (exporter::Warning& warning :
       notes.range.Summaries(workbook ? "left empty" : "written as null")) {
    Warn(tableName, std::move(warning));
  }
  if (writer.records) {
    for (exporter::Warning& warning : writer.records->Warnings()) {
      Warn(tableName, std::move(warning));
    }
  }
  // Filled by WriteChunks alone; record writers give theirs through Warnings above. The column
  // counts the selected fields, so the name shown is the final one, long or made unique.
  for (const exporter::FormatWarning& w : reading.warnings) {
    Warn(tableName,
         {w.kind, reading.selection.fields.at(w.column).name, w.firstRecord, w.count, w.text});
  }
}

// A warning without text stands for no blanked memos. Otherwise it names the first field, record
// and problem met, and counts the rest.
exporter::Warning BatchConverter::MemoSummary(const dbf::TableReader& reader) {
  if (reader.BlankedMemos() == 0) return {};
  exporter::Warning w{"memos_blank",
                      reader.FirstBlankedField(),
                      reader.FirstBlankedRecord(),
                      reader.BlankedMemos(),
                      {}};
  w.text = std::to_string(w.count) + " memos could not be read and are blank (" +
           reader.FirstMemoProblem() + ")";
  return w;
}

std::string BatchConverter::EmptyLinesSummary(const TableWriter& writer) const {
  // The cast gives null for prn and for record writers, whose chunks pointer is null, so they have
  // no empty lines to report.
  const auto* text = dynamic_cast<const exporter::TextFormatWriter*>(writer.chunks.get());
  if (options_.format.format != exporter::Format::Tsv || text == nullptr ||
      text->EmptyLines() == 0) {
    return {};
  }
  return std::to_string(text->EmptyLines()) +
         " records are empty lines (their only field is empty), which many readers skip; "
         "--deleted keep adds a column";
}

std::string BatchConverter::UndefinedSummary(const Selection& selection) {
  if (selection.undefined == 0) return {};
  return std::to_string(selection.undefined) + " bytes of text are not characters of " +
         std::string(selection.page.Name()) + " and are written as U+FFFD (see --encoding)";
}

// Draws at most once in 100 milliseconds, so that small runs of records do not spend their time on
// the terminal. The total must not be 0, and done must not exceed it, or the count of blanks below
// would turn negative.
void BatchConverter::DrawProgress(const std::string& tableName, std::uint32_t done,
                                  std::uint32_t total) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  constexpr int width = 30;
  // At 150,000 of 400,000 records, 11 of the 30 places are filled and 37 percent is shown, both
  // rounded down. The 64-bit product matters: times 100, a count above 42,949,672 no longer fits
  // in 32 bits.
  const int filled = static_cast<int>(std::uint64_t{done} * width / total);
  const int percent = static_cast<int>(std::uint64_t{done} * 100 / total);
  messages_ << "\r" << TerminalSafe(fs::path(tableName).filename().string()) << progressLabel_
            << " [" << std::string(static_cast<std::size_t>(filled), '#')
            << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << percent << "%"
            << std::flush;
}

}  // namespace korvelin::app

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/convert_options.h"
#include "app/output_plan.h"
#include "app/run_summary.h"
#include "app/table_messages.h"
#include "codepage/code_page.h"
#include "dbf/table_reader.h"
#include "export/chunk_pipeline.h"
#include "export/exact_numbers.h"
#include "export/output_file.h"
#include "export/pgsql_connection.h"
#include "export/record_writer.h"
#include "export/sqlite_writer.h"
#include "export/writer_options.h"
#include "inputs/table_inputs.h"
#include "platform/host/host_io.h"

// The export of one table by `korvelin convert`: the table opened, its code page and fields
// chosen, its output opened and checked, the one loop that hands the reader's runs of records
// to the format's writer, and what is told of it.
namespace korvelin::app {

// What one table's output is made of: the fields chosen, in output order, and the rules
// for their values.
struct Selection {
  std::vector<std::size_t> shown;  // indexes into the header's fields
  std::vector<dbf::FieldInfo> fields;
  exporter::WriterOptions writer;
  codepage::CodePage page = codepage::CodePage::Raw();
  std::uint64_t undefined = 0;  // bytes the page leaves undefined
  // Every file the table is read from, which the output must never replace: the table, its
  // memo file, its .cpg file.
  std::vector<std::string> sources;
};

// What the tables of one thread of a run share: the outputs written so far (a later table's
// output must not replace an earlier one's), the database of -o FILE.sqlite, the server of
// -o postgresql://...
struct SharedOutputs {
  // --into: what the tables appended so far have in common.
  struct Combined {
    std::optional<exporter::OutputFile> file;  // the text or script, under its temporary name
    std::vector<dbf::FieldInfo> fields;        // the first table's, which every other matches
    std::vector<dbf::Codec> codecs;
    std::string first;            // the name of that table; empty before it
    std::uint64_t tables = 0;     // the tables whose records are in
    std::string lost;             // why the file was lost part-way, when it was
    std::vector<bool> exactText;  // sqlite: the columns of exact text the first table made
  };
  Combined into;
  std::set<FileId> written;
  std::optional<exporter::SqliteDatabase> database;
  std::unique_ptr<exporter::PgsqlConnection> connection;
  int connectionFailed = 0;
  inputs::ArchivePasses archives;  // where the tables before left the archives they came from
};

// The format's writer of one table: a kernel over chunks for the formats of text, or a writer
// of records for the destinations that take typed values (a database, a workbook).
struct TableWriter {
  std::unique_ptr<exporter::ChunkFormat> chunks;
  std::unique_ptr<exporter::RecordWriter> records;
  explicit operator bool() const { return chunks || records; }
};

// Converts the tables of one thread of a run in turn, each as its options and the plan say,
// and keeps what became of each for the summary. The checks of an output's name are in
// output_checks.cpp.
class BatchConverter {
 public:
  // `workers`: the export threads each table may have beside its own.
  BatchConverter(const ConvertOptions& options, std::ostream& messages, bool onTerminal,
                 host::HostIo& io, SharedOutputs& shared, unsigned workers)
      : options_(options),
        messages_(messages),
        progressShown_(onTerminal && !options.quiet),
        io_(io),
        reports_(messages, "korvelin convert"),
        workers_(workers),
        written_(shared.written),
        database_(shared.database),
        connection_(shared.connection),
        connectionFailed_(shared.connectionFailed),
        into_(shared.into),
        archives_(shared.archives) {}

  // Converts one table of the run (or reports why something given yields none); what became
  // of it is in Results(). `progressLabel`: its place in the run, " (3 of 40)".
  void Take(const inputs::TableInput& input, const OutputPlan& plan, std::string progressLabel);

  // The database every table went into, closed at the end of the run; the file of --into
  // put under its name.
  void CloseSharedOutputs();

  std::vector<TableResult>& Results() { return results_; }
  bool Failed() const { return failed_; }
  bool UsageFailed() const { return usage_; }

 private:
  void Fail(int /*number*/) { failed_ = true; }
  void UsageFailure() { usage_ = true; }

  // The summary's record of the table being converted (empty before the first).
  TableResult& Current();

  void Report(const std::string& what, int number, std::string_view context,
              std::string_view detail = {}, std::string_view flavour = {});

  // A warning, told and kept for the summary.
  void Warn(const std::string& table, exporter::Warning warning);
  // One that names no field or record, with its kind and what it counts, where it counts
  // something.
  void Warn(const std::string& table, const std::string& text, std::string kind,
            std::uint64_t count = 0);

  void ReportTable(const std::string& table, const dbf::TableError& e,
                   std::string_view detail = {});

  // What converts a damaged table all the same, when an option would.
  std::string_view Rescue(const dbf::TableError& e) const;

  // --salvage keeps the records before a table's own fault (a cut, a damaged memo), never
  // those before a failed host call.
  bool Salvaged(const dbf::TableError& e) const { return options_.salvage && e.number != 0; }

  // ConvertOne, with any failure it did not foresee (memory or threads exhausted) reported as
  // every failure is: its output, unwound, is discarded before the report.
  void ConvertReporting(const inputs::TableInput& input, const OutputPlan& plan);

  // The new formats read every flavour; prn only with -x.
  bool AllTypes() const { return options_.allTypes || !options_.Prn(); }

  struct TableOutput;

  void ConvertOne(const inputs::TableInput& input, const OutputPlan& plan);

  // Opens the table's output as its format and the plan say: false (reported) when it cannot.
  bool OpenOutput(const std::string& tableName, const OutputPlan& plan, const Selection& selection,
                  TableOutput& output);

  // The format's writer over the output opened: none (reported) when the table cannot be
  // written.
  TableWriter MakeWriter(const inputs::TableInput& input, dbf::TableReader& reader,
                         const Selection& selection, TableOutput& output);

  // sqlite's writer, the SQL table named after the table (or by --into): null (reported) when
  // a read fails.
  std::unique_ptr<exporter::RecordWriter> SqliteWriterFor(const inputs::TableInput& input,
                                                          dbf::TableReader& reader,
                                                          const Selection& selection,
                                                          const TableOutput& output);

  // What became of the table, for the summary; under --strict, warnings fail it.
  void NoteOutcome(const OutputPlan& plan, const TableOutput& output,
                   const dbf::TableReader& reader, bool complete);

  // prn's writer: varchar lengths are bits of _NullFlags, which is never among the fields
  // written.
  static std::unique_ptr<exporter::ChunkFormat> PrnWriterFor(const dbf::TableReader& reader,
                                                             const Selection& selection,
                                                             exporter::OutputFile& file);

  // The connection for -o postgresql://..., made for the first table: false (reported) when
  // there is none. A server that cannot be reached is tried once; the tables after it name
  // the first one's failure.
  bool Connected(const std::string& tableName, const std::string& uri);

  // `output.appended`: the SQL table is the one an earlier table of the run made, or checked.
  std::unique_ptr<exporter::RecordWriter> PgsqlWriterFor(const std::string& tableName,
                                                         const Selection& selection,
                                                         const TableOutput& output);

  // --limit N: the reader ends after the record that is the Nth chosen by --deleted. False
  // (reported) when a read fails.
  bool EndAtLimit(const std::string& tableName, dbf::TableReader& reader);

  // Whether `path` is named as the memo or .cpg file of a table given is (the table's name with
  // .dbt, .fpt or .cpg, in any case, in the table's directory): a file the run reads.
  bool IsBesideATable(const std::string& path);

  // Follows the output's name `where` to a descriptor of this process or a file: false when
  // it cannot be written there (reported).
  bool Resolve(const std::string& where, int& descriptor, std::string& path);

  // N and F fields holding numbers an SQL number column would round, found by a look at every
  // record chosen: their columns keep each value's exact text, and each is told once. False
  // (reported) when a read fails.
  bool KeepExactNumbers(const std::string& tableName, dbf::TableReader& reader,
                        const Selection& selection, exporter::SqliteWriter& writer);

  // --into: the columns are those the first table made, REAL or TEXT; a number a REAL column
  // rounds is warned of, naming the field.
  bool KeepColumnsOfFirst(const std::string& tableName, const Selection& selection,
                          const exporter::ExactNumberScan& scan, exporter::SqliteWriter& writer);

  // --source-column: each record's table, as the run names it, in a column renamed as the
  // deletion flag's is when a field (or that column) has its name.
  void NameSourceColumn(const std::string& tableName, Selection& selection);

  // --into: the table's fields (those chosen, in order) must be the first table's; else it is
  // not appended, reported, and false.
  bool MatchesFirst(const std::string& tableName, const dbf::TableReader& reader,
                    const Selection& selection, const std::string& where);

  // The file of --into, made by the first table that gets this far. Throws OutputError.
  exporter::OutputFile& CombinedFile(const std::string& path);

  // The records of a table that failed are taken out of the file of --into again, which keeps
  // those of the tables before: true when the table's records are in. A file that failed to
  // be written is lost, and the tables after it are not converted.
  bool Appended(bool complete, std::uint64_t mark);

  // A new file of text begins: a byte order mark when asked, and its writing behind.
  void StartText(exporter::OutputFile& text);

  // The directories of the output's relative layout (a table found below a directory given
  // under -o DIR, or inside an archive, under -o DIR or beside it) are made as needed.
  bool MakeParents(const std::string& tableName, const std::string& outputPath,
                   const OutputPlan& plan);

  bool CloseDatabase(exporter::SqliteDatabase& database, const std::string& what);

  // Opens the table, checks its header and chooses what of it is written: false when the table
  // is not converted (and reported).
  bool OpenTable(const std::string& tableName, dbf::TableReader& reader, Selection& selection);

  // The fields --fields and --exclude choose, and the memo file when a memo field is among
  // them: false (reported) when a name is unknown or the memo file cannot be opened.
  bool ChooseFields(const std::string& tableName, dbf::TableReader& reader, bool onDisk,
                    Selection& selection);

  // The code page of the table's text, told when it is a guess, and the columns' names in it:
  // false (reported) when it cannot be chosen.
  bool ChooseCodePage(const std::string& tableName, dbf::TableReader& reader, bool onDisk,
                      Selection& selection);

  // The column of the deletion flag, when one is written, and its name.
  void NameDeletedColumn(const std::string& tableName, Selection& selection);

  // The memo file that holds what the table's memo fields point to, whether it is read or
  // not; empty when there is none.
  std::string MemoFileOf(const std::string& tableName, const dbf::TableReader& reader);

  // The long names the table's database container gives its fields, for the columns; without
  // the container, or when it cannot be read, the short names, with a warning.
  void UseLongNames(const std::string& tableName, const dbf::TableHeader& h, Selection& selection);

  bool Unchecked(const std::string& tableName, const std::string& path);

  // Refusals and warnings that need the whole header.
  bool CheckHeader(const std::string& table, const dbf::TableReader& reader);

  // How far a table got: "2570 of 20000 records written to out.csv", or for an output that
  // is discarded, that it is left as it was.
  static std::string Written(std::uint64_t records, const dbf::TableReader& reader,
                             const std::string& where, bool kept);

  // Whether the output may take its name. A name the host cannot check is refused: it might be
  // a table. `shared`: the output is the database of every table given, written by each in turn.
  // `sources`: the files the table is read from, the table first.
  bool CheckOutput(const std::string& tableName, const std::string& outputPath, bool shared,
                   const std::vector<std::string>& sources);

  struct Notes;
  struct Reading;

  // Writes the table's records as the reader gives them, and commits the output: true when
  // the output stands complete. A failure keeps nothing of the table (a transaction undone, a
  // file discarded), but on standard output, a device or a pipe the records before it have
  // gone out; prn keeps the text of the records before a damaged one, as the interactive
  // program does, and so does --salvage. `text`: the text output, null for a database.
  bool Export(const std::string& tableName, dbf::TableReader& reader, const Selection& selection,
              TableWriter& writer, const std::string& where, exporter::OutputFile* text);

  // The one loop: the reader's windows of records, in chunks through the format's pipeline
  // into `text`, or in runs to a writer of typed values. Throws OutputError.
  void WriteChunks(Reading& reading, exporter::ChunkFormat& format, exporter::OutputFile& text);
  void WriteRuns(Reading& reading, exporter::RecordWriter& writer);
  // What the loop does with each window read: prn's scans for its warnings, the progress bar.
  void Look(Reading& reading, const exporter::StoredRun& run);

  // The reader's failure, reported: true when the output keeps the records before it (a
  // stream, prn's text of a damaged table, --salvage), false when it is discarded. A host call
  // that failed while reading leaves the text short for no fault of the table.
  bool KeepsDamaged(const std::string& tableName, const dbf::TableReader& reader,
                    std::uint64_t converted, const std::string& where, bool streamed);

  // prn lays its values from the stored bytes: the records chosen are scanned for the
  // warnings instead.
  static void ScanForPrn(const exporter::StoredRun& run, const dbf::TableHeader& h,
                         const Selection& selection, Notes& notes);

  void WarnOfNotes(const std::string& tableName, const Reading& reading, const TableWriter& writer);

  static exporter::Warning MemoSummary(const dbf::TableReader& reader);

  // tsv has no quoting: a record whose only field is empty is an empty line.
  std::string EmptyLinesSummary(const TableWriter& writer) const;

  static std::string UndefinedSummary(const Selection& selection);

  void DrawProgress(const std::string& tableName, std::uint32_t done, std::uint32_t total);

  const ConvertOptions& options_;
  std::ostream& messages_;
  bool progressShown_;
  host::HostIo& io_;
  TableMessages reports_;
  const unsigned workers_;  // the same for every table of the run
  std::set<FileId>& written_;
  std::optional<exporter::SqliteDatabase>& database_;       // -o FILE.sqlite
  std::unique_ptr<exporter::PgsqlConnection>& connection_;  // -o postgresql://...
  int& connectionFailed_;  // the error number of a server that could not be reached
  SharedOutputs::Combined& into_;
  inputs::ArchivePasses& archives_;
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool failed_ = false;                        // a table failed
  bool usage_ = false;                         // a usage error
  const inputs::TableInput* input_ = nullptr;  // the table being converted
  std::vector<TableResult> results_;
  std::string progressLabel_;  // " (3 of 40)"
};

}  // namespace korvelin::app

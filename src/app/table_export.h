#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/convert_options.h"
#include "app/table_messages.h"
#include "codepage/code_page.h"
#include "dbf/table_reader.h"
#include "export/output_file.h"
#include "export/record_writer.h"
#include "export/sqlite_writer.h"
#include "export/writer_options.h"

// The export of one table by `korvelin convert`: its writer, the one loop that hands the
// reader's runs of records to it, and what is told of it.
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

class TableExport {
 public:
  TableExport(const ConvertOptions& options, ConvertReports& reports, std::ostream& messages,
              bool progressShown)
      : options_(options), reports_(reports), messages_(messages), progressShown_(progressShown) {}

  // The format's writer over the output (`database`, or `file`): null (reported) when the
  // table cannot be written.
  std::unique_ptr<exporter::RecordWriter> MakeWriter(const std::string& tableName,
                                                     dbf::TableReader& reader,
                                                     const Selection& selection,
                                                     exporter::SqliteDatabase* database,
                                                     exporter::OutputFile* file);
  // Writes the table's records, run by run as the reader gives them, and commits the output:
  // true when the output stands complete. A failure keeps nothing of the table (a transaction
  // undone, a file discarded), but on standard output, a device or a pipe the records before
  // it have gone out; and prn keeps the text of the records before a damaged one, as the
  // interactive program does. `text`: the text output, null for a database.
  bool Export(const std::string& tableName, dbf::TableReader& reader, const Selection& selection,
              exporter::RecordWriter& writer, const std::string& where,
              const exporter::OutputFile* text);

 private:
  struct Notes;
  bool KeepExactNumbers(const std::string& tableName, dbf::TableReader& reader,
                        const Selection& selection, exporter::SqliteWriter& writer);
  bool KeepsDamaged(const std::string& tableName, const dbf::TableReader& reader,
                    std::uint64_t converted, const std::string& where, bool streamed);
  static void ScanForPrn(const exporter::StoredRun& run, const dbf::TableHeader& h,
                         const Selection& selection, Notes& notes);
  void WarnOfNotes(const std::string& tableName, const dbf::TableReader& reader,
                   const Selection& selection, const exporter::RecordWriter& writer,
                   const Notes& notes);
  std::string EmptyLinesSummary(const exporter::RecordWriter& writer) const;
  void DrawProgress(const std::string& tableName, std::uint32_t done, std::uint32_t total);
  void EndProgress();

  const ConvertOptions& options_;
  ConvertReports& reports_;
  std::ostream& messages_;
  bool progressShown_;
  std::chrono::steady_clock::time_point lastDrawn_{};
};

// How far a table got: "2570 of 20000 records written to out.csv", or for an output that is
// discarded, that it is left as it was.
std::string Written(std::uint64_t records, const dbf::TableReader& reader, const std::string& where,
                    bool kept);

}  // namespace korvelin::app

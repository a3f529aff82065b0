#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/code_page.h"
#include "dbf/field_value.h"
#include "dbf/table_header.h"
#include "export/format_options.h"
#include "export/output_file.h"
#include "export/record_writer.h"
#include "export/sqlite_writer.h"
#include "export/text_writers.h"
#include "export/writer_options.h"

namespace korvelin::app {

// The writer of a text format of records (csv, tsv or jsonl) over `out`; null for the others
// (prn, made by the batch command's export, and the databases).
std::unique_ptr<exporter::TextFormatWriter> TextWriter(exporter::Format format,
                                                       exporter::OutputFile& out,
                                                       const exporter::WriterOptions& options);

// A table's file name without the extension after the last point (sales.2024.dbf:
// sales.2024): the name of its SQL table in PostgreSQL.
std::string TableStem(const std::string& table);

// The SQL table a table goes into in SQLite: its TableStem, with t_ before a name SQLite keeps
// for itself (sqlite_x.dbf: t_sqlite_x), and then `reserved` set.
std::string SqlTableName(const std::string& table, bool* reserved = nullptr);

// Gives a field whose name an earlier one has (in any case) a name of its own, NAME_2, NAME_3
// ...: an SQL table cannot have two columns of one name, and a JSON parser keeps only one of
// two keys. Names are compared as `decode` makes them (the stored bytes when it is empty), so
// two that decode alike are one. The warning naming what was renamed, or empty.
std::string MakeNamesUnique(std::vector<dbf::FieldInfo>& fields,
                            const exporter::TextDecoder& decode = {});

// The name of the deletion flag's column: _deleted, or, when a field of `fields` has that
// name (in any case), _deleted with as many underscores added as make it a name of its own.
std::string DeletedColumnName(std::span<const dbf::FieldInfo> fields);
// The same rule for a column named `name` beside the fields, which must also differ from
// `taken` (another column beside them) when it is not empty.
std::string FreeColumnName(std::span<const dbf::FieldInfo> fields, std::string name,
                           std::string_view taken = {});

// Decodes table text in `page` to UTF-8, counting the bytes the page leaves undefined (each
// written as U+FFFD) in `undefined`; empty for raw, which copies the bytes.
exporter::TextDecoder DecoderFor(codepage::CodePage page, std::uint64_t& undefined);

// Dates that are no dates (20231341): written as stored, and warned of once per table.
class InvalidDates {
 public:
  // Notes `value` of field `field` in record `record` when it is such a date.
  void Check(const dbf::FieldInfo& field, const dbf::FieldValue& value, std::uint32_t record);
  // The warning, saying how the dates were `written`, or nothing when every date was valid.
  exporter::Warning Summary(std::string_view written = "written as stored") const;

 private:
  std::uint64_t count_ = 0;
  std::uint32_t firstRecord_ = 0;
  std::string firstField_;
  std::string firstText_;
};

// Dates and date-times outside the years 1 to 9999, which no format writes as dates (null, or
// blank in prn): one warning for each field that holds any.
class OutOfRangeDates {
 public:
  explicit OutOfRangeDates(std::span<const dbf::FieldInfo> fields)
      : fields_(fields), counts_(fields.size()) {}
  // Notes `value` of field `column` (of `fields`) in record `record`.
  void Check(std::size_t column, const dbf::FieldValue& value, std::uint32_t record);
  // For prn, which lays date-times from the stored bytes: the T and @ fields of records that
  // follow each other, the first numbered `firstNumber`. `shown`: the fields' indexes in
  // `header`. (A date's digits are prn's text whatever its year.)
  void Scan(const dbf::TableHeader& header, std::span<const std::size_t> shown,
            std::span<const std::uint8_t> records, std::uint32_t firstNumber);
  // The warnings, each saying how the values were `written`.
  std::vector<exporter::Warning> Summaries(std::string_view written) const;

 private:
  struct Count {
    std::uint64_t values = 0;
    std::uint32_t firstRecord = 0;
  };
  std::span<const dbf::FieldInfo> fields_;
  std::vector<Count> counts_;
};

}  // namespace korvelin::app

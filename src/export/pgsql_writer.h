#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/byte_scan.h"
#include "export/format_options.h"
#include "export/output_file.h"
#include "export/pgsql_connection.h"
#include "export/pgsql_rules.h"
#include "export/record_writer.h"
#include "export/value_text.h"
#include "export/writer_options.h"

namespace korvelin::exporter {

// What goes into PostgreSQL for one table, from the command line.
struct PgsqlTable {
  std::string name;  // the SQL table; a name over 63 bytes is cut (warned of)
  std::optional<std::string> schema;
  Existing existing = Existing::Fail;
  bool createOnly = false;
  bool dataOnly = false;
  bool strict = false;  // a value that does not fit its column fails the table
};

// Says a warning about the table's values, once per kind, when the table is done.
using WarningSink = std::function<void(const Warning&)>;

// One table as one SQL table, in one transaction: the statements that make it ready (CREATE
// TABLE with the column types of pgsql_rules.h, each column's comment the field's type and
// width; or the check that an existing table has these columns), then the records in COPY's
// text format, then COMMIT. The deletion flag is a first column `_deleted boolean` when the
// options ask for it. A value that does not fit its column (a stored "*****" in a bigint, a
// date outside the server's) is null, warned of, or under `strict` an OutputError; an
// invalid date is null, warned of; a NUL in text is left out, warned of. A writer destroyed
// before Finish commits nothing.
class PgsqlWriter : public RecordWriter {
 public:
  void Begin(std::span<const dbf::FieldInfo> fields) final;
  void Write(bool deleted, std::span<const dbf::FieldValue> values) final;
  void Finish() final;
  void BeginStored(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
                   std::size_t recordLength) final;
  bool WriteRun(const StoredRun& run, ValueSource& source, std::uint64_t& written) final;

 protected:
  PgsqlWriter(PgsqlTable table, const WriterOptions& options, WarningSink warn);

  // The statements before the records, each without its ';' (BEGIN first), and the COPY
  // statement (empty under --create-only).
  virtual void Start(const std::vector<std::string>& statements, const std::string& copy) = 0;
  // One record's line, LF included.
  virtual void PutRow(std::string_view row) = 0;
  // After the last record: the COPY ended (when there was one), then COMMIT.
  virtual void End(bool copied) = 0;

  // The table as the statements name it: "schema"."name".
  const std::string& Qualified() const { return qualified_; }
  // The record a line of the COPY data holds (the first line is 1), for the server's errors.
  std::uint32_t RecordOfLine(std::uint64_t line) const;
  // The record being written.
  std::uint32_t Record() const { return number_; }

 private:
  struct Unfit {
    std::uint64_t count = 0;
    std::uint32_t record = 0;
    std::string field;
    std::string text;
  };

  // How WriteRun formats a field of stored records: its value straight from its bytes when they
  // need nothing but copying, else as Write does (decoded through the ValueSource, or, for
  // stored text and numbers, their bytes as the value).
  enum class Step : std::uint8_t { Value, Text, BigInt, Numeric, Date, Logical };
  static Step StepOf(pgsql::Column column, dbf::Codec codec, const dbf::FieldInfo& field);

  // The line of a record is put together in line_: its frame and fields' texts straight, a
  // decoded value's text (PutValue) in row_ first.
  char* LineRoom(std::size_t size);
  void AppendLine(std::string_view text);
  void PutField(std::size_t column, const dbf::FieldValue& value);
  void StartRow(bool deleted);
  void Separate(std::size_t column);  // the tab before a field's value
  void EndRow();
  // Field `column` of `record` at `p`, with room for the record's fields (bound_): where its
  // text ends, or nullptr when its value cannot be read.
  char* PutStored(char* p, std::size_t column, std::span<const std::uint8_t> record,
                  std::uint32_t number, ValueSource& source);
  static char* Copied(char* p, std::string_view text);
  // A decoded value's text at `p`, through row_: where the line stands after, with room again.
  char* PutThrough(char* p, std::size_t column, const dbf::FieldValue& value);
  // A decoded value of field `column` into the row, by its column's type.
  void PutValue(std::size_t column, const dbf::FieldValue& value);
  void PutTextValue(std::size_t column, const dbf::FieldValue& value);
  void PutNumber(std::size_t column, const dbf::FieldValue& value);
  void PutDouble(std::size_t column, const dbf::FieldValue& value);
  void PutDay(std::size_t column, const dbf::FieldValue& value);  // a date or a timestamp
  void PutText(std::string_view text, std::size_t column);
  void Null(Unfit& kind, std::size_t column, std::string_view stored);
  void Note(Unfit& kind, std::size_t column, std::string_view stored);
  std::vector<std::string> Statements(const std::string& columns) const;
  std::string ColumnCheck(const std::vector<std::string>& expected) const;
  // Column `column` of the SQL table (the deletion flag's first, when there is one).
  const dbf::FieldInfo& FieldOf(std::size_t column) const;
  bool Source(std::size_t column) const;  // column `column` is the source column
  // The column of field `field` by the name it has in the SQL table.
  const std::string& ColumnName(std::size_t field) const;
  std::string ColumnType(std::size_t column, bool catalog) const;
  void WarnUnfit() const;  // the values left null or cut, once per field

  PgsqlTable table_;
  const WriterOptions& options_;
  WarningSink warn_;
  ValueRenderer renderer_;
  std::span<const dbf::FieldInfo> fields_;
  std::vector<std::string> names_;      // the SQL table's columns
  std::vector<pgsql::Column> columns_;  // what each field's column holds
  std::string qualified_;
  std::string row_;  // a decoded value's text
  std::vector<char> line_;
  std::size_t lineUsed_ = 0;
  std::size_t bound_ = 0;
  std::string source_;  // the source column's value in COPY's text format
  std::vector<dbf::FieldValue> values_;
  std::vector<Step> steps_;
  std::vector<FieldWindow> windows_;
  std::uint32_t number_ = 1;
  std::uint64_t lines_ = 0;
  // Where the records stop following each other: (first line, its record) of each stretch.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> stretches_;
  Unfit unfit_;
  Unfit invalidDates_;
  Unfit nuls_;
  Unfit binaryMemos_;  // memos holding no text in a text column, written as base64
};

// The pgsql format: a script for psql, one table's part of it (-o FILE.sql, -o DIR, -o -).
// It starts with \set ON_ERROR_STOP on, so psql stops at the first error with the table's
// transaction undone. On a stream, a table that fails part-way ends its COPY and raises an
// error in place of COMMIT, so psql commits nothing of it.
class PgsqlScriptWriter final : public PgsqlWriter {
 public:
  PgsqlScriptWriter(OutputFile& out, PgsqlTable table, const WriterOptions& options,
                    WarningSink warn);
  ~PgsqlScriptWriter() override;

 private:
  void Start(const std::vector<std::string>& statements, const std::string& copy) override;
  void PutRow(std::string_view row) override;
  void End(bool copied) override;

  OutputFile& out_;
  bool copying_ = false;
  bool ended_ = false;
};

// Straight into a server: the statements and COPY FROM STDIN through the connection. A
// failure (the server's refusal, a lost connection) is an OutputError naming the record.
class PgsqlLoadWriter final : public PgsqlWriter {
 public:
  PgsqlLoadWriter(PgsqlConnection& connection, PgsqlTable table, const WriterOptions& options,
                  WarningSink warn);
  ~PgsqlLoadWriter() override;

 private:
  void Start(const std::vector<std::string>& statements, const std::string& copy) override;
  void PutRow(std::string_view row) override;
  void End(bool copied) override;
  void Send();
  [[noreturn]] void Fail(const PgsqlFailure& failure);

  PgsqlConnection& connection_;
  std::string buffer_;
  bool open_ = false;  // a transaction is open
  bool copying_ = false;
};

}  // namespace korvelin::exporter

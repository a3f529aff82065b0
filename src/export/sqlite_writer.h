#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/record_writer.h"
#include "export/value_text.h"
#include "export/writer_options.h"
#include "platform/host/host_io.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvelin::exporter {

// How long a lock that another connection holds is waited for, by default.
constexpr int DefaultBusyTimeout = 5000;  // milliseconds
// The status of a table the database cannot take as asked (a view of its name, too many
// columns): that of a usage error, since another --table, --fields or --exclude mends it.
constexpr int RefusedStatus = 2;

// Whether SQLite keeps `name` for itself: it begins with sqlite_ (in any case).
bool ReservedSqlName(std::string_view name);

// A database the sqlite format writes tables into. An existing database is written in place
// (each table in its own transaction, with the library's journal and syncs); a new one is
// built under a temporary name beside it, its journal in memory and unsynced, and takes its
// name in Close, synced, when at least one table went in. The database's own files are
// written by the SQLite library, not through the HostIo, which serves the checks around them.
class SqliteDatabase {
 public:
  // Throws OutputError: a read-only database, a file that is not a database, no room. A lock
  // another connection holds is waited for up to `busyMilliseconds`.
  SqliteDatabase(host::HostIo& io, std::string path, int busyMilliseconds = DefaultBusyTimeout);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Closes the database; a new one takes its final name. Throws OutputError.
  void Close();

  const std::string& Name() const { return name_; }

 private:
  friend class SqliteWriter;
  void Execute(const std::string& sql, std::string_view doing);
  [[noreturn]] void Fail(std::string_view doing);
  // A table the database cannot take as asked, which another option mends.
  [[noreturn]] void Refuse(const std::string& reason);
  // "a view" or "an index" named `name` (in any case), or empty.
  std::string ObjectNamed(const std::string& name);
  void Abandon() noexcept;

  host::HostIo& io_;
  std::string name_;
  int busyMilliseconds_;
  std::string temporary_;  // a new database until Close
  sqlite3* db_ = nullptr;
  bool tableCommitted_ = false;
};

// One table of the database as one SQL table, named `tableName`, replacing a table of that
// name and leaving the others alone, all in one transaction: a failure leaves the database as
// it was. Column types: INTEGER for N and F without decimals, I, +, L (0/1) and _deleted;
// REAL for N and F with decimals, B, O and Y (TEXT for N and F holding numbers they would
// round: KeepExactText); BLOB for binary fields; TEXT for the rest, dates
// and date-times in ISO form. Values follow the shared rules, numbers bound as numbers.
class SqliteWriter final : public RecordWriter {
 public:
  SqliteWriter(SqliteDatabase& database, std::string tableName, const WriterOptions& options);
  ~SqliteWriter() override;

  void Begin(std::span<const dbf::FieldInfo> fields) override;
  void Write(bool deleted, std::span<const dbf::FieldValue> values) override;
  // Character and numeric fields are bound from their stored bytes; the others are decoded
  // through the source.
  void BeginStored(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
                   std::size_t recordLength) override;
  bool WriteRun(const StoredRun& run, ValueSource& source, std::uint64_t& written) override;
  void Finish() override;
  // Before Begin: the fields (one flag each, in Begin's order) whose numbers are written as
  // their exact text, in a TEXT column.
  void KeepExactText(std::vector<bool> fields) { exactText_ = std::move(fields); }

 private:
  // How a field reaches its parameter in WriteRun.
  enum class Route : std::uint8_t { Text, Number, Decoded };
  static Route RouteOf(const dbf::FieldInfo& field, dbf::Codec codec);

  // The source and deletion columns, when asked; the next parameter's number.
  int BindLeading(bool deleted);
  // Fields of a stored record; false when the source could not read one.
  bool BindStored(std::span<const std::uint8_t> record, std::uint32_t number, ValueSource& source);
  // The row, its parameters bound, into the table.
  void Step();
  // Field `index`'s value into parameter `column`.
  void Bind(int column, std::size_t index, const dbf::FieldValue& value);
  // The kinds bound as they are decoded; false for the rest, which are rendered first.
  bool BindDecoded(int column, const dbf::FieldValue& value);
  // The text of a number: an integer, a double, or the text itself, as the column takes it.
  void BindNumber(int column, std::size_t index, std::string_view text);
  // Text of the table's code page, decoded.
  void BindText(int column, std::size_t index, std::string_view bytes);
  std::string Doing() const;

  SqliteDatabase& database_;
  std::string table_;
  const WriterOptions& options_;
  ValueRenderer renderer_;                // the field names
  std::vector<ValueRenderer> renderers_;  // one per field: each value's text stays until the step
  std::span<const dbf::FieldInfo> fields_;
  std::vector<bool> integerColumn_;
  std::vector<bool> exactText_;
  std::vector<Route> routes_;  // WriteRun's, one per field
  dbf::FieldValue value_;      // WriteRun's decoded value
  sqlite3_stmt* insert_ = nullptr;
  bool open_ = false;  // a transaction is open
};

// `name` as an SQL identifier: in double quotes, quotes doubled.
std::string QuotedIdentifier(std::string_view name);

}  // namespace korvelin::exporter

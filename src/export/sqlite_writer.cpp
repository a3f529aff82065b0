#include "export/sqlite_writer.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "dbf/field_types.h"
#include "export/output_file.h"
#include "export/temporary_files.h"

namespace korvelin::exporter {

namespace {

bool IntegerNumber(const dbf::FieldInfo& field) { return field.decimals == 0; }

// `exact`: the field holds numbers its number type would round (exact_numbers.h), which a
// column of that type would round too, whatever text it is given: its column is TEXT.
std::string_view ColumnType(const dbf::FieldInfo& field, bool exact) {
  if (exact) return "TEXT";
  // By the type: I, B, Y, T and the like are binary in the table but numbers and text here.
  switch (dbf::TypeOf(field.type, field.width, dbf::Layout::Unknown).sql) {
    case dbf::SqlType::Integer:
      return "INTEGER";
    case dbf::SqlType::Real:
      return "REAL";
    case dbf::SqlType::Text:
      return "TEXT";
    case dbf::SqlType::Blob:
      return "BLOB";
    case dbf::SqlType::ByDecimals:
      return IntegerNumber(field) ? "INTEGER" : "REAL";
    case dbf::SqlType::ByBinary:
      // C, V and M: text, even when marked untranslated (stored as typed).
      return field.binary ? "BLOB" : "TEXT";
  }
  return "BLOB";
}

// The exit statuses of the causes that have one of their own: the message numbers of the
// toolkit, and the usage error's for what another option mends.
constexpr int AccessDenied = 5;
constexpr int DiskWriteError = 101;
constexpr int DatabaseInUse = 214;
constexpr int InvalidSize = 216;
constexpr int InsufficientMemory = 217;

// The status of a failed library call, by its result code; 0 when the host's errno says it.
int StatusOf(int code) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return DatabaseInUse;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return AccessDenied;
    case SQLITE_FULL:
      return DiskWriteError;
    case SQLITE_TOOBIG:
      return InvalidSize;
    case SQLITE_NOMEM:
      return InsufficientMemory;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      return 0;
    default:
      return DiskWriteError;
  }
}

// What the library's message leaves unsaid.
std::string Advice(int code, int busyMilliseconds) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "; another connection holds it (waited " + std::to_string(busyMilliseconds / 1000) +
             "." + std::to_string(busyMilliseconds % 1000 / 100) + " s: see --busy-timeout)";
    case SQLITE_NOTADB:
      return "; it is not an SQLite database: give another -o";
    default:
      return {};
  }
}

// std::from_chars accepts no leading plus, so "+42" is handed on as "42".
std::string_view WithoutPlus(std::string_view number) {
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  return number;
}

void BindUtf8(sqlite3_stmt* statement, int column, std::string_view text) {
  // An empty view may have no address, which the library would take for NULL.
  sqlite3_bind_text(statement, column, text.empty() ? "" : text.data(),
                    static_cast<int>(text.size()), SQLITE_STATIC);
}

// The library counts the memory it holds under a lock of the whole process, on every
// allocation; nothing here reads the count. Set before the library starts, else refused
// harmlessly.
void WithoutMemoryCounts() {
  static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  static_cast<void>(once);
}

}  // namespace

// Doubling the inner quotes keeps the name one identifier: a"b becomes "a""b".
std::string QuotedIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

bool ReservedSqlName(std::string_view name) {
  constexpr std::string_view prefix = "sqlite_";
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c =
        name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

SqliteDatabase::SqliteDatabase(host::HostIo& io, std::string path, int busyMilliseconds)
    : io_(io), name_(std::move(path)), busyMilliseconds_(busyMilliseconds) {
  const ExistingOutput existing = CheckExistingOutput(io_, name_);
  if (existing.fd >= 0) {
    host::CloseOnce(io_, existing.fd);
    throw OutputError(
        EINVAL,
        "cannot write " + name_ + ": a database must be a regular file, not a device or a pipe",
        AccessDenied);
  }
  if (!existing.exists) host::CloseOnce(io_, CreateTemporaryBeside(io_, name_, temporary_));
  WithoutMemoryCounts();
  try {
    const std::string& file = temporary_.empty() ? name_ : temporary_;
    // One thread uses the connection: the library's locking of it would only cost time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      Fail("cannot open");
    }
    // Another connection's lock is waited for: a reader's transaction ends soon enough.
    sqlite3_busy_timeout(db_, busyMilliseconds_);
    // A new database is of no use until Close, so it needs no journal on disk or syncing
    // while it is built: the journal in memory still rolls back a table that fails, neither
    // setting is stored in the file, which opens as any other database does, and Close syncs
    // it before it takes its name. An existing one keeps the library's safe defaults and the
    // journal mode it has.
    if (!temporary_.empty()) {
      Execute("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF", "cannot open");
    }
    Execute("PRAGMA cache_size=-16384; SELECT count(*) FROM sqlite_master", "cannot open");
  } catch (const OutputError&) {
    Abandon();
    throw;
  }
}

SqliteDatabase::~SqliteDatabase() {
  if (db_ != nullptr || !temporary_.empty()) Abandon();
}

void SqliteDatabase::Execute(const std::string& sql, std::string_view doing) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(doing);
}

void SqliteDatabase::Fail(std::string_view doing) {
  if (db_ == nullptr) {
    throw OutputError(ENOMEM, std::string(doing) + " " + name_ + ": out of memory",
                      InsufficientMemory);
  }
  const int code = sqlite3_extended_errcode(db_);
  throw OutputError(sqlite3_system_errno(db_),
                    std::string(doing) + " " + name_ + ": " + sqlite3_errmsg(db_) +
                        Advice(code, busyMilliseconds_),
                    StatusOf(code));
}

void SqliteDatabase::Refuse(const std::string& reason) {
  throw OutputError(0, "writing into " + name_ + ": " + reason, RefusedStatus);
}

void SqliteDatabase::Close() {
  if (db_ == nullptr) return;
  // sqlite3_close refuses while a statement is not finalized and leaves the connection open;
  // Abandon then uses sqlite3_close_v2, which defers the closing instead.
  if (sqlite3_close(db_) != SQLITE_OK) {
    const int error = sqlite3_system_errno(db_);
    Abandon();
    throw OutputError(error, "writing " + name_ + ": the database could not be closed");
  }
  db_ = nullptr;
  if (temporary_.empty()) return;
  if (!tableCommitted_) return Abandon();
  // On the disk before it takes the final name.
  int error = 0;
  const int fd = host::OpenRetrying(io_, AT_FDCWD, temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = errno;
  int synced = fd < 0 ? 0 : io_.Fsync(fd);
  while (synced != 0 && errno == EINTR) synced = io_.Fsync(fd);
  // EINVAL means the file cannot be synced at all, which does not stop the rename; another failure
  // does.
  if (synced != 0 && errno != EINVAL) error = errno;
  if (fd >= 0) host::CloseOnce(io_, fd);
  // An earlier error skips the rename. EINTR leaves `error` at 0 and tries again; another failure
  // sets it and ends the loop.
  int renamed = error == 0 ? -1 : 0;
  while (error == 0 && renamed != 0) {
    renamed = io_.RenameAt(AT_FDCWD, temporary_.c_str(), AT_FDCWD, name_.c_str());
    if (renamed != 0 && errno != EINTR) error = errno;
  }
  if (error != 0) {
    Abandon();
    throw OutputError(
        error, "cannot rename the finished database to " + name_ + ": " + std::strerror(error));
  }
  ForgetTemporary(temporary_);
  temporary_.clear();
}

void SqliteDatabase::Abandon() noexcept {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  if (!temporary_.empty()) {
    // The journal, should the library have left one.
    const int saved = errno;
    io_.UnlinkAt(AT_FDCWD, (temporary_ + "-journal").c_str(), 0);
    errno = saved;
  }
  RemoveTemporary(io_, temporary_);
}

std::string SqliteDatabase::ObjectNamed(const std::string& name) {
  sqlite3_stmt* query = nullptr;
  const char* sql =
      "SELECT type FROM sqlite_master WHERE type IN ('view', 'index') AND name = ?1 COLLATE "
      "NOCASE";
  if (sqlite3_prepare_v2(db_, sql, -1, &query, nullptr) != SQLITE_OK) Fail("reading");
  sqlite3_bind_text(query, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  const int stepped = sqlite3_step(query);
  std::string type;
  if (stepped == SQLITE_ROW) {
    type = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    type = (type == "index" ? "an " : "a ") + type;
  }
  sqlite3_finalize(query);
  if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) Fail("reading");
  return type;
}

SqliteWriter::SqliteWriter(SqliteDatabase& database, std::string tableName,
                           const WriterOptions& options)
    : database_(database), table_(std::move(tableName)), options_(options), renderer_(options) {}

// Finalizing a null statement is harmless. `open_` is still set when the commit in Finish failed,
// so that table is rolled back too.
SqliteWriter::~SqliteWriter() {
  sqlite3_finalize(insert_);
  if (open_ && database_.db_ != nullptr) {
    sqlite3_exec(database_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

std::string SqliteWriter::Doing() const { return "writing table " + table_ + " into"; }

void SqliteWriter::Begin(std::span<const dbf::FieldInfo> fields) {
  fields_ = fields;
  if (database_.db_ == nullptr) throw OutputError(EBADF, Doing() + " " + database_.name_);
  const std::size_t columns = fields.size() + options_.LeadingColumns();
  const auto most = static_cast<std::size_t>(sqlite3_limit(database_.db_, SQLITE_LIMIT_COLUMN, -1));
  if (columns > most) {
    database_.Refuse("table " + table_ + " would have " + std::to_string(columns) +
                     " columns, more than SQLite takes (" + std::to_string(most) +
                     "); choose fewer with --fields or --exclude");
  }
  database_.Execute("BEGIN IMMEDIATE", Doing());
  open_ = true;
  if (const std::string other = database_.ObjectNamed(table_); !other.empty()) {
    database_.Refuse("it holds " + other + " named " + table_ +
                     ", which a table of that name cannot replace; give --table NAME");
  }
  const std::string table = QuotedIdentifier(table_);
  std::string create = "CREATE TABLE " + table + " (";
  std::string insert = "INSERT INTO " + table + " VALUES (";
  integerColumn_.clear();
  renderers_ = std::vector<ValueRenderer>(fields.size(), ValueRenderer(options_));
  if (!options_.sourceName.empty()) {
    create += QuotedIdentifier(options_.sourceName) + " TEXT";
    insert += "?";
  }
  if (options_.deletedColumn) {
    if (create.back() != '(') {
      create += ", ";
      insert += ",";
    }
    create += QuotedIdentifier(options_.deletedName) + " INTEGER";
    insert += "?";
  }
  for (const dbf::FieldInfo& field : fields) {
    if (create.back() != '(') {
      create += ", ";
      insert += ",";
    }
    create += QuotedIdentifier(renderer_.Decode(field.name));
    create += ' ';
    const std::size_t index = integerColumn_.size();
    create += ColumnType(field, index < exactText_.size() && exactText_[index]);
    insert += '?';
    integerColumn_.push_back(!field.binary && (field.type == 'N' || field.type == 'F') &&
                             IntegerNumber(field));
  }
  // Appended to, the SQL table is the one an earlier table of the run made with these columns.
  if (!options_.appendRows) {
    database_.Execute("DROP TABLE IF EXISTS " + table + "; " + create + ")", Doing());
  }
  insert += ")";
  if (sqlite3_prepare_v2(database_.db_, insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
    database_.Fail(Doing());
  }
}

void SqliteWriter::Write(bool deleted, std::span<const dbf::FieldValue> values) {
  int column = BindLeading(deleted);
  for (std::size_t i = 0; i < values.size(); ++i) Bind(column++, i, values[i]);
  Step();
}

void SqliteWriter::BeginStored(std::span<const dbf::FieldInfo> fields,
                               std::span<const dbf::Codec> codecs, std::size_t /*recordLength*/) {
  routes_.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) routes_.push_back(RouteOf(fields[i], codecs[i]));
  Begin(fields);
}

bool SqliteWriter::WriteRun(const StoredRun& run, ValueSource& source, std::uint64_t& written) {
  std::uint32_t number = run.firstNumber;
  for (std::size_t at = 0; at < run.records.size(); at += run.recordLength, ++number) {
    const std::span<const std::uint8_t> record = run.records.subspan(at, run.recordLength);
    if (!Chosen(run.deleted, record[0])) continue;
    if (!BindStored(record, number, source)) return false;
    Step();
    ++written;
  }
  return true;
}

// Character and numeric fields that cannot be null are their stored bytes: Render would only
// trim them and decode their code page, which BindStored does itself. Every other field is
// decoded, and its memo, invalid date or date out of range noted, by the source.
SqliteWriter::Route SqliteWriter::RouteOf(const dbf::FieldInfo& field, dbf::Codec codec) {
  if (field.nullable || field.binary) return Route::Decoded;
  switch (codec) {
    case dbf::Codec::Text:
      return Route::Text;
    case dbf::Codec::Number:
      return Route::Number;
    case dbf::Codec::Date:
    case dbf::Codec::Logical:
    case dbf::Codec::MemoDigits:
    case dbf::Codec::MemoLe32:
    case dbf::Codec::IntLe:
    case dbf::Codec::IntBe7:
    case dbf::Codec::DoubleLe:
    case dbf::Codec::DoubleBe7:
    case dbf::Codec::Timestamp7:
    case dbf::Codec::DateTime:
    case dbf::Codec::Currency:
    case dbf::Codec::Varchar:
    case dbf::Codec::NullFlags:
      break;
  }
  return Route::Decoded;
}

int SqliteWriter::BindLeading(bool deleted) {
  int column = 1;
  if (!options_.sourceName.empty()) {
    sqlite3_bind_text(insert_, column++, options_.source.data(),
                      static_cast<int>(options_.source.size()), SQLITE_STATIC);
  }
  if (options_.deletedColumn) sqlite3_bind_int(insert_, column++, deleted ? 1 : 0);
  return column;
}

bool SqliteWriter::BindStored(std::span<const std::uint8_t> record, std::uint32_t number,
                              ValueSource& source) {
  int column = BindLeading(record[0] == '*');
  for (std::size_t i = 0; i < routes_.size(); ++i, ++column) {
    const dbf::FieldInfo& field = fields_[i];
    const std::string_view stored(reinterpret_cast<const char*>(record.data()) + field.offset,
                                  field.width);
    switch (routes_[i]) {
      case Route::Text:
        BindText(column, i, Trimmed(stored, options_.trim));
        break;
      case Route::Number:
        if (const std::string_view text = TrimmedNumber(stored); text.empty()) {
          sqlite3_bind_null(insert_, column);
        } else {
          // Bytes above 7Fh in a number are text of the table's page like any other.
          BindNumber(column, i, renderers_[i].Decode(text));
        }
        break;
      case Route::Decoded:
        if (!source.Decode(record, number, i, value_)) return false;
        Bind(column, i, value_);
        break;
    }
  }
  return true;
}

void SqliteWriter::Step() {
  const int stepped = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  if (stepped != SQLITE_DONE) database_.Fail(Doing());
}

// Every value is bound without a copy (SQLITE_STATIC): its bytes are the record's, the
// memo's or its column renderer's, all valid until the record's row is stepped.
void SqliteWriter::Bind(int column, std::size_t index, const dbf::FieldValue& value) {
  if (BindDecoded(column, value)) return;
  const Rendered shown = renderers_[index].Render(fields_[index], value);
  switch (shown.shape) {
    case Shape::Null:
      sqlite3_bind_null(insert_, column);
      return;
    case Shape::Number:
      BindNumber(column, index, shown.text);
      return;
    case Shape::Binary:
      sqlite3_bind_blob(insert_, column, shown.text.data(), static_cast<int>(shown.text.size()),
                        SQLITE_STATIC);
      return;
    case Shape::Boolean:
    case Shape::Text:
      break;
  }
  BindUtf8(insert_, column, shown.text);
}

void SqliteWriter::BindText(int column, std::size_t index, std::string_view bytes) {
  BindUtf8(insert_, column, renderers_[index].Decode(bytes));
}

bool SqliteWriter::BindDecoded(int column, const dbf::FieldValue& value) {
  using dbf::ValueKind;
  switch (value.kind) {
    case ValueKind::Integer:
      sqlite3_bind_int64(insert_, column, value.integer);
      return true;
    case ValueKind::Double:
      // Not finite: NULL, as in the other formats (Render says so).
      if (!std::isfinite(value.real)) return false;
      sqlite3_bind_double(insert_, column, value.real);
      return true;
    case ValueKind::Currency:
      sqlite3_bind_double(insert_, column, static_cast<double>(value.integer) / 10000.0);
      return true;
    case ValueKind::Logical:
      if (value.logical == dbf::Logical::Unknown) return false;
      sqlite3_bind_int(insert_, column, value.logical == dbf::Logical::True ? 1 : 0);
      return true;
    case ValueKind::Null:
    case ValueKind::Empty:
    case ValueKind::Text:
    case ValueKind::Number:
    case ValueKind::Date:
    case ValueKind::DateTime:
    case ValueKind::Memo:
      return false;  // by the rules of every format
  }
  return false;
}

void SqliteWriter::BindNumber(int column, std::size_t index, std::string_view text) {
  const std::string_view number = WithoutPlus(text);
  const char* end = number.data() + number.size();
  const auto whole = [end](std::from_chars_result read) {
    return read.ptr == end && read.ec == std::errc{};
  };
  std::int64_t integer = 0;
  double real = 0;
  if (index < exactText_.size() && exactText_[index]) {
    sqlite3_bind_text(insert_, column, number.data(), static_cast<int>(number.size()),
                      SQLITE_STATIC);
  } else if (integerColumn_[index] && whole(std::from_chars(number.data(), end, integer))) {
    sqlite3_bind_int64(insert_, column, integer);
  } else if (whole(std::from_chars(number.data(), end, real)) && std::isfinite(real)) {
    sqlite3_bind_double(insert_, column, real);
  } else {
    // Not a finite number ("*****", "NaN", "1e999"): the stored text, which the column
    // takes as SQLite reads it (so "1e999" as Inf, not the 0 from_chars leaves).
    sqlite3_bind_text(insert_, column, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
}

void SqliteWriter::Finish() {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  // `open_` is cleared only after the commit succeeds; until then the destructor rolls back.
  // `tableCommitted_` then lets Close keep a new database.
  database_.Execute("COMMIT", Doing());
  open_ = false;
  database_.tableCommitted_ = true;
}

}  // namespace korvelin::exporter

/*
 * Writes hand-made records through SqliteWriter into databases in temporary directories, closes
 * them, and reads the files back over a separate read-only connection of the sqlite3 library, so
 * that what is compared is the stored result and not the writer's state. A SqliteDatabase holds
 * the file across several tables, and a SqliteWriter fills one table between Begin or BeginStored
 * and Finish. A writer destroyed before Finish rolls its table back, and a new database takes its
 * name when Close is called. The tests therefore end the writer's scope or call Finish before
 * Close, and query after Close. Besides types and values they check what remains on disk after a
 * failure.
 */
#include "export/sqlite_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "dbf/field_decode.h"
#include "export/output_file.h"
#include "export/sample_records.h"
#include "support/fault_host_io.h"
#include "support/temp_dir.h"

namespace korvelin::exporter {
namespace {

// Writes the sample as SQL table `table`; with `failAfter`, the input fails after that many
// records, as a table cut short would.
void WriteSample(SqliteDatabase& database, const std::string& table, const WriterOptions& options,
                 int failAfter = -1) {
  testing::SampleRecords sample;
  SqliteWriter writer(database, table, options);
  writer.Begin(sample.fields);
  for (std::size_t i = 0; i < sample.records.size(); ++i) {
    // The default of -1 equals no index, so the input then runs to its end. With 0 the return
    // comes after Begin but before the first record, with 1 after one record.
    if (static_cast<int>(i) == failAfter) return;  // abandoned: the writer rolls back
    writer.Write(sample.deleted[i], sample.records[i]);
  }
  writer.Finish();
}

// The rows of a query, columns joined with '|'.
std::string Query(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // Opened read-only, SQLite does not create a missing file, so a database that was never put in
  // place fails here instead of reading as an empty one.
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string rows;
  auto collect = [](void* out, int n, char** values, char**) {
    auto& text = *static_cast<std::string*>(out);
    // NULL and empty text both come out as nothing between the bars. Queries that must tell them
    // apart ask for typeof() or quote().
    for (int i = 0; i < n; ++i) text += std::string(i ? "|" : "") + (values[i] ? values[i] : "");
    text += '\n';
    return 0;
  };
  char* error = nullptr;
  // The message takes the place of rows already collected, so a failing query shows its reason in
  // the comparison that called it. SQLite allocates the message, hence sqlite3_free.
  if (sqlite3_exec(db, sql.c_str(), collect, &rows, &error) != SQLITE_OK) {
    rows = std::string("error: ") + error;
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return rows;
}

// Options for a table with the extra leading _deleted column and with text decoded, which turns
// the sample's byte 9A into the UTF-8 bytes C3 9C.
WriterOptions WithDeleted() {
  WriterOptions options;
  options.deletedColumn = true;
  options.decode = testing::DecodeSample;
  return options;
}

TEST(SqliteWriter, ColumnsAreTypedAndValuesBoundAsTheirTypes) {
  ::korvelin::testing::TempDir dir;
  const auto path = dir / "out.sqlite";
  {
    SqliteDatabase database(host::SystemHostIo(), path.string());
    // The quote in the table's name must be doubled inside a quoted identifier, or the statements
    // that create and fill the table would break. The query below spells it "sa""les" for the same
    // reason.
    WriteSample(database, "sa\"les", WithDeleted());
    // Before Close a new database is not under its name.
    EXPECT_FALSE(std::filesystem::exists(path));
    database.Close();
  }
  // The declared type follows the decimals for numeric fields: AMOUNT with 2 is REAL, QTY with 0
  // is INTEGER.
  EXPECT_EQ(Query(path,
                  "SELECT group_concat(name || ' ' || type, ', ') FROM "
                  "pragma_table_info('sa\"les')"),
            "_deleted INTEGER, NAME TEXT, AMOUNT REAL, QTY INTEGER, COUNT INTEGER, RATE REAL, "
            "PRICE REAL, BIRTH TEXT, STAMP TEXT, PAID INTEGER, NOTES TEXT, PICTURE BLOB\n");
  // Joining anything to NULL with || gives NULL, so ifnull keeps the type's name visible for null
  // values. NOTES and PICTURE go through hex because they hold control and zero bytes, at which a
  // C string would end or be hard to read.
  const std::string typed =
      "SELECT typeof(_deleted)||':'||ifnull(_deleted,''), typeof(NAME)||':'||ifnull(NAME,''), "
      "typeof(AMOUNT)||':'||ifnull(AMOUNT,''),"
      " typeof(QTY)||':'||ifnull(QTY,''), typeof(COUNT)||':'||ifnull(COUNT,''), "
      "typeof(RATE)||':'||ifnull(RATE,''),"
      " typeof(PRICE)||':'||ifnull(PRICE,''), typeof(BIRTH)||':'||ifnull(BIRTH,''), "
      "typeof(STAMP)||':'||ifnull(STAMP,''),"
      " typeof(PAID)||':'||ifnull(PAID,''), typeof(NOTES)||':'||ifnull(hex(NOTES),''), "
      "typeof(PICTURE)||':'||ifnull(hex(PICTURE),'')"
      " FROM \"sa\"\"les\"";
  // QTY is stored as "-.5" in an INTEGER column and stays real, as SQLite's integer affinity
  // converts only what loses nothing. PRICE is -123456 ten-thousandths, so -12.3456, and STAMP's
  // 47109007 milliseconds are 13:05:09.007. NAME loses its trailing blanks but keeps the leading
  // ones. In the blank record the text and memo columns are empty text, while blank numbers,
  // dates, the unknown logical and the empty picture are NULL.
  EXPECT_EQ(Query(path, typed),
            "integer:0|text:  Say \"hi\",\tA\\B|real:1250.0|real:-0.5|integer:-2147483648|"
            "real:0.1|real:-12.3456|text:1999-12-31|text:2024-02-29T13:05:09.007|integer:1|"
            "text:6C696E65206F6E650D0A4AC39C5247454E01|blob:00FF10\n"
            "integer:1|text:|null:|null:|null:|null:|null:|null:|null:|null:|text:|null:\n");
}

TEST(SqliteWriter, TablesAreReplacedWholeOrNotAtAllAndOthersLeftAlone) {
  ::korvelin::testing::TempDir dir;
  const auto path = dir / "db.sqlite";
  {
    SqliteDatabase database(host::SystemHostIo(), path.string());
    WriteSample(database, "keep", WithDeleted());
    WriteSample(database, "target", WithDeleted());
    database.Close();
  }
  {
    SqliteDatabase database(host::SystemHostIo(), path.string());
    WriteSample(database, "target", WriterOptions{}, 1);  // fails part-way: nothing changes
    database.Close();
  }
  // Two rows, one of them deleted, are the earlier table's. Had the abandoned one replaced it,
  // there would be no _deleted column to sum.
  EXPECT_EQ(Query(path, "SELECT count(*), sum(_deleted) FROM target"), "2|1\n");
  {
    SqliteDatabase database(host::SystemHostIo(), path.string());
    WriteSample(database, "target", WriterOptions{});  // replaced, without _deleted now
    database.Close();
  }
  EXPECT_EQ(Query(path, "SELECT count(*) FROM pragma_table_info('target') WHERE name='_deleted'"),
            "0\n");
  // Both tables have two rows: the default options leave out the _deleted column, not the deleted
  // record, which Write stores like the other.
  EXPECT_EQ(Query(path, "SELECT (SELECT count(*) FROM keep), (SELECT count(*) FROM target)"),
            "2|2\n");
  // The database a query tool sees, through the sqlite3 shell.
  if (std::system("command -v sqlite3 >/dev/null") == 0) {
    // The condition picks the first record alone: its QTY is -0.5, and the blank record's NULL
    // compares as neither true nor false. Single quotes keep the shell from touching the backslash
    // and the double quotes.
    const std::string command =
        "test \"$(sqlite3 " + path.string() +
        " 'SELECT NAME FROM target WHERE QTY < 0')\" = '  Say \"hi\",\tA\\B'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

TEST(SqliteWriter, NoDatabaseIsLeftWhenNoTableWentIn) {
  ::korvelin::testing::TempDir dir;
  {
    SqliteDatabase database(host::SystemHostIo(), (dir / "new.sqlite").string());
    // Begin has run by the time this input fails, so the case covers a table that was started and
    // rolled back, not one never begun.
    WriteSample(database, "t", WriterOptions{}, 0);
    database.Close();
  }
  // Counting directory entries also catches a leftover working file or journal, whatever its name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
  // A file that is no database is refused and left as it was.
  const auto text = dir.MakeFile("notes.sqlite", "not a database, just some words in a file");
  EXPECT_THROW(SqliteDatabase(host::SystemHostIo(), text.string()), OutputError);
  EXPECT_EQ(dir.ReadFile("notes.sqlite"), "not a database, just some words in a file");
  dir.SetMode("notes.sqlite", 0444);
  EXPECT_THROW(SqliteDatabase(host::SystemHostIo(), text.string()), OutputError);
}

TEST(SqliteWriter, AFailedRenameOfANewDatabaseLeavesNothing) {
  ::korvelin::testing::TempDir dir;
  ::korvelin::testing::FaultHostIo io;
  // The first rename fails with EIO. As a new database gets its name by a rename in Close, the
  // tables are complete by then and the failure must still surface as an OutputError, with the
  // working file removed.
  io.only = {::korvelin::testing::FaultHostIo::Call::Rename};
  io.failAt = 1;
  io.error = EIO;
  SqliteDatabase database(io, (dir / "new.sqlite").string());
  WriteSample(database, "t", WriterOptions{});
  EXPECT_THROW(database.Close(), OutputError);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

// Whether a rollback journal stands beside any file of `dir`.
bool JournalIn(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // SQLite names the rollback journal after the database file plus this suffix, so the check
    // holds while a new database still has its working name. The files of WAL mode end in -wal and
    // -shm and do not count.
    if (entry.path().string().ends_with("-journal")) return true;
  }
  return false;
}

// A new database is built without a journal on disk, yet a table that fails is rolled back
// whole, and the database that takes the name is an ordinary one.
TEST(SqliteWriter, ANewDatabaseIsBuiltWithoutAJournalAndEndsAnOrdinaryOne) {
  ::korvelin::testing::TempDir dir;
  const auto path = dir / "new.sqlite";
  {
    SqliteDatabase database(host::SystemHostIo(), path.string());
    WriteSample(database, "first", WithDeleted());
    {
      testing::SampleRecords sample;
      const WriterOptions options;
      SqliteWriter writer(database, "second", options);
      writer.Begin(sample.fields);
      writer.Write(false, sample.records[0]);
      // Checked while the table's transaction is open, since in SQLite's default mode the journal
      // file is deleted at the commit and would not be seen later.
      EXPECT_FALSE(JournalIn(dir.Path()));
    }  // abandoned: rolled back
    database.Close();
  }
  // WAL is the mode a database file records for itself, so a fresh connection reporting "delete"
  // shows that the file was not left in it.
  EXPECT_EQ(Query(path, "PRAGMA journal_mode"), "delete\n");
  EXPECT_EQ(Query(path, "PRAGMA integrity_check"), "ok\n");
  // Neither the abandoned table nor any index or helper object remains in the schema.
  EXPECT_EQ(Query(path, "SELECT group_concat(name) FROM sqlite_master"), "first\n");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM first"), "2\n");
}

// An existing database is written with the library's journal, in the mode it has.
TEST(SqliteWriter, AnExistingDatabaseKeepsItsJournal) {
  ::korvelin::testing::TempDir dir;
  const auto path = dir / "old.sqlite";
  const auto wal = dir / "wal.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(wal.c_str(), &db), SQLITE_OK);
  // WAL mode is kept in the file and outlasts this connection, so the writer meets it on opening.
  // The table makes sure the file has content.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE kept(x)", 0, 0, 0), SQLITE_OK);
  sqlite3_close(db);
  {
    // The first of the two databases is made by the writer itself and already holds a table t of
    // two rows, so the loop below replaces it. In the WAL database t is new.
    SqliteDatabase database(host::SystemHostIo(), path.string());
    WriteSample(database, "t", WriterOptions{});
    database.Close();
  }
  for (const auto& existing : {path, wal}) {
    SqliteDatabase database(host::SystemHostIo(), existing.string());
    testing::SampleRecords sample;
    const WriterOptions options;
    SqliteWriter writer(database, "t", options);
    writer.Begin(sample.fields);
    writer.Write(false, sample.records[0]);
    // The table it replaces is in the journal until the commit.
    EXPECT_EQ(JournalIn(dir.Path()), existing == path) << existing;
    writer.Finish();
    database.Close();
    EXPECT_EQ(Query(existing, "PRAGMA journal_mode"), existing == path ? "delete\n" : "wal\n");
    EXPECT_EQ(Query(existing, "SELECT count(*) FROM t"), "1\n");
  }
  EXPECT_FALSE(JournalIn(dir.Path()));
}

// Reads fields as the reader does, for WriteRun.
class StoredValues final : public ValueSource {
 public:
  // Keeps a view of the fields, not a copy, so the vector passed in must outlive this object.
  explicit StoredValues(std::span<const dbf::FieldInfo> fields) : fields_(fields) {}
  bool Decode(std::span<const std::uint8_t> record, std::uint32_t, std::size_t column,
              dbf::FieldValue& value) override {
    const dbf::FieldInfo& field = fields_[column];
    // Two codecs are enough because the fields given to this source are of type C or N.
    value = dbf::DecodeField(field, field.type == 'C' ? dbf::Codec::Text : dbf::Codec::Number,
                             record, {});
    return true;
  }

 private:
  std::span<const dbf::FieldInfo> fields_;
};

// Character and numeric fields bound from the stored bytes hold what their decoded values do:
// every trim, blanks and NULs around numbers, a sign, bytes of the code page.
TEST(SqliteWriter, StoredRecordsHoldWhatTheirDecodedValuesDo) {
  std::vector<dbf::FieldInfo> fields(3);
  // Offsets start at 1 because byte 0 of a record is the deletion flag. The widths then add up to
  // the record length: 1 + 6 + 6 + 8 = 21.
  fields[0] = {.name = "NAME", .type = 'C', .offset = 1, .width = 6};
  fields[1] = {.name = "QTY", .type = 'N', .offset = 7, .width = 6};
  fields[2] = {.name = "AMT", .type = 'N', .offset = 13, .width = 8, .decimals = 2};
  const std::vector<dbf::Codec> codecs = {dbf::Codec::Text, dbf::Codec::Number, dbf::Codec::Number};
  std::vector<std::uint8_t> bytes;
  const auto record = [&bytes](std::string_view flag, std::string_view name, std::string_view qty,
                               std::string_view amount) {
    // The records lie end to end, so one literal of the wrong length would shift the fields of
    // those after it.
    ASSERT_EQ(flag.size() + name.size() + qty.size() + amount.size(), 21u);
    for (std::string_view part : {flag, name, qty, amount})
      bytes.insert(bytes.end(), part.begin(), part.end());
  };
  using namespace std::string_view_literals;
  record(" ", "\x9aLLER ", "    +3", "   12.50");
  record("*", "DELETE", "    -1", "  -0.005");
  // The sv suffix keeps the NUL bytes: a plain literal turned into a string_view would end at the
  // first one and be too short.
  record(" ", " A B  ", "12\0\0\0\0"sv, " 1e999  ");
  record(" ", "      ", "\0\0\0\0\0\0"sv, "        ");
  record(" ", "\x9a     ", " *****", "0.123456");
  record(" ", " 1 2 3", "   -.5", "   12\x9a.0");
  const std::span<const std::uint8_t> stored(bytes);
  for (const Trim trim : {Trim::Right, Trim::None, Trim::Both}) {
    ::korvelin::testing::TempDir dir;
    const auto path = dir / "out.sqlite";
    WriterOptions options = WithDeleted();
    options.trim = trim;
    SqliteDatabase database(host::SystemHostIo(), path.string());
    StoredValues source(fields);
    {
      SqliteWriter writer(database, "stored", options);
      writer.BeginStored(fields, codecs, 21);
      std::uint64_t written = 0;
      ASSERT_TRUE(writer.WriteRun({stored, 21, 1, Deleted::Keep}, source, written));
      EXPECT_EQ(written, 6u);
      writer.Finish();
    }
    {
      SqliteWriter writer(database, "live", options);
      writer.BeginStored(fields, codecs, 21);
      std::uint64_t written = 0;
      // Deleted::Skip passes over the record flagged '*', so five of the six are counted and their
      // _deleted values sum to 0.
      ASSERT_TRUE(writer.WriteRun({stored, 21, 1, Deleted::Skip}, source, written));
      EXPECT_EQ(written, 5u);
      writer.Finish();
    }
    SqliteWriter writer(database, "decoded", options);
    writer.Begin(fields);
    std::vector<dbf::FieldValue> values(3);
    for (std::size_t at = 0; at < stored.size(); at += 21) {
      // The record number is given as 0 since this source ignores it.
      for (std::size_t k = 0; k < 3; ++k) source.Decode(stored.subspan(at, 21), 0, k, values[k]);
      writer.Write(stored[at] == '*', values);
    }
    writer.Finish();
    database.Close();
    const auto rows = [&path](const std::string& table) {
      // quote() renders NULL, text and numbers differently, so a value bound as the wrong type
      // shows even where its characters agree. Ordering by rowid compares the records in the order
      // written.
      return Query(path, "SELECT quote(_deleted), quote(NAME), quote(QTY), quote(AMT) FROM " +
                             table + " ORDER BY rowid");
    };
    EXPECT_EQ(rows("stored"), rows("decoded"));
    EXPECT_EQ(Query(path, "SELECT count(*), sum(_deleted) FROM live"), "5|0\n");
    // The stored name fills five of its six bytes, and the last blank survives only when nothing
    // is trimmed.
    EXPECT_EQ(Query(path, "SELECT NAME FROM stored WHERE rowid = 1"),
              trim == Trim::None ? "\xc3\x9cLLER \n" : "\xc3\x9cLLER\n");
  }
}

// The values of one field X of `type` written as table t of a new database at `path`.
void WriteColumn(const std::filesystem::path& path, char type, std::uint8_t decimals,
                 const std::vector<dbf::FieldValue>& values) {
  dbf::FieldInfo field;
  field.name = "X";
  field.type = type;
  field.width = 8;
  field.decimals = decimals;
  field.binary = type == 'B';
  const std::vector<dbf::FieldInfo> fields = {field};
  const WriterOptions options;
  SqliteDatabase database(host::SystemHostIo(), path.string());
  SqliteWriter writer(database, "t", options);
  writer.Begin(fields);
  // With a single field, each value forms a whole record, passed as a span of one.
  for (const dbf::FieldValue& v : values) writer.Write(false, std::span(&v, 1));
  writer.Finish();
  database.Close();
}

// A stored number text is never lost: "NaN" and "inf" stay text (not NULL), a value beyond
// the double's range reads as SQLite reads it (not 0), numbers that read exactly are numbers.
TEST(SqliteWriter, NumberTextsThatReadAsNoFiniteNumberStayText) {
  ::korvelin::testing::TempDir dir;
  std::vector<dbf::FieldValue> values;
  for (const char* text :
       {"     NaN", "    -inf", "   1e999", "  1e-999", "   -12.5", "   *****"}) {
    // The reference is good only until the next emplace_back, which may move the elements, so each
    // value is filled in before the loop goes on.
    dbf::FieldValue& v = values.emplace_back();
    v.kind = dbf::ValueKind::Number;
    v.raw = v.bytes = text;
  }
  WriteColumn(dir / "out.sqlite", 'N', 2, values);
  // 1e999 overflows to Inf and 1e-999 underflows to 0.0, both still real. The texts that are no
  // numbers keep their characters without the leading blanks.
  EXPECT_EQ(Query(dir / "out.sqlite", "SELECT typeof(X) || ':' || X FROM t ORDER BY rowid"),
            "text:NaN\ntext:-inf\nreal:Inf\nreal:0.0\nreal:-12.5\ntext:*****\n");
}

// A double that is not finite (VFP B, dBASE 7 O) is NULL, as it is null in the other formats.
TEST(SqliteWriter, DoublesThatAreNotFiniteAreNull) {
  ::korvelin::testing::TempDir dir;
  std::vector<dbf::FieldValue> values;
  // SQLite turns a bound NaN into NULL by itself but stores infinities as reals, so both signs of
  // infinity are tried too. The finite -0.5 shows that ordinary values still pass.
  for (const double real : {-HUGE_VAL, HUGE_VAL, std::nan(""), -0.5}) {
    dbf::FieldValue& v = values.emplace_back();
    v.kind = dbf::ValueKind::Double;
    v.real = real;
  }
  WriteColumn(dir / "out.sqlite", 'B', 0, values);
  EXPECT_EQ(
      Query(dir / "out.sqlite", "SELECT typeof(X) || ':' || ifnull(X, '') FROM t ORDER BY rowid"),
      "null:\nnull:\nnull:\nreal:-0.5\n");
}

}  // namespace
}  // namespace korvelin::exporter

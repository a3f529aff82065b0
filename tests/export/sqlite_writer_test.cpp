#include "export/sqlite_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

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
    if (static_cast<int>(i) == failAfter) return;  // abandoned: the writer rolls back
    writer.Write(sample.deleted[i], sample.records[i]);
  }
  writer.Finish();
}

// The rows of a query, columns joined with '|'.
std::string Query(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string rows;
  auto collect = [](void* out, int n, char** values, char**) {
    auto& text = *static_cast<std::string*>(out);
    for (int i = 0; i < n; ++i) text += std::string(i ? "|" : "") + (values[i] ? values[i] : "");
    text += '\n';
    return 0;
  };
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), collect, &rows, &error) != SQLITE_OK) {
    rows = std::string("error: ") + error;
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return rows;
}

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
    WriteSample(database, "sa\"les", WithDeleted());
    // Before Close a new database is not under its name.
    EXPECT_FALSE(std::filesystem::exists(path));
    database.Close();
  }
  EXPECT_EQ(Query(path,
                  "SELECT group_concat(name || ' ' || type, ', ') FROM "
                  "pragma_table_info('sa\"les')"),
            "_deleted INTEGER, NAME TEXT, AMOUNT REAL, QTY INTEGER, COUNT INTEGER, RATE REAL, "
            "PRICE REAL, BIRTH TEXT, STAMP TEXT, PAID INTEGER, NOTES TEXT, PICTURE BLOB\n");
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
  EXPECT_EQ(Query(path, "SELECT count(*), sum(_deleted) FROM target"), "2|1\n");
  {
    SqliteDatabase database(host::SystemHostIo(), path.string());
    WriteSample(database, "target", WriterOptions{});  // replaced, without _deleted now
    database.Close();
  }
  EXPECT_EQ(Query(path, "SELECT count(*) FROM pragma_table_info('target') WHERE name='_deleted'"),
            "0\n");
  EXPECT_EQ(Query(path, "SELECT (SELECT count(*) FROM keep), (SELECT count(*) FROM target)"),
            "2|2\n");
  // The database a query tool sees, through the sqlite3 shell.
  if (std::system("command -v sqlite3 >/dev/null") == 0) {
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
    WriteSample(database, "t", WriterOptions{}, 0);
    database.Close();
  }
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
  io.only = {::korvelin::testing::FaultHostIo::Call::Rename};
  io.failAt = 1;
  io.error = EIO;
  SqliteDatabase database(io, (dir / "new.sqlite").string());
  WriteSample(database, "t", WriterOptions{});
  EXPECT_THROW(database.Close(), OutputError);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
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
    dbf::FieldValue& v = values.emplace_back();
    v.kind = dbf::ValueKind::Number;
    v.raw = v.bytes = text;
  }
  WriteColumn(dir / "out.sqlite", 'N', 2, values);
  EXPECT_EQ(Query(dir / "out.sqlite", "SELECT typeof(X) || ':' || X FROM t ORDER BY rowid"),
            "text:NaN\ntext:-inf\nreal:Inf\nreal:0.0\nreal:-12.5\ntext:*****\n");
}

// A double that is not finite (VFP B, dBASE 7 O) is NULL, as it is null in the other formats.
TEST(SqliteWriter, DoublesThatAreNotFiniteAreNull) {
  ::korvelin::testing::TempDir dir;
  std::vector<dbf::FieldValue> values;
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

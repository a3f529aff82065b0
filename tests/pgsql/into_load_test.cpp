// Many tables into one SQL table (--into) on a real server: straight in and by a script,
// each record's table in a column of its own, a table unlike the first and one that fails
// part-way left out, the others in.
#include <gtest/gtest.h>

#include "pgsql/pg_support.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::testing {
namespace {

namespace fs = std::filesystem;

DbfBuilder Shaped(std::uint8_t nameWidth = 8) {
  return DbfBuilder().AddField("NAME", 'C', nameWidth).AddField("QTY", 'N', 4);
}

TEST(PgsqlInto, TablesAppendedToOneSqlTableAndFailuresLeftOut) {
  TempDir dir;
  Shaped().AddRecord({"ann", "1"}).AddRecord({"bob", "2"}).WriteTo(dir / "a.dbf");
  Shaped(9).AddRecord({"odd", "9"}).WriteTo(dir / "b.dbf");
  DbfBuilder cut = Shaped();
  for (int r = 0; r < 50; ++r) cut.AddRecord({"cut", "5"});
  cut.CutBy(3).WriteTo(dir / "c.dbf");
  Shaped().AddRecord({"dee", "4"}).WriteTo(dir / "d.dbf");
  std::vector<std::string> tables;
  for (const char* name : {"a.dbf", "b.dbf", "c.dbf", "d.dbf"}) {
    tables.push_back((dir / name).string());
  }
  const std::string db = FreshDatabase("into_load");
  Session session(db);
  const std::vector<Row> expected = {
      {tables[0], "ann", "1"}, {tables[0], "bob", "2"}, {tables[3], "dee", "4"}};
  std::vector<std::string> direct = {"convert",         "-o", db, "--into", "stock",
                                     "--source-column", "src"};
  direct.insert(direct.end(), tables.begin(), tables.end());
  const Ran loaded = Shell(Korvelin(direct));
  EXPECT_EQ(loaded.status, 1) << loaded.errors;
  EXPECT_NE(loaded.errors.find("field 1 is NAME C(9), not NAME C(8)"), std::string::npos)
      << loaded.errors;
  EXPECT_NE(loaded.errors.find("c.dbf: error 213"), std::string::npos) << loaded.errors;
  EXPECT_EQ(session.Query("SELECT src, \"NAME\", \"QTY\"::text FROM stock ORDER BY 2"), expected);
  EXPECT_EQ(session.Query("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE "
                          "attrelid = 'stock'::regclass AND attnum = 1"),
            (std::vector<Row>{{"text"}}));

  // By a script in one file, which psql runs whole.
  const std::string script = (dir / "all.sql").string();
  std::vector<std::string> scripted = {"convert", "-f",   "pgsql",           "-o", script,
                                       "--into",  "made", "--source-column", "src"};
  scripted.insert(scripted.end(), tables.begin(), tables.end());
  const Ran written = Shell(Korvelin(scripted));
  EXPECT_EQ(written.status, 1) << written.errors;
  const Ran ran = Shell("psql -q -X -f " + Quoted(script) + " " + Quoted(db));
  ASSERT_EQ(ran.status, 0) << ran.errors;
  EXPECT_EQ(session.Query("SELECT src, \"NAME\", \"QTY\"::text FROM made ORDER BY 2"), expected);
}

}  // namespace
}  // namespace korvelin::testing

// One output for many tables (--into), and the column naming each record's table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_command.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;
using testing::DbfBuilder;

// Runs the convert command in-process with --into and checks the one output that several tables
// share, as exact text or through the sqlite3 program. Most tests start from the shape built here,
// NAME C(10) and QTY N(5,1); another nameWidth gives a table whose first field no longer matches.
// The fixture writes each table into a temporary directory, and the path it returns serves twice:
// as an argument and as the expected value of the source column. Folders inside that directory
// must be made before anything is written into them.
DbfBuilder Shaped(std::uint8_t nameWidth = 10) {
  return DbfBuilder().AddField("NAME", 'C', nameWidth).AddField("QTY", 'N', 5, 1);
}

struct BatchInto : ::testing::Test {
  // Replaces messages with the text of this run, so a test must look at them before it runs the
  // command again. The code is 0 when all tables went in, 1 when one was left out, 2 when the
  // options were refused.
  int Run(std::vector<std::string> args) {
    std::ostringstream stream;
    const int code = RunConvertCommand(args, stream, false);
    messages = stream.str();
    return code;
  }
  std::string Table(const std::string& name, const DbfBuilder& b) {
    b.WriteTo(dir.Path() / name);
    return (dir.Path() / name).string();
  }
  // Runs sqlite3 through the shell, so it must be on the PATH. The query stands in double quotes
  // there: a double quote of its own must arrive with a backslash before it. The result file lies
  // beside the output directory, not in it, and so stays out of OutputFiles.
  std::string Sql(const fs::path& database, const std::string& query) {
    const std::string command = "sqlite3 -separator '|' '" + database.string() + "' \"" + query +
                                "\" > '" + (dir.Path() / "query.txt").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << query;
    return dir.ReadFile("query.txt");
  }
  // The files of the output directory, which holds no temporary file when a run is over.
  std::vector<std::string> OutputFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path() / "out")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir;
  std::string messages;
};

TEST_F(BatchInto, TextFormatsAppendEveryTableUnderOneHeader) {
  const std::string a =
      Table("a.dbf", Shaped().AddRecord({"ann", "1.5"}).AddRecord({"bob", "2.0"}));
  const std::string b = Table("b.dbf", Shaped().AddRecord({"cy, jr", "3.0"}));
  fs::create_directory(dir.Path() / "out");
  const std::string out = (dir.Path() / "out").string();
  ASSERT_EQ(
      Run({"-q", "-f", "csv", "-o", out, "--into", "all.csv", "--source-column", "src", a, b}), 0)
      << messages;
  EXPECT_EQ(dir.ReadFile("out/all.csv"), "src,NAME,QTY\r\n" + a + ",ann,1.5\r\n" + a +
                                             ",bob,2.0\r\n" + b + ",\"cy, jr\",3.0\r\n");
  ASSERT_EQ(Run({"-q", "-f", "jsonl", "--deleted", "keep", "-o", out, "--into", "all.jsonl",
                 "--source-column", "from", a, b}),
            0)
      << messages;
  EXPECT_EQ(dir.ReadFile("out/all.jsonl"),
            "{\"from\":\"" + a + "\",\"_deleted\":false,\"NAME\":\"ann\",\"QTY\":1.5}\n" +
                "{\"from\":\"" + a + "\",\"_deleted\":false,\"NAME\":\"bob\",\"QTY\":2.0}\n" +
                "{\"from\":\"" + b + "\",\"_deleted\":false,\"NAME\":\"cy, jr\",\"QTY\":3.0}\n");
  // prn: one file, its header line once.
  ASSERT_EQ(Run({"-q", "--header", "-o", out, "--into", "all.prn", a, b}), 0) << messages;
  // No -f is given, so the format is prn. A line has 18 characters: one in front, 10 for NAME, a
  // space, 5 for QTY, a space. QTY stands at the left in the header and at the right in the
  // records, so 1.5 has two blanks of its own column before it.
  EXPECT_EQ(
      dir.ReadFile("out/all.prn"),
      " NAME       QTY   \r\n ann          1.5 \r\n bob          2.0 \r\n cy, jr       3.0 \r\n");
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"all.csv", "all.jsonl", "all.prn"}));
}

TEST_F(BatchInto, SameBytesForEveryJobCount) {
  fs::create_directory(dir.Path() / "in");
  // Table i holds i + 1 records: one in t00, twelve in t11, 78 in all. The zero in front makes the
  // names sort as the numbers do; t2 would come after t10.
  for (int i = 0; i < 12; ++i) {
    DbfBuilder b = Shaped();
    for (int r = 0; r <= i; ++r) b.AddRecord({"t" + std::to_string(i), std::to_string(r)});
    Table("in/t" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dbf", b);
  }
  Table("in/u_odd.dbf", Shaped(12).AddRecord({"odd", "1.0"}));
  fs::create_directory(dir.Path() / "out");
  const std::string in = (dir.Path() / "in").string();
  const std::string out = (dir.Path() / "out").string();
  for (const std::string format : {"csv", "tsv", "jsonl", "sqlite"}) {
    std::string first;
    std::string firstMessages;
    for (const std::string jobs : {"1", "4"}) {
      const std::string name = format == "sqlite" ? "all" : "all." + format;
      // Without this, a run that wrote nothing could pass on the file of the run before. Removing
      // a file that is not there is no error.
      fs::remove(dir.Path() / "out" / (format == "sqlite" ? "all.sqlite" : name));
      EXPECT_EQ(Run({"-q", "-j", jobs, "-f", format, "-o", out, "--into", name, "--source-column",
                     "src", in}),
                1);
      // ALL is an SQL keyword, so the table's name must be quoted; the backslashes carry the
      // quotes through C++ and then through the shell.
      const std::string text = format == "sqlite"
                                   ? Sql(dir.Path() / "out/all.sqlite", "SELECT * FROM \\\"all\\\"")
                                   : dir.ReadFile("out/" + name);
      // One job goes first and gives the text to compare with. It is itself checked for the last
      // table and for no trace of the odd one, so that two equally wrong runs do not pass as
      // equal.
      if (jobs == "1") {
        first = text;
        firstMessages = messages;
        EXPECT_NE(text.find("t11"), std::string::npos) << format;
        EXPECT_EQ(text.find("odd"), std::string::npos) << format;
      } else {
        EXPECT_EQ(text, first) << format;
        EXPECT_EQ(messages, firstMessages) << format;
      }
    }
  }
}

// The first difference from the first table is named, and nothing of that table is written.
TEST_F(BatchInto, TablesWhoseFieldsDifferAreNamedAndLeftOut) {
  struct Case {
    DbfBuilder table;
    std::string difference;
  };
  // Fields count from 1 and are compared by name, type, width and decimals. When the counts
  // differ, the message gives both and then the first field that is extra or missing.
  const std::vector<Case> cases = {
      {Shaped(12), "field 1 is NAME C(12), not NAME C(10)"},
      {DbfBuilder().AddField("NAME", 'C', 10).AddField("QTY", 'N', 5, 2),
       "field 2 is QTY N(5,2), not QTY N(5,1)"},
      {DbfBuilder().AddField("NAME", 'C', 10).AddField("COUNT", 'N', 5, 1),
       "field 2 is COUNT N(5,1), not QTY N(5,1)"},
      {DbfBuilder().AddField("NAME", 'C', 10).AddField("QTY", 'C', 5),
       "field 2 is QTY C(5), not QTY N(5,1)"},
      {Shaped().AddField("MORE", 'L', 1), "it has 3 fields, not 2: field 3 MORE L(1) is one more"},
      {DbfBuilder().AddField("NAME", 'C', 10),
       "it has 1 fields, not 2: field 2 QTY N(5,1) is "
       "missing"},
  };
  const std::string a = Table("a.dbf", Shaped().AddRecord({"ann", "1.0"}));
  const std::string c = Table("c.dbf", Shaped().AddRecord({"cy", "3.0"}));
  fs::create_directory(dir.Path() / "out");
  const std::string out = (dir.Path() / "out").string();
  for (const Case& test : cases) {
    DbfBuilder odd = test.table;
    odd.AddRecord({"bad", "9.0"});
    const std::string b = Table("b.dbf", odd);
    EXPECT_EQ(Run({"-q", "-f", "csv", "-o", out, "--into", "all.csv", a, b, c}), 1);
    EXPECT_NE(messages.find("b.dbf: error 211"), std::string::npos) << messages;
    EXPECT_NE(messages.find("its fields differ from those of " + a + ": " + test.difference),
              std::string::npos)
        << messages;
    // The same two rows after each case: a run replaces the earlier all.csv and does not add to
    // it.
    EXPECT_EQ(dir.ReadFile("out/all.csv"), "NAME,QTY\r\nann,1.0\r\ncy,3.0\r\n");
  }
  // After --fields, only the fields chosen are compared.
  const std::string b = Table("b.dbf", Shaped(12).AddRecord({"bee", "2.0"}));
  // The NAME of width 12 that failed as the first case is now left out by --fields, so b joins and
  // the code is 0.
  EXPECT_EQ(Run({"-q", "-f", "csv", "--fields", "QTY", "-o", out, "--into", "all.csv", a, b, c}), 0)
      << messages;
  EXPECT_EQ(dir.ReadFile("out/all.csv"), "QTY\r\n1.0\r\n2.0\r\n3.0\r\n");
}

// A table that fails part-way leaves nothing in the output; the tables before and after it
// are in it.
TEST_F(BatchInto, ATableThatFailsPartWayIsTakenBackOut) {
  // Large enough that its text is written out of the buffer before the damage is found.
  DbfBuilder big = Shaped();
  // A record takes 16 bytes (deletion flag 1, NAME 10, QTY 5), about 1.28 MB in all. The 5 bytes
  // cut reach only into the last record, so 79,999 good records come before the damage.
  for (int r = 0; r < 80'000; ++r) big.AddRecord({"big" + std::to_string(r), "7"});
  big.CutBy(5);
  const std::string a = Table("a.dbf", Shaped().AddRecord({"ann", "1.0"}));
  const std::string b = Table("b.dbf", big);
  const std::string c = Table("c.dbf", Shaped().AddRecord({"cy", "3.0"}));
  fs::create_directory(dir.Path() / "out");
  const std::string out = (dir.Path() / "out").string();
  EXPECT_EQ(Run({"-q", "-f", "csv", "--bom", "-o", out, "--into", "all.csv", "--source-column",
                 "src", a, b, c}),
            1);
  EXPECT_NE(messages.find("b.dbf: error 213"), std::string::npos) << messages;
  // The byte order mark and the header are there once and survive the removal of b, whose rows
  // would have stood between ann and cy.
  EXPECT_EQ(dir.ReadFile("out/all.csv"),
            "\xEF\xBB\xBFsrc,NAME,QTY\r\n" + a + ",ann,1.0\r\n" + c + ",cy,3.0\r\n");
  // The first table failing: the header comes with the next.
  EXPECT_EQ(Run({"-q", "-f", "csv", "-o", out, "--into", "all.csv", b, a}), 1);
  EXPECT_EQ(dir.ReadFile("out/all.csv"), "NAME,QTY\r\nann,1.0\r\n");
  // In a database, the table's transaction is undone.
  EXPECT_EQ(
      Run({"-q", "-f", "sqlite", "-o", out, "--into", "t", "--source-column", "src", a, b, c}), 1);
  EXPECT_EQ(Sql(dir.Path() / "out/t.sqlite", "SELECT * FROM t"),
            a + "|ann|1.0\n" + c + "|cy|3.0\n");
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"all.csv", "t.sqlite"}));
}

TEST_F(BatchInto, SourceColumnInSqliteAndArchivesAndItsName) {
  const std::string a = Table("a.dbf", Shaped().AddRecord({"ann", "1.0"}));
  const std::string b = Table("b.dbf", Shaped().AddRecord({"bob", "2.0"}));
  const std::string zip = (dir.Path() / "more.zip").string();
  // Needs python3 on the PATH. The member is stored in a folder and with an upper-case extension,
  // so the test also shows that such a member is taken as a table.
  const std::string command =
      "cd '" + dir.Path().string() + "' && python3 -c \"import zipfile; " +
      "z = zipfile.ZipFile('more.zip', 'w'); z.write('b.dbf', 'x/B.DBF'); " + "z.close()\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // For sqlite, -o may name the database file, since --into names only the SQL table in it. For
  // csv, an -o that names a file is a usage error.
  const std::string db = (dir.Path() / "shop.sqlite").string();
  ASSERT_EQ(
      Run({"-q", "-f", "sqlite", "-o", db, "--into", "orders", "--source-column", "src", a, zip}),
      0)
      << messages;
  EXPECT_EQ(Sql(db, "SELECT * FROM orders"), a + "|ann|1.0\n" + zip + ":x/B.DBF|bob|2.0\n");
  EXPECT_EQ(Sql(db, "SELECT type FROM pragma_table_info('orders')"), "TEXT\nTEXT\nREAL\n");
  // A field of the column's name: the column is renamed as the deletion flag's is.
  ASSERT_EQ(Run({"-q", "-f", "csv", "--into", (dir.Path() / "o.csv").string(), "--source-column",
                 "name", a}),
            0)
      << messages;
  // The name given is in lower case and the field is NAME: case does not tell columns apart, and
  // the table's own field keeps its name.
  EXPECT_NE(messages.find("a.dbf: warning: the name name is taken; the source column is name_"),
            std::string::npos)
      << messages;
  EXPECT_EQ(dir.ReadFile("o.csv"), "name_,NAME,QTY\r\n" + a + ",ann,1.0\r\n");
  ASSERT_EQ(Run({"-q", "-f", "jsonl", "--deleted", "keep", "--into",
                 (dir.Path() / "o.jsonl").string(), "--source-column", "_deleted", a}),
            0)
      << messages;
  EXPECT_NE(messages.find("the name _deleted is taken; the source column is _deleted_"),
            std::string::npos);
  EXPECT_EQ(dir.ReadFile("o.jsonl"),
            "{\"_deleted_\":\"" + a + "\",\"_deleted\":false,\"NAME\":\"ann\",\"QTY\":1.0}\n");
}

// The first table makes the SQL table's columns: a number a later table holds that its REAL
// column rounds is warned of; a TEXT column of exact numbers takes the later tables' exactly.
TEST_F(BatchInto, SqliteColumnsAreTheFirstTables) {
  const auto big = [](const std::string& value) {
    return DbfBuilder().AddField("AMOUNT", 'N', 20, 2).AddRecord({value});
  };
  const std::string small = Table("small.dbf", big("1.25"));
  // This value fills the 20 places of the field. It is above 2^53, where doubles lie 2 apart, so a
  // REAL column would hold 12345678901234568.
  const std::string exact = Table("exact.dbf", big("12345678901234567.12"));
  const std::string db = (dir.Path() / "t.sqlite").string();
  ASSERT_EQ(Run({"-q", "-f", "sqlite", "-o", db, "--into", "t", small, exact}), 0) << messages;
  EXPECT_NE(messages.find("exact.dbf: warning: field AMOUNT holds numbers its REAL column (made "
                          "by " +
                          small + ") rounds"),
            std::string::npos)
      << messages;
  EXPECT_EQ(Sql(db, "SELECT typeof(AMOUNT) FROM t"), "real\nreal\n");
  ASSERT_EQ(Run({"-q", "-f", "sqlite", "-o", db, "--into", "t", exact, small}), 0) << messages;
  // Two rows and not four: the second run replaces table t in the database that is already there.
  // 1.25 is now text, because exact came first and made the column.
  EXPECT_EQ(Sql(db, "SELECT AMOUNT, typeof(AMOUNT) FROM t"),
            "12345678901234567.12|text\n1.25|text\n");
}

TEST_F(BatchInto, UsageErrors) {
  const std::string a = Table("a.dbf", Shaped().AddRecord({"ann", "1.0"}));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-f", "xlsx", "--into", "all.xlsx"}, "option --into is not for xlsx"},
      {{"--source-column", "src"}, "option --source-column is for --into"},
      {{"--into", "all.prn", "--source-column", "src"}, "option --source-column is not for prn"},
      {{"-f", "csv", "--into", "all.csv", "-o", "-"}, "option --into writes one file"},
      {{"-f", "csv", "--into", "all.csv", "-o", (dir.Path() / "x.csv").string()},
       "option --into names the file"},
      {{"-f", "sqlite", "--into", "sqlite_t"}, "SQLite keeps names beginning sqlite_"},
      {{"-f", "sqlite", "--into", "t", "--table", "u"}, "leave out --table"},
      {{"-f", "csv", "--into="}, "option --into needs a name"},
  };
  for (const auto& [options, error] : cases) {
    std::vector<std::string> args = options;
    // A good table goes last, so that the options are the only thing to refuse and the code 2 can
    // come from nothing else.
    args.push_back(a);
    EXPECT_EQ(Run(args), 2) << error;
    EXPECT_NE(messages.find(error), std::string::npos) << messages;
  }
}

}  // namespace
}  // namespace korvelin::app

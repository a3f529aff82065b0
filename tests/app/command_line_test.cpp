// The command line's mistakes, answered with what was meant.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_command.h"
#include "app/korvelin_main.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;

// Checks how the command line answers mistakes and damaged input, and that the options of convert
// give exactly the expected text. One test calls DidYouMean on bare argument lists; the others run
// the convert command in-process and compare its exit status, its messages or help text, and the
// output written. Status 2 stands for refused options and 1 for input that could not be converted
// in full. Tests use the one-record table written here or build their own, in a temporary
// directory that must outlive the run.
std::string Table(const fs::path& path) {
  testing::DbfBuilder b;
  b.AddField("NAME", 'C', 5).AddRecord({"ANN"});
  b.WriteTo(path);
  return path.string();
}

TEST(CommandLine, ACommandLeftOutOrMistypedIsNamed) {
  testing::TempDir dir;
  const std::string table = Table(dir / "t.dbf");
  // The answer is compared whole, and an empty one means no suggestion. The first case needs a
  // table that exists, since the answer says it is a file. The name my table.dbf holds a blank, so
  // the suggested command quotes it to keep it one argument in a shell.
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{table},
       "korvelin: " + table + " is a file, not a directory; did you mean: korvelin convert " +
           table},
      {{"conver", table}, "korvelin: no command 'conver'; did you mean: korvelin convert " + table},
      {{"inof", table}, "korvelin: no command 'inof'; did you mean: korvelin info " + table},
      {{"-f", "csv", table},
       "korvelin: -f is an option of korvelin convert; did you mean: korvelin convert -f csv " +
           table},
      {{"-qfcsv", "my table.dbf"},
       "korvelin: -qfcsv is an option of korvelin convert; did you mean: korvelin convert -qfcsv "
       "'my table.dbf'"},
      {{"--format=csv"},
       "korvelin: --format=csv is an option of korvelin convert; did you mean: "
       "korvelin convert --format=csv"},
      {{"elsewhere"}, ""},  // no such directory, and no command's name
      {{"--drives"}, ""},   // an unknown option of the dialogue
  };
  for (const Case& c : cases) EXPECT_EQ(DidYouMean(c.args), c.said) << c.args[0];
}

struct Converted {
  int status;
  std::string messages;
};

Converted Convert(std::vector<std::string> args) {
  std::ostringstream messages;
  const int status = RunConvertCommand(args, messages, false);
  return {status, messages.str()};
}

TEST(CommandLine, ShortOptionsBundleAsGetoptTakesThem) {
  testing::TempDir dir;
  const std::string table = Table(dir / "t.dbf");
  // An option that takes a value ends the bundle: its value is the rest of the word (-qfcsv) or,
  // with nothing left, the next argument (-qf csv, -qo and the path).
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-qfcsv", "-o", (dir / "a.csv").string(), table},
        std::vector<std::string>{"-qf", "csv", "-o", (dir / "a.csv").string(), table},
        std::vector<std::string>{"-fcsv", "-qo", (dir / "a.csv").string(), table}}) {
    fs::remove(dir / "a.csv");
    const Converted c = Convert(args);
    EXPECT_EQ(c.status, 0) << args[0] << ": " << c.messages;
    EXPECT_EQ(dir.ReadFile("a.csv"), "NAME\r\nANN\r\n") << args[0];
  }
  const Converted unknown = Convert({"-qz", table});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.messages.find("unknown option '-qz'"), std::string::npos) << unknown.messages;
}

TEST(CommandLine, WhatIsGivenAsATableIsNamedWhenItIsNone) {
  testing::TempDir dir;
  fs::create_directory(dir / "d.dbf");
  const std::string table = Table(dir / "t.dbf");
  // One field makes a header of 65 bytes: 32 fixed, 32 for the field, 1 to end the list. At 40
  // bytes the field's entry stops after its first 8.
  fs::resize_file(table, 40);  // the header's field list cut off
  // A directory is a folder of tables: one named like a table but holding none says so.
  struct Case {
    std::string path;
    int number;  // the error number in the message; the exit status is 1 for each
    std::string said;
  } cases[] = {
      {(dir / "d.dbf").string(), 2, "holds no table (*.dbf)"},
      {"/dev/null", 5, "/dev/null is a device, not a table"},
      {table, 210, table + " is cut short: its header needs 65 bytes, the file holds 40"},
  };
  for (const Case& c : cases) {
    const Converted converted = Convert({"-f", "csv", "-o", "-", c.path});
    EXPECT_EQ(converted.status, 1) << c.path;
    // The blank after the number keeps error 2 from matching error 210.
    EXPECT_NE(converted.messages.find("error " + std::to_string(c.number) + " "), std::string::npos)
        << converted.messages;
    EXPECT_NE(converted.messages.find(c.said), std::string::npos) << converted.messages;
    EXPECT_EQ(converted.messages.find("[OpenDbf]"), std::string::npos) << converted.messages;
  }
}

TEST(CommandLine, HelpLinesFitEightyColumns) {
  // Text still in the buffer of stdout would otherwise be flushed into the capture. The capture
  // calls begin with :: because testing alone would find the project's own namespace of that name.
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  Convert({"--help"});
  std::istringstream help(::testing::internal::GetCapturedStdout());
  int lines = 0;
  for (std::string line; std::getline(help, line); ++lines) {
    EXPECT_LE(line.size(), 80U) << line;
  }
  // Without this an empty capture would pass, as the loop would have no line to check.
  EXPECT_GT(lines, 20);
}

// --limit counts the records --deleted chooses, in every format; --bom starts csv and tsv.
TEST(CommandLine, LimitAndByteOrderMark) {
  testing::TempDir dir;
  testing::DbfBuilder b;
  b.AddField("NAME", 'C', 3);
  b.AddRecord({"A"}).AddRecord({"B"}, true).AddRecord({"C"}).AddRecord({"D"});
  b.WriteTo(dir / "t.dbf");
  const std::string table = (dir / "t.dbf").string();
  // csv leaves out the deleted B before it counts, so a limit of 2 gives A and C; prn keeps B,
  // marked with *, and gives A and B. A limit of 0 writes no record, and 9 is more than there are.
  // The byte order mark is a literal of its own because the A after it is a hex digit and would be
  // read as part of the last escape.
  struct Case {
    std::vector<std::string> options;
    std::string text;
  } cases[] = {
      {{"-f", "csv", "--limit", "2"}, "NAME\r\nA\r\nC\r\n"},
      {{"-f", "csv", "--limit=2", "--deleted", "only"}, "_deleted,NAME\r\ntrue,B\r\n"},
      {{"--limit", "2"}, " A    \r\n*B    \r\n"},  // prn keeps the deleted ones
      {{"-f", "jsonl", "--limit", "0"}, ""},
      {{"-f", "tsv", "--limit", "9", "--bom", "--no-header"},
       "\xEF\xBB\xBF"
       "A\r\nC\r\nD\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", (dir / "out").string(), table});
    fs::remove(dir / "out");
    const Converted converted = Convert(args);
    EXPECT_EQ(converted.status, 0) << converted.messages;
    EXPECT_EQ(dir.ReadFile("out"), c.text) << args[0] << " " << args[1];
  }
  // Options that do not fit are refused, not ignored: a byte order mark for jsonl, and a limit
  // below 0.
  EXPECT_EQ(Convert({"-f", "jsonl", "--bom", table}).status, 2);
  EXPECT_EQ(Convert({"--limit", "-1", table}).status, 2);
}

// --delimiter: the fields holding it are quoted, a comma is then plain text.
TEST(CommandLine, ADelimiterOtherThanTheComma) {
  testing::TempDir dir;
  testing::DbfBuilder b;
  b.AddField("A", 'C', 3).AddField("N", 'N', 5, 2);
  b.AddRecord({"a;b", "1.50"}).AddRecord({"x,y", "-2.25"});
  b.WriteTo(dir / "t.dbf");
  const std::string out = (dir / "t.csv").string();
  // The word tab stands for the tab character. Quoting follows the delimiter in use: a;b is quoted
  // only when the semicolon divides the fields, and x,y in neither case.
  for (const auto& [delimiter, text] :
       {std::pair<std::string, std::string>{";", "A;N\r\n\"a;b\";1.50\r\nx,y;-2.25\r\n"},
        std::pair<std::string, std::string>{"tab", "A\tN\r\na;b\t1.50\r\nx,y\t-2.25\r\n"}}) {
    const Converted c =
        Convert({"-f", "csv", "--delimiter", delimiter, "-o", out, (dir / "t.dbf").string()});
    EXPECT_EQ(c.status, 0) << c.messages;
    EXPECT_EQ(dir.ReadFile("t.csv"), text) << delimiter;
  }
  EXPECT_EQ(Convert({"-f", "csv", "--delimiter", ";;", (dir / "t.dbf").string()}).status, 2);
  EXPECT_EQ(Convert({"-f", "tsv", "--delimiter", ";", (dir / "t.dbf").string()}).status, 2);
}

// A damaged table: the message names what rescues it; --salvage keeps the records read
// before the damage in every format, and the exit status stays the error's.
TEST(CommandLine, ADamagedTableIsRescuedBySalvage) {
  testing::TempDir dir;
  testing::DbfBuilder b;
  b.AddField("NAME", 'C', 3);
  // A record is 4 bytes, the deletion flag and 3 for NAME, so 12 in all. With no end-of-file byte,
  // the 2 bytes cut both come off the third record, leaving A and B whole.
  b.AddRecord({"A"}).AddRecord({"B"}).AddRecord({"C"}).EndOfFileByte(false).CutBy(2);
  b.WriteTo(dir / "cut.dbf");
  const std::string table = (dir / "cut.dbf").string();
  const Converted refused = Convert({"-f", "csv", table});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.messages.find("error 213 "), std::string::npos) << refused.messages;
  EXPECT_NE(
      refused.messages.find("2 of 3 records written, none kept (" + (dir / "cut.csv").string() +
                            " is left as it was); use --salvage to keep the records read "
                            "before the damage"),
      std::string::npos)
      << refused.messages;
  // Without -o the output would be cut.csv beside the table; the refused run creates none.
  EXPECT_FALSE(fs::exists(dir / "cut.csv"));
  struct Case {
    const char* format;
    std::string text;  // of the file, or of a query of the database
  } cases[] = {{"csv", "NAME\r\nA\r\nB\r\n"},
               {"tsv", "NAME\r\nA\r\nB\r\n"},
               {"jsonl", "{\"NAME\":\"A\"}\n{\"NAME\":\"B\"}\n"},
               {"sqlite", "A\nB\n"}};
  for (const Case& c : cases) {
    const fs::path out = dir / (std::string("out.") + c.format);
    const Converted kept = Convert({"-f", c.format, "--salvage", "-o", out.string(), table});
    EXPECT_EQ(kept.status, 1) << c.format;
    EXPECT_NE(kept.messages.find("error 213 "), std::string::npos) << kept.messages;
    EXPECT_NE(
        kept.messages.find("2 of 3 records written to " + out.string() + " (kept by --salvage)"),
        std::string::npos)
        << kept.messages;
    std::string text = dir.ReadFile(out.filename().string());
    // The bytes of a database file cannot be compared with plain text, so its rows are read
    // through sqlite3. The SQL table is named cut after the table's file, not after out.sqlite.
    if (std::string(c.format) == "sqlite") {
      const std::string query =
          "sqlite3 " + out.string() + " 'SELECT NAME FROM cut' > " + (dir / "query.txt").string();
      ASSERT_EQ(std::system(query.c_str()), 0);
      text = dir.ReadFile("query.txt");
    }
    EXPECT_EQ(text, c.text) << c.format;
  }
  // A memo that cannot be read names --memo blank.
  const Converted memo =
      Convert({"-f", "csv", "--salvage", "-o", (dir / "m.csv").string(),
               (fs::path(KORVELIN_CORPUS_DIR) / "flavours" / "php-xbase__vfp.dbf").string()});
  // --salvage is already given here, so the message names the option that deals with memos
  // instead.
  EXPECT_EQ(memo.status, 1);
  EXPECT_NE(memo.messages.find("error 230 "), std::string::npos) << memo.messages;
  EXPECT_NE(memo.messages.find("use --memo blank to convert the table with these memos left blank"),
            std::string::npos)
      << memo.messages;
}

}  // namespace
}  // namespace korvelin::app

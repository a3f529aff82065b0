/*
 * Runs the convert command inside the test process on small tables built in a temporary directory,
 * then checks the exit status, the message text and the files left behind. The fixture owns the
 * directory and the message stream; its helpers write a table, run one command on it and list what
 * the directory holds. Many expectations compare an output with the exported text of one standard
 * two-record table. Some tests point the process's standard output at a file for a while, and must
 * flush and restore it before they check anything.
 */
#include "app/batch_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/fault_host_io.h"
#include "support/malformed_tables.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;
using testing::DbfBuilder;

// Binary mode keeps CR LF and control bytes as stored, so comparisons are byte for byte. A file
// that cannot be opened reads as an empty string, which an expectation of some text then reports
// as a mismatch.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records are 9 bytes: the deletion flag, 5 for NAME and 3 for N. The second is marked deleted, so
// tests that compare the text also see how a deleted record is exported.
DbfBuilder Small() {
  DbfBuilder b;
  b.AddField("NAME", 'C', 5).AddField("N", 'N', 3);
  b.AddRecord({"ANN", "1"}).AddRecord({"BOB", "22"}, true);
  return b;
}
// Each line is the flag, then each field at its width followed by a blank. For ANN that is a blank
// flag, "ANN" padded to 5, a blank, "1" right-aligned in 3 and a closing blank, which puts five
// blanks between ANN and 1. Changing the widths or values in Small() means changing this text too.
const std::string SmallText = " ANN     1 \r\n*BOB    22 \r\n";

struct BatchFixture : ::testing::Test {
  int Run(std::vector<std::string> args) {
    // Each run starts with no messages, so a test must look at the text of one command before it
    // runs the next.
    messages.str("");
    return RunConvertCommand(args, messages, false);
  }
  // Returns the full path as a string, ready to be an argument. The table is written during the
  // call, so it exists before Run starts even when the call stands inside Run's argument list.
  std::string Table(const std::string& name, const DbfBuilder& b = Small()) {
    const fs::path path = dir / name;
    b.WriteTo(path);
    return path.string();
  }

  // The names in the fixture's directory.
  std::set<std::string> Names() const {
    // Only the top level is listed, and a link appears under its own name, whether or not its
    // target exists.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  testing::TempDir dir;
  std::ostringstream messages;
};

// Only what follows the last point is replaced, so "sales.2024" survives. The new extension
// follows the case of the old one: "Dbf" gives "Prn", and the two letters of "DB" still give a
// full "PRN". With no extension to copy from, as in "plain" or "x.", it is lower case.
TEST(OutputName, KeepsTheExtensionsCase) {
  struct Case {
    const char* table;
    const char* output;
  } cases[] = {{"sales.2024.dbf", "sales.2024.prn"},
               {"CUSTOMER.DBF", "CUSTOMER.PRN"},
               {"plain", "plain.prn"},
               {"Mixed.Dbf", "Mixed.Prn"},
               {"x.", "x.prn"},
               {"a.b.DB", "a.b.PRN"}};
  for (const Case& c : cases) EXPECT_EQ(OutputName(c.table), c.output) << c.table;
}

TEST_F(BatchFixture, WritesBesideTheTableAndLeavesTheTableAlone) {
  // The mode set next takes away write permission, so for an ordinary user a conversion that
  // opened its table for writing would fail here.
  const std::string table = Table("CUSTOMER.DBF");
  ::chmod(table.c_str(), 0444);
  struct stat before {};
  ::stat(table.c_str(), &before);
  const std::string bytes = ReadFile(table);
  ::sleep(1);  // an mtime change would show at second resolution
  EXPECT_EQ(Run({table}), 0) << messages.str();
  EXPECT_EQ(ReadFile(dir / "CUSTOMER.PRN"), SmallText);
  struct stat after {};
  ::stat(table.c_str(), &after);
  EXPECT_EQ(ReadFile(table), bytes);
  // Seconds and nanoseconds are both compared, so even a rewrite with identical bytes would show.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(messages.str(), "");
}

TEST_F(BatchFixture, OutputOptions) {
  // The two extensions differ in case, so the directory form of -o is seen to keep the naming
  // rule: a.prn but b.PRN.
  const std::string a = Table("a.dbf");
  const std::string b = Table("b.DBF");
  dir.MakeDir("out");
  EXPECT_EQ(Run({a, b, "-o", (dir / "out").string()}), 0) << messages.str();
  EXPECT_EQ(ReadFile(dir / "out/a.prn"), SmallText);
  EXPECT_EQ(ReadFile(dir / "out/b.PRN"), SmallText);
  // Here the output is no existing directory, so it is taken as the file itself; the long form
  // with "=" and the option before the table are covered as well.
  EXPECT_EQ(Run({"--output=" + (dir / "one.txt").string(), a}), 0);
  EXPECT_EQ(ReadFile(dir / "one.txt"), SmallText);
  // With -o given, nothing may appear beside the table as well.
  EXPECT_FALSE(fs::exists(dir / "a.prn"));
}

TEST_F(BatchFixture, HostPathsOfAnyLengthAreTakenWhole) {
  // The two directories and the file name alone come to 147 characters, well past the 64 to which
  // OpenDbf cuts a DOS name it has extended.
  const std::string deep = std::string(70, 'd') + "/" + std::string(70, 'e');
  dir.MakeDir(deep);
  const std::string table = Table(deep + "/t.dbf");
  ASSERT_GT(table.size(), 150u);
  EXPECT_EQ(Run({table}), 0) << messages.str();
  EXPECT_EQ(ReadFile(dir / (deep + "/t.prn")), SmallText);
}

TEST_F(BatchFixture, StandardOutputTakesTheText) {
  const std::string a = Table("a.dbf");
  const fs::path captured = dir / "stdout";
  // Text still buffered belongs to the real standard output; without this flush it would end up in
  // the captured file.
  std::fflush(stdout);
  // Keeps a second descriptor on the real standard output, the only way back once descriptor 1 is
  // replaced.
  const int saved = ::dup(STDOUT_FILENO);
  std::FILE* file = std::fopen(captured.c_str(), "w");
  ::dup2(::fileno(file), STDOUT_FILENO);
  // The result is only stored here. Expectations wait until standard output is restored, because a
  // failure report printed now would go into the captured file.
  const int code = Run({a, "-o", "-", a});
  // Must come before the descriptor is put back, or text still in the buffer would miss the
  // captured file.
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::fclose(file);
  // A table given twice is converted once, with a warning.
  EXPECT_EQ(code, 0) << messages.str();
  EXPECT_EQ(ReadFile(captured), SmallText);
  EXPECT_NE(messages.str().find(a + ": warning: is given twice; converted once"), std::string::npos)
      << messages.str();
}

TEST_F(BatchFixture, UsageErrorsExitTwoWithOneLine) {
  const std::string a = Table("a.dbf");
  const std::string b = Table("b.dbf");
  // In order: no table, an unknown option, -o without a value, two tables for one output file, an
  // output directory that does not exist (the closing slash asks for a directory), and -o given
  // twice.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--frobnicate", a},
      {a, "-o"},
      {a, b, "-o", (dir / "single.txt").string()},
      {a, "-o", (dir / "missing/").string()},
      {a, "-o", "x", "-o", "y"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), 2) << (args.empty() ? "no arguments" : args[0]);
    const std::string text = messages.str();
    // One newline in all means one line of message, with no usage text after it.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_TRUE(text.starts_with("korvelin convert: ")) << text;
  }
  EXPECT_FALSE(fs::exists(dir / "a.prn"));
}

TEST_F(BatchFixture, HelpDocumentsTheCommand) {
  // Help is expected on standard output and not in the message stream, so it has to be captured;
  // the flush keeps earlier buffered text out of the capture.
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  const int code = Run({"--help"});
  const std::string help = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  for (const char* word : {"Usage: korvelin convert [OPTIONS] TABLE...", "-o", "--quiet",
                           "Exit status", "--format", "jsonl", "sqlite", "--deleted", "--encoding",
                           "MM/DD/YYYY", "standard output", "read-only"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

TEST_F(BatchFixture, BadTableIsReportedAndTheNextStillConverted) {
  DbfBuilder evil;
  // The name holds an escape character and, as its eleventh character, a bell. Type F is not among
  // the types OpenDbf takes, so the message has to quote this name.
  evil.AddField("P\x1b]0;owned\x07", 'F', 4);
  // The file name holds an escape character too, so the path in the message needs the same
  // treatment as the field name.
  const std::string bad = Table("bad\x1b.dbf", evil);
  const std::string missing = (dir / "none.dbf").string();
  const std::string good = Table("good.dbf");
  // Tables failed: 1, each failure's number in its message.
  EXPECT_EQ(Run({bad, missing, good}), FailedExit);
  EXPECT_EQ(ReadFile(dir / "good.prn"), SmallText);
  EXPECT_FALSE(fs::exists(dir / "bad\x1b.prn")) << "a refused table leaves no output";
  const std::string text = messages.str();
  // No raw escape character may reach the messages, whether it came from the path or from the
  // field name.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_NE(text.find("error 211 (Invalid database field type encountered)"), std::string::npos);
  // The escape character is shown as the four characters \x1b. The bell is absent because a field
  // name ends after 10 characters, and the "d" of "owned" is the tenth.
  EXPECT_NE(text.find("Field: P\\x1b]0;owned [F] in "), std::string::npos) << text;
  EXPECT_NE(text.find("none.dbf: error 2 (File not found)"), std::string::npos) << text;
}

TEST_F(BatchFixture, DescriptorsOutsideTheHeaderLengthAreRefusedAndNothingWritten) {
  const fs::path out = dir / "out";
  fs::create_directory(out);
  std::vector<std::string> tables;
  for (const testing::GeneratedTable& table : testing::MalformedHeaderTables()) {
    if (table.valid) continue;
    tables.push_back((dir / ("t" + std::to_string(tables.size()) + ".dbf")).string());
    // The stream is a temporary, closed at the end of the statement, so the table is complete on
    // disk before any command opens it.
    std::ofstream(tables.back(), std::ios::binary) << table.bytes;
  }
  // Guards against an empty or shrunken set, with which the loops below would pass without
  // checking much.
  ASSERT_GT(tables.size(), 1000u);
  // A hundred tables a command: each command compares every output with every table.
  constexpr std::size_t perCommand = 100;
  for (std::size_t from = 0; from < tables.size(); from += perCommand) {
    const auto first = tables.begin() + static_cast<std::ptrdiff_t>(from);
    // The last command takes what is left: with 1050 tables, the eleventh would get 50.
    std::vector<std::string> args(
        first, first + static_cast<std::ptrdiff_t>(std::min(perCommand, tables.size() - from)));
    // Copied before the output option is added, so the checks below go over table paths only.
    const std::vector<std::string> given = args;
    args.insert(args.end(), {"-o", out.string()});
    EXPECT_EQ(Run(args), FailedExit);
    const std::string text = messages.str();
    for (const std::string& table : given) {
      EXPECT_NE(text.find(table + ": error 210 (Not a dBASE data file)"), std::string::npos)
          << table;
    }
    EXPECT_EQ(text.find("error 211"), std::string::npos) << text;
  }
  EXPECT_TRUE(fs::is_empty(out)) << "no table was exported";
}

TEST_F(BatchFixture, OnlyAWrittenOutputIsKeptFromLaterTables) {
  dir.MakeDir("old");
  dir.MakeDir("new");
  dir.MakeDir("more");
  dir.MakeDir("out");
  // All three tables are called a.dbf and so share the output out/a.prn. This one is refused for
  // its version byte and writes nothing, which leaves the name free for the next.
  const std::string refused = Table("old/a.dbf", DbfBuilder(0x04).AddField("A", 'C', 1));
  const std::string good = Table("new/a.dbf");
  const std::string again = Table("more/a.dbf");
  // The later table refused for the earlier output is a usage error, which the status says
  // before the failed table.
  EXPECT_EQ(Run({refused, good, again, "-o", (dir / "out").string()}), UsageExit);
  EXPECT_NE(messages.str().find("old/a.dbf: error 210"), std::string::npos) << messages.str();
  EXPECT_EQ(ReadFile(dir / "out/a.prn"), SmallText) << messages.str();
  const std::string text = messages.str();
  // The middle table must draw no message at all: a name claimed by a table that failed does not
  // count as taken.
  EXPECT_EQ(text.find("new/a.dbf: "), std::string::npos) << text;
  EXPECT_NE(text.find("more/a.dbf: "), std::string::npos) << "the written one stays guarded";
}

TEST_F(BatchFixture, TableFailingPartWaySaysHowManyRecordsWereWritten) {
  DbfBuilder cut = Small();
  // Three records of 9 bytes with no end-of-file byte, less 3 bytes, leave 6 of the third record's
  // 9. Reading it comes up short, after two whole records are already written.
  cut.AddRecord({"CY", "3"}).EndOfFileByte(false).CutBy(3);
  const std::string table = Table("cut.dbf", cut);
  EXPECT_EQ(Run({table}), FailedExit);
  EXPECT_EQ(ReadFile(dir / "cut.prn"), SmallText);
  EXPECT_NE(messages.str().find("error 213 (End of file found unexpectedly)"), std::string::npos);
  EXPECT_NE(messages.str().find("2 of 3 records written to "), std::string::npos) << messages.str();
}

TEST_F(BatchFixture, NeverWritesOverTheTable) {
  // The table already has the output's extension, so the default output name is the table's own
  // path.
  const std::string table = Table("data.prn");
  const std::string bytes = ReadFile(table);
  EXPECT_NE(Run({table}), 0);
  EXPECT_EQ(ReadFile(table), bytes);
  EXPECT_NE(Run({table, "-o", table}), 0);
  EXPECT_EQ(ReadFile(table), bytes);
  // Nor over a table given later: data.dbf's text would go to data.prn.
  EXPECT_EQ(Run({Table("data.dbf"), table}), 2);
  EXPECT_EQ(ReadFile(table), bytes);
  EXPECT_NE(messages.str().find("data.prn is a table given to this command"), std::string::npos)
      << messages.str();
  fs::create_directory(dir / "in");
  // The directory form must be caught as well: in/data.dbf written to the fixture's directory
  // becomes data.prn there, which is the other table.
  EXPECT_EQ(Run({Table("in/data.dbf"), table, "-o", dir.Path().string()}), 2);
  EXPECT_EQ(ReadFile(table), bytes);
}

// Host names are taken as they are: no DOS alias stands between a table and its output, so
// sales.2024.dbf's text goes to sales.2024.prn and never into sales.2025.prn, which the
// dialogue shows under the alias SALES2~1.PRN.
TEST_F(BatchFixture, AnOutputIsTheTablesOwnNameNeverAnotherFilesAlias) {
  const std::string table = Table("sales.2024.dbf");
  Table("sales.2025.dbf");
  std::ofstream(dir / "sales.2025.prn") << "kept";
  EXPECT_EQ(Run({table}), 0) << messages.str();
  EXPECT_EQ(ReadFile(dir / "sales.2024.prn"), SmallText);
  EXPECT_EQ(ReadFile(dir / "sales.2025.prn"), "kept");
}

// A pipe given as the table is refused with 5 at once, never waited on.
TEST_F(BatchFixture, APipeGivenAsTheTableIsRefusedWithoutWaiting) {
  // Opening a pipe for reading normally blocks until a writer appears, and there is none; a plain
  // open would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe.dbf").c_str(), 0644), 0);
  EXPECT_EQ(Run({(dir / "pipe.dbf").string(), "-o", "-"}), FailedExit);
  // The blank after the 5 keeps longer numbers that begin with 5 from matching.
  EXPECT_NE(messages.str().find("error 5 "), std::string::npos) << messages.str();
}

// A pipe that nothing reads, under the output's name, is refused with 5 at once: the table is
// not converted and the command does not wait for a reader.
TEST_F(BatchFixture, APipeNamedLikeTheOutputIsRefusedWithoutWaiting) {
  const std::string table = Table("t.dbf");
  ASSERT_EQ(::mkfifo((dir / "t.prn").c_str(), 0644), 0);
  EXPECT_EQ(Run({table}), FailedExit);
  EXPECT_NE(messages.str().find("error 5 "), std::string::npos) << messages.str();
  EXPECT_NE(messages.str().find("a pipe that nothing reads"), std::string::npos) << messages.str();
  // The pipe must still be there, not replaced by an ordinary file.
  EXPECT_TRUE(fs::is_fifo(dir / "t.prn"));
}

}  // namespace
}  // namespace korvelin::app

namespace korvelin::app {
namespace {

TEST_F(BatchFixture, WarningsLeaveTheExitStatusAloneUnlessStrict) {
  // The header counts one record of the two the file holds; a name holds CR LF.
  DbfBuilder b;
  b.AddField("NAME", 'C', 5).AddField("N", 'N', 3);
  // Each raw record is the full 9 bytes: flag, 5 for NAME, 3 for N. In the first, NAME is A, CR,
  // LF, B and a blank. The count is set to 1 after both records are added, so header and file
  // disagree.
  b.AddRawRecord(" A\r\nB   1").AddRawRecord(" CY     2").RecordCount(1);
  const std::string table = Table("warn.dbf", b);
  EXPECT_EQ(Run({table}), 0);
  const std::string text = messages.str();
  EXPECT_NE(text.find("warning: the header counts 1 records, the file holds 2"), std::string::npos)
      << text;
  EXPECT_NE(text.find("warning: 1 record holds CR or LF in a character or numeric field (first: "
                      "record 1, field NAME)"),
            std::string::npos)
      << text;
  // The header's count decides, so CY is not exported. CR and LF inside the name go out unchanged,
  // and this one record therefore spans two lines.
  EXPECT_EQ(ReadFile(dir / "warn.prn"), " A\r\nB    1 \r\n");
  // The same table and the same warnings, but now the status is a failure and the message carries
  // a number.
  EXPECT_EQ(Run({"--strict", table}), FailedExit);
  EXPECT_NE(messages.str().find("warn.dbf: error 232 ("), std::string::npos) << messages.str();
  EXPECT_EQ(Run({"--strict", Table("clean.dbf")}), 0);
}

TEST_F(BatchFixture, OtherFlavoursAreRefusedWithTheirNameAndReadWithAllTypes) {
  DbfBuilder vfp(0x30);
  vfp.AddField("NAME", 'C', 4).AddField("N", 'I', 4);
  // The length 4 is needed because the literal holds zero bytes and would otherwise end after the
  // first. The integer is stored low byte first, so 07 00 00 00 is 7.
  vfp.AddRawRecord(std::string(" ANN ") + std::string("\x07\x00\x00\x00", 4));
  const std::string table = Table("v.dbf", vfp);
  EXPECT_EQ(Run({table}), FailedExit);
  EXPECT_NE(messages.str().find("error 210 (Not a dBASE data file): version 30h, Visual FoxPro; "
                                "use --all-types"),
            std::string::npos)
      << messages.str();
  EXPECT_FALSE(fs::exists(dir / "v.prn"));
  EXPECT_EQ(Run({"-x", table}), 0) << messages.str();
  EXPECT_EQ(ReadFile(dir / "v.prn"), " ANN            7 \r\n");
  // Without -x this table alone would give the failed status, so a 2 shows that the bad option
  // value is what was reported.
  EXPECT_EQ(Run({"--memo", "sometimes", table}), 2);
}

}  // namespace
}  // namespace korvelin::app

namespace korvelin::app {
namespace {

// An output directory the host cannot look at is reported with the cause, not as missing.
TEST_F(BatchFixture, AnOutputDirectoryThatCannotBeLookedAtSaysWhy) {
  const std::string table = Table("a.dbf");
  dir.MakeDir("out");
  // Each pair is the host's error and the number the message must show for it: a refused
  // permission becomes 5, an input/output error 100.
  for (const auto& [error, number] : {std::pair{EACCES, 5}, std::pair{EIO, 100}}) {
    testing::FaultHostIo io;
    io.FailEvery("fstatat", error);
    messages.str("");
    const std::vector<std::string> args = {table, "-o", (dir / "out/").string()};
    // Called directly because Run has no way to pass the failing host layer; that is also why the
    // messages are cleared by hand above.
    EXPECT_EQ(RunConvertCommand(args, messages, false, io), FailedExit);
    EXPECT_NE(messages.str().find("out/: error " + std::to_string(number) + " ("),
              std::string::npos)
        << messages.str();
    EXPECT_NE(messages.str().find("cannot look at the output directory: " +
                                  std::string(std::strerror(error))),
              std::string::npos)
        << messages.str();
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

}  // namespace
}  // namespace korvelin::app

namespace korvelin::app {
namespace {

// Nor over a file the table is read with: its memo file (in any format, read or not), its .cpg
// file, or a link to either.
TEST_F(BatchFixture, NeverWritesOverTheTablesMemoOrCodePageFile) {
  DbfBuilder b(0x83);
  // The "1" for NOTES is a memo block number. Blocks are 512 bytes, so the memo starts at byte
  // 512, just after the header block built below.
  b.AddField("NAME", 'C', 5).AddField("NOTES", 'M', 10).AddRecord({"ANN", "1"});
  const std::string table = Table("t.dbf", b);
  std::string dbt(512, '\0');
  // The header block begins with the number of the next free block, low byte first. Blocks 0 and 1
  // are in use, so it is 2.
  dbt[0] = 2;
  dbt += "a memo\x1a\x1a";
  // The memo's extension is in upper case while the table's is in lower case; the two must still
  // be matched up.
  const std::string memo = dir.MakeFile("T.DBT", dbt).string();
  const std::string cpg = dir.MakeFile("t.cpg", "1252").string();
  // A hard link is the same file under an unrelated name, so comparing names alone would not find
  // it.
  ASSERT_EQ(::link(memo.c_str(), (dir / "linked.csv").c_str()), 0);
  // The second case selects only NAME, so the memo's text is not needed, and the file is still
  // refused as an output. Every case ends with the output path and the table, which the failure
  // text below relies on.
  const std::vector<std::vector<std::string>> cases = {
      {"-f", "csv", "-o", memo, table},
      {"-f", "jsonl", "--fields", "name", "-o", memo, table},
      {"-o", memo, table},
      {"-f", "csv", "-o", (dir / "linked.csv").string(), table},
      {"-f", "sqlite", "-o", memo, table},
      {"-f", "tsv", "-o", cpg, table},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), UsageExit) << args[1] << " " << args[args.size() - 2];
    EXPECT_NE(messages.str().find(", which the table is read with; use -o"), std::string::npos)
        << messages.str();
    EXPECT_EQ(ReadFile(memo), dbt);
    EXPECT_EQ(ReadFile(cpg), "1252");
  }
  // Nor over the memo file of another table given, reached through a link.
  dir.MakeDir("out");
  const std::string other = Table("other.dbf");
  // The target is resolved from the link's own directory, so ../T.DBT is the memo file of t.dbf.
  // The table other.dbf has no memo; writing its output would destroy that of the table listed
  // after it.
  fs::create_symlink("../T.DBT", dir / "out/other.csv");
  EXPECT_EQ(Run({"-f", "csv", other, table, "-o", (dir / "out").string()}), UsageExit);
  EXPECT_NE(messages.str().find("T.DBT is the memo or .cpg file of a table given"),
            std::string::npos)
      << messages.str();
  EXPECT_EQ(ReadFile(memo), dbt);
  // With an output of its own the same table converts, which shows that the refusals came from the
  // output paths and that the memo file is still readable.
  EXPECT_EQ(Run({"-f", "csv", "--eol", "lf", table}), 0) << messages.str();
  EXPECT_EQ(ReadFile(dir / "t.csv"), "NAME,NOTES\nANN,a memo\n");
}

}  // namespace
}  // namespace korvelin::app

namespace korvelin::app {
namespace {

// An output named by a link: a descriptor of the command's takes the text as standard output
// does; a file the link leads to takes it, the link kept.
TEST_F(BatchFixture, AnOutputLinkIsWrittenWhereItLeads) {
  const std::string table = Table("t.dbf");
  dir.MakeDir("elsewhere");
  dir.MakeDir("out");
  std::ofstream(dir / "elsewhere/real.prn") << "old";
  fs::create_symlink("../elsewhere/real.prn", dir / "out/t.prn");
  EXPECT_EQ(Run({table, "-o", (dir / "out").string()}), 0) << messages.str();
  EXPECT_TRUE(fs::is_symlink(dir / "out/t.prn"));
  EXPECT_EQ(ReadFile(dir / "elsewhere/real.prn"), SmallText);
  // The target does not exist yet: the command has to create it where the link points and leave
  // the link in place.
  fs::create_symlink("elsewhere/new.prn", dir / "dangling");
  EXPECT_EQ(Run({table, "-o", (dir / "dangling").string()}), 0) << messages.str();
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(ReadFile(dir / "elsewhere/new.prn"), SmallText);
  // A link to the table is the table.
  fs::create_symlink("t.dbf", dir / "self");
  EXPECT_EQ(Run({table, "-o", (dir / "self").string()}), UsageExit);
  // A link to itself leads nowhere, so resolving it must end in an error and not go on without
  // end.
  fs::create_symlink("loop", dir / "loop");
  EXPECT_EQ(Run({table, "-o", (dir / "loop").string()}), FailedExit);
  EXPECT_NE(messages.str().find("error 3 ("), std::string::npos) << messages.str();
  EXPECT_NE(messages.str().find("Too many levels of symbolic links"), std::string::npos)
      << messages.str();
  // The exact list shows that no temporary file is left behind and that no t.prn was written
  // beside the table.
  EXPECT_EQ(Names(),
            (std::set<std::string>{"dangling", "elsewhere", "loop", "out", "self", "t.dbf"}));

  // Standard output redirected to a file, named through /proc and through a link.
  const fs::path captured = dir / "captured";
  // The output of u.dbf in this directory is u.prn, a link to the process's own standard output,
  // so the descriptor is reached through a link and not by its direct name.
  fs::create_symlink("/proc/self/fd/1", dir / "out/u.prn");
  const std::string u = Table("u.dbf");
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  std::FILE* file = std::fopen(captured.c_str(), "w");
  ::dup2(::fileno(file), STDOUT_FILENO);
  // These three runs share one redirected descriptor; their results are stored and checked only
  // after standard output is back.
  const int one = Run({table, table, "-o", "/proc/self/fd/1"});
  const int two = Run({u, "-o", (dir / "out").string()});
  // A database cannot be sent to a descriptor the way text can, so this is a usage error and must
  // add nothing to the captured file.
  const int three = Run({"-f", "sqlite", table, "-o", "/proc/self/fd/1"});
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::fclose(file);
  EXPECT_EQ(one, 0);
  EXPECT_EQ(two, 0);
  EXPECT_EQ(three, UsageExit);
  // The table given twice is converted once.
  EXPECT_EQ(ReadFile(captured), SmallText + SmallText);
  EXPECT_TRUE(fs::is_symlink(dir / "out/u.prn"));
}

}  // namespace
}  // namespace korvelin::app

/*
 * Runs the convert command in-process on different kinds of input (files, directories, zip and tar
 * archives, standard input) and checks the exit code, the messages, the output tree and the JSON
 * summary. Each test lays its tables in a fresh temporary directory, calls the command through the
 * fixture, then compares what was written with literal text or with another run. Archives are made
 * by small python3 scripts, so python3 must be on the path. The tests at different -j values run
 * the same arguments twice into separate directories and compare the results byte for byte.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_command.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;
using testing::DbfBuilder;

// The root comes from a macro the build must define. The dbase_83 table here, with its .dbt memo
// file, serves several tests as a real table with memo fields.
const fs::path Flavours = fs::path(KORVELIN_CORPUS_DIR) / "flavours";

// A file that cannot be opened reads as an empty string, not as an error, so two missing files
// compare equal. Tests that compare two outputs therefore also check a size or the list of files.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The second record is marked deleted, so a conversion reads two records and writes one: for "b"
// the csv is "NAME\r\nb\r\n", without X.
std::string Small(const std::string& name) {
  return DbfBuilder().AddField("NAME", 'C', 8).AddRecord({name}).AddRecord({"X"}, true).Bytes();
}

// Every file below `root`, as relative paths in order.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Directories themselves are left out, so an empty directory made by a run does not show up in
    // a comparison.
    if (!entry.is_directory()) out.push_back(fs::relative(entry.path(), root).string());
  }
  // The iterator gives entries in no set order; sorting by bytes makes the lists comparable and
  // puts upper case before lower, as the expected lists are written.
  std::sort(out.begin(), out.end());
  return out;
}

// Holds one temporary directory and the messages of the last run. GoogleTest makes a new fixture
// for each test, so nothing carries over between tests.
struct BatchInputs : ::testing::Test {
  int Run(std::vector<std::string> args) {
    std::ostringstream stream;
    const int code = RunConvertCommand(args, stream, false);
    // Replaced, not appended to: checks on the messages must come before the next run.
    messages = stream.str();
    return code;
  }
  // Runs with `bytes` on standard input, written by another thread through a pipe.
  int RunWithInput(std::vector<std::string> args, const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    // Standard input belongs to the whole test process, so the original is kept here and put back
    // after the run for the tests that follow.
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    // A pipe holds only a limited amount, so writing a large table before the command starts
    // reading would block for good. The thread closes the write end when it is done; with no other
    // copy of that end open, this is what lets the reader see the end of input.
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        // A write to a pipe may take only part of the bytes, so the loop goes on from where the
        // last one ended.
        const ssize_t n = ::write(ends[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(ends[1]);
    });
    const int code = Run(std::move(args));
    // The thread uses `bytes` and `ends` by reference, so it must end before this function
    // returns.
    writer.join();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    return code;
  }
  // Runs the script inside the temporary directory, so its relative names are those given to
  // MakeFile. make.py stays there afterwards and appears in a listing of the whole directory. A
  // failed ASSERT here returns only from this helper; the calling test goes on.
  void Python(const std::string& script) {
    dir.MakeFile("make.py", script);
    const std::string command = "cd '" + dir.Path().string() + "' && python3 make.py";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  testing::TempDir dir;
  std::string messages;
};

TEST_F(BatchInputs, ADirectoryWithRKeepsItsLayoutUnderTheOutputDirectory) {
  dir.MakeFile("data/A.DBF", Small("a"));
  dir.MakeFile("data/sub/b.Dbf", Small("b"));
  dir.MakeFile("data/sub/deeper/c.dbf", Small("c"));
  dir.MakeFile("data/notes.txt", "not a table");
  dir.MakeDir("out");
  EXPECT_EQ(Run({"-r", "-f", "csv", "-o", (dir / "out").string(), (dir / "data").string()}), 0)
      << messages;
  // The output's extension follows the letter case of the table's: .DBF gives .CSV, .Dbf gives
  // .Csv and .dbf gives .csv. notes.txt gives nothing.
  EXPECT_EQ(Tree(dir / "out"),
            (std::vector<std::string>{"A.CSV", "sub/b.Csv", "sub/deeper/c.csv"}));
  EXPECT_EQ(ReadFile(dir / "out/sub/b.Csv"), "NAME\r\nb\r\n");
  // Without -r only the directory's own tables; beside them without -o.
  EXPECT_EQ(Run({"-f", "csv", (dir / "data").string()}), 0) << messages;
  EXPECT_TRUE(fs::exists(dir / "data/A.CSV"));
  EXPECT_FALSE(fs::exists(dir / "data/sub/b.Csv"));
}

TEST_F(BatchInputs, ADirectoryWithoutTablesFailsAndTheOthersGoOn) {
  dir.MakeDir("empty");
  dir.MakeFile("t.dbf", Small("t"));
  // One failed input is enough for the failing exit code, even though t.dbf is converted; with no
  // -f its output is a .prn.
  EXPECT_EQ(Run({(dir / "empty").string(), (dir / "t.dbf").string()}), FailedExit);
  EXPECT_NE(messages.find("empty: error 2 (File not found)"), std::string::npos) << messages;
  EXPECT_NE(messages.find("holds no table (*.dbf)"), std::string::npos) << messages;
  EXPECT_TRUE(fs::exists(dir / "t.prn"));
}

TEST_F(BatchInputs, FailFastStopsAtTheFirstFailure) {
  dir.MakeFile("a.dbf", "not a table");
  dir.MakeFile("b.dbf", Small("b"));
  EXPECT_EQ(Run({"--fail-fast", (dir / "a.dbf").string(), (dir / "b.dbf").string()}), FailedExit);
  EXPECT_NE(messages.find("a.dbf: error 210"), std::string::npos) << messages;
  EXPECT_NE(messages.find("--fail-fast"), std::string::npos) << messages;
  EXPECT_FALSE(fs::exists(dir / "b.prn"));
  // The same two tables without the option: b.prn now appears, which shows that its absence above
  // came from --fail-fast and not from the table.
  EXPECT_EQ(Run({(dir / "a.dbf").string(), (dir / "b.dbf").string()}), FailedExit);
  EXPECT_TRUE(fs::exists(dir / "b.prn"));
}

// The members of a zip, memo files included, convert as the same tables on disk do.
TEST_F(BatchInputs, ArchiveMembersConvertAsTheTablesOnDisk) {
  const fs::path dbf = Flavours / "dbffile__dbase_83.dbf";
  const fs::path dbt = Flavours / "dbffile__dbase_83.dbt";
  // The stems differ in case (Sales and SALES), so the memo file is found only if its name is
  // matched without regard to case, on disk as in the archive.
  dir.MakeFile("disk/Sales.DBF", ReadFile(dbf));
  dir.MakeFile("disk/SALES.dbt", ReadFile(dbt));
  Python(
      "import zipfile\n"
      "with zipfile.ZipFile('t.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.write('disk/Sales.DBF', 'Year/Sales.DBF')\n"
      "  z.write('disk/SALES.dbt', 'Year/SALES.dbt')\n");
  dir.MakeDir("out");
  ASSERT_EQ(Run({"-f", "jsonl", "-o", (dir / "out").string(), (dir / "t.zip").string()}), 0)
      << messages;
  ASSERT_EQ(Run({"-f", "jsonl", (dir / "disk/Sales.DBF").string()}), 0) << messages;
  EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"Year/Sales.JSONL"}));
  EXPECT_EQ(ReadFile(dir / "out/Year/Sales.JSONL"), ReadFile(dir / "disk/Sales.JSONL"));
  // Guards the comparison above, which two empty or missing files would also pass.
  EXPECT_GT(ReadFile(dir / "disk/Sales.JSONL").size(), 1000u);
  // Without -o, beside the archive, in the member's layout.
  ASSERT_EQ(Run({"-f", "jsonl", (dir / "t.zip").string()}), 0) << messages;
  EXPECT_EQ(ReadFile(dir / "Year/Sales.JSONL"), ReadFile(dir / "disk/Sales.JSONL"));
  // Into SQLite too, where every record is looked at before the export.
  ASSERT_EQ(Run({"-f", "sqlite", "-o", (dir / "t.sqlite").string(), (dir / "t.zip").string()}), 0)
      << messages;
}

// Archives found in a directory (under -r too) convert as archives given: a tar.gz whose memo
// file comes before its table, a tar.xz whose memo comes after it, a zip, names in mixed case.
TEST_F(BatchInputs, ArchivesInADirectoryConvertAsTheTablesOnDisk) {
  dir.MakeFile("disk/Sales.DBF", ReadFile(Flavours / "dbffile__dbase_83.dbf"));
  dir.MakeFile("disk/SALES.dbt", ReadFile(Flavours / "dbffile__dbase_83.dbt"));
  dir.MakeFile("d/plain.dbf", Small("plain"));
  dir.MakeDir("d/sub");
  Python(
      "import tarfile, zipfile\n"
      "with tarfile.open('d/sub/a.tar.gz', 'w:gz') as t:\n"
      "  t.add('disk/SALES.dbt', 'Y/SALES.DBT'); t.add('disk/Sales.DBF', 'Y/Sales.dbf')\n"
      "with tarfile.open('d/b.tar.xz', 'w:xz') as t:\n"
      "  t.add('disk/Sales.DBF', 'Sales.DBF'); t.add('disk/SALES.dbt', 'sales.dbt')\n"
      "with zipfile.ZipFile('d/c.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.write('disk/Sales.DBF', 'C/Sales.DBF'); z.write('disk/SALES.dbt', 'C/SALES.dbt')\n");
  ASSERT_EQ(Run({"-f", "jsonl", (dir / "disk/Sales.DBF").string()}), 0) << messages;
  const std::string expected = ReadFile(dir / "disk/Sales.JSONL");
  ASSERT_GT(expected.size(), 1000u);
  dir.MakeDir("out");
  ASSERT_EQ(Run({"-r", "-f", "jsonl", "-o", (dir / "out").string(), (dir / "d").string()}), 0)
      << messages;
  const std::vector<std::string> tree = Tree(dir / "out");
  // The archive's own name is no part of the path: C/Sales.DBF in d/c.zip lands in out/C. The
  // directory that holds the archive is kept, so Y/Sales.dbf in d/sub/a.tar.gz lands in out/sub/Y.
  EXPECT_EQ(tree, (std::vector<std::string>{"C/Sales.JSONL", "Sales.JSONL", "plain.jsonl",
                                            "sub/Y/Sales.jsonl"}));
  for (const std::string& file : tree) {
    if (file != "plain.jsonl") {
      EXPECT_EQ(ReadFile(dir / "out" / file), expected) << file;
    }
  }
  // Without -r the archive of the subdirectory is left, as its tables are.
  dir.MakeDir("top");
  ASSERT_EQ(Run({"-f", "jsonl", "-o", (dir / "top").string(), (dir / "d").string()}), 0)
      << messages;
  EXPECT_EQ(Tree(dir / "top"),
            (std::vector<std::string>{"C/Sales.JSONL", "Sales.JSONL", "plain.jsonl"}));
}

// The corpus tables (every flavour, memo files beside them) at -j 1 and -j 3: the same outputs,
// messages and summary, byte for byte.
TEST_F(BatchInputs, TheCorpusAtOneAndThreeAtOnceGivesTheSameBytes) {
  auto run = [&](const std::string& jobs) {
    // Each run has its own output directory and summary file, so the second never meets the files
    // of the first.
    const fs::path out = dir / ("out" + jobs);
    fs::create_directories(out);
    const fs::path summary = dir / ("summary" + jobs + ".json");
    // Elapsed times would differ from run to run, so --no-times is needed for the summaries to
    // compare equal.
    const int code = Run({"-j", jobs, "-f", "jsonl", "--memo", "blank", "--no-times", "--summary",
                          summary.string(), "-o", out.string(), Flavours.string()});
    std::string tree;
    // Names and contents go into one string, so a missing, extra or changed file makes the two
    // runs differ.
    for (const std::string& file : Tree(out)) tree += file + "\n" + ReadFile(out / file);
    std::vector<std::string> got{std::to_string(code), messages, tree, ReadFile(summary)};
    // The runs differ in their output directory's name alone.
    for (std::string& text : got) {
      // Searching from the start each time still ends, as every pass removes one occurrence of the
      // path and "OUT" does not contain it.
      for (std::size_t at; (at = text.find(out.string())) != std::string::npos;) {
        text.replace(at, out.string().size(), "OUT");
      }
    }
    return got;
  };
  const auto one = run("1");
  const auto three = run("3");
  // These two checks keep the comparison from passing on nothing: there must be real output, and
  // at least one table with warnings in the summary.
  EXPECT_GT(one[2].size(), 100000u);
  EXPECT_NE(one[3].find("\"warnings\":[{"), std::string::npos) << one[3];
  for (std::size_t k = 0; k < one.size(); ++k) EXPECT_EQ(one[k], three[k]) << k;
}

// Names that go up or are absolute, and links, never put a file outside the output directory.
TEST_F(BatchInputs, HostileArchivesWriteNothingOutsideTheOutputDirectory) {
  dir.MakeFile("ok.dbf", Small("ok"));
  Python(
      "import tarfile, io\n"
      "data = open('ok.dbf', 'rb').read()\n"
      "with tarfile.open('t.tar.gz', 'w:gz') as t:\n"
      "  for name in ['../up.dbf', '/tmp/abs.dbf', 'a/../../x.dbf', 'in/ok.dbf']:\n"
      "    info = tarfile.TarInfo(name); info.size = len(data)\n"
      "    t.addfile(info, io.BytesIO(data))\n"
      "  link = tarfile.TarInfo('in/link.dbf'); link.type = tarfile.SYMTYPE\n"
      "  link.linkname = '../../ok.dbf'; t.addfile(link)\n");
  // Two levels deep, so that a name that climbs out still lands inside the temporary directory,
  // where Tree sees it: from base/out, both ../up.dbf and a/../../x.dbf would put their output in
  // base.
  dir.MakeDir("base/out");
  // Taken after the script has run, so make.py and the archive count as present before; the only
  // new file allowed is the output of in/ok.dbf.
  const std::vector<std::string> before = Tree(dir.Path());
  EXPECT_EQ(Run({"-o", (dir / "base/out").string(), (dir / "t.tar.gz").string()}), FailedExit);
  std::vector<std::string> expected = before;
  expected.push_back("base/out/in/ok.prn");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Tree(dir.Path()), expected) << messages;
  EXPECT_NE(messages.find("t.tar.gz:../up.dbf: error 5"), std::string::npos) << messages;
  EXPECT_NE(messages.find("t.tar.gz:in/link.dbf: warning: is a link"), std::string::npos)
      << messages;
}

TEST_F(BatchInputs, StandardInputIsOneTableWithItsMemoFileGiven) {
  const fs::path dbf = Flavours / "dbffile__dbase_83.dbf";
  const fs::path dbt = Flavours / "dbffile__dbase_83.dbt";
  dir.MakeFile("t.dbf", ReadFile(dbf));
  dir.MakeFile("t.dbt", ReadFile(dbt));
  ASSERT_EQ(Run({"-f", "jsonl", (dir / "t.dbf").string()}), 0) << messages;
  const std::string expected = ReadFile(dir / "t.jsonl");
  // The table comes through the pipe without a name, so its memo file is named by option; the
  // result must equal that of the same table converted from disk.
  EXPECT_EQ(RunWithInput({"-f", "jsonl", "--memo-file", dbt.string(), "-o",
                          (dir / "in.jsonl").string(), "-"},
                         ReadFile(dbf)),
            0)
      << messages;
  EXPECT_EQ(ReadFile(dir / "in.jsonl"), expected);
  // Without its memo file the memo fields fail it, unless --memo blank.
  EXPECT_EQ(RunWithInput({"-f", "jsonl", "-o", (dir / "none.jsonl").string(), "-"}, ReadFile(dbf)),
            FailedExit);
  EXPECT_NE(messages.find("error 230"), std::string::npos) << messages;
  EXPECT_NE(messages.find("--memo-file PATH"), std::string::npos) << messages;
  EXPECT_EQ(
      RunWithInput({"-f", "jsonl", "--memo", "blank", "-o", (dir / "blank.jsonl").string(), "-"},
                   ReadFile(dbf)),
      0)
      << messages;
  // Not a table: 210, as for a file.
  EXPECT_EQ(RunWithInput({"-o", (dir / "x.prn").string(), "-"}, "hello, not a table\n"),
            FailedExit);
  EXPECT_NE(messages.find("standard input"), std::string::npos) << messages;
  EXPECT_NE(messages.find("error 210"), std::string::npos) << messages;
  // --memo-file is refused as wrong usage when the table is a named file.
  EXPECT_EQ(Run({"--memo-file", dbt.string(), (dir / "t.dbf").string()}), UsageExit);
}

// The summary is one JSON document: every table with what became of it, and the totals.
TEST_F(BatchInputs, TheSummaryTellsEveryTableAndTheTotals) {
  dir.MakeFile("d/a.dbf", Small("a"));
  dir.MakeFile("d/b.dbf", "not a table");
  dir.MakeDir("out");
  const fs::path summary = dir / "run.json";
  // d/a.dbf is given twice, once through its directory and once by name. It must appear once in
  // the summary, so the script below expects exactly two tables.
  EXPECT_EQ(Run({"-f", "csv", "--no-times", "--summary", summary.string(), "-o",
                 (dir / "out").string(), (dir / "d").string(), (dir / "d/a.dbf").string()}),
            FailedExit);
  // A failed assert makes python3 exit non-zero, which std::system returns. The script stands in
  // double quotes for the shell, so its own strings use single quotes. The 9 output bytes are
  // "NAME\r\n" (6) and "a\r\n" (3).
  const std::string check =
      "python3 -c \"import json, sys\n"
      "s = json.load(open(sys.argv[1]))\n"
      "a, b = s['tables']\n"
      "assert a['path'].endswith('d/a.dbf') and a['error'] is None, a\n"
      "assert a['records'] == {'in_header': 2, 'read': 2, 'written': 1, 'skipped_deleted': 1}, a\n"
      "assert a['output'].endswith('out/a.csv') and a['output_bytes'] == 9, a\n"
      "assert a['flavour'] == 'dBASE III without memo' and a['code_page']['name'], a\n"
      "assert a['seconds'] is None, a\n"
      "assert b['error']['number'] == 210 and b['output'] is None, b\n"
      "assert s['totals']['tables'] == 2 and s['totals']['failed'] == 1, s['totals']\n"
      "assert s['exit_status'] == 1\n"
      "\" '" +
      summary.string() + "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << ReadFile(summary);
  EXPECT_NE(messages.find("a.dbf: warning: is given twice; converted once"), std::string::npos)
      << messages;  // Standard output takes the summary only when the text goes elsewhere.
  EXPECT_EQ(Run({"--summary", "-", "-o", "-", (dir / "d/a.dbf").string()}), UsageExit);
  EXPECT_NE(messages.find("give --summary FILE"), std::string::npos) << messages;
}

// A warning in the summary names its kind, the field and the first record it concerns, and
// what it counts, beside the message's text.
TEST_F(BatchInputs, TheSummarysWarningsNameTheirFieldAndRecord) {
  DbfBuilder b;
  b.AddField("NAME", 'C', 4).AddField("WHEN", 'D', 8);
  // Record 2 has month 13 and record 3 is 30 February, so two dates are invalid and the first is
  // in record 2, counting from 1.
  b.AddRecord({"a", "20230101"}).AddRecord({"b", "20231341"}).AddRecord({"c", "20230230"});
  dir.MakeFile("t.dbf", b.Bytes());
  const fs::path summary = dir / "run.json";
  ASSERT_EQ(Run({"-f", "csv", "--no-times", "--summary", summary.string(), "-o",
                 (dir / "t.csv").string(), (dir / "t.dbf").string()}),
            0)
      << messages;
  const std::string text =
      "2 dates are not a valid date and written as stored (first: record 2, "
      "field WHEN, '20231341')";
  EXPECT_NE(messages.find("t.dbf: warning: " + text), std::string::npos) << messages;
  // Matched as raw text, so the order of the keys is checked too. The message holds no double
  // quote or backslash, so it stands in the JSON unchanged.
  EXPECT_NE(ReadFile(summary).find("{\"kind\":\"invalid_dates\",\"field\":\"WHEN\",\"record\":2,"
                                   "\"count\":2,\"text\":\"" +
                                   text + "\"}"),
            std::string::npos)
      << ReadFile(summary);
}

// Tables good, bad, warned of, given twice, clashing on one output name and inside an archive:
// -j 1 and -j 4 give the same outputs, messages and summary, byte for byte.
TEST_F(BatchInputs, OneTableAtATimeAndFourAtOnceGiveTheSameBytes) {
  for (int i = 0; i < 40; ++i) {
    DbfBuilder b;
    b.AddField("NAME", 'C', 10).AddField("N", 'N', 5);
    for (int r = 0; r < 50 + i * 7; ++r) b.AddRecord({"R" + std::to_string(r), std::to_string(r)});
    if (i % 9 == 0) b.RecordCount(10);  // a warning: more records than counted
    // Tables 5, 16, 27 and 38 are damaged. Table 27 would also get the wrong record count (27 % 9
    // is 0), but its bytes are replaced here, so only 0, 9, 18 and 36 carry it.
    dir.MakeFile("in/t" + std::to_string(i) + ".dbf", i % 11 == 5 ? "damaged" : b.Bytes());
  }
  dir.MakeFile("other/t3.dbf", Small("clash"));  // out/t3.csv again
  // Ten members, t0 to t36 in steps of four, among them the damaged t16 and the miscounted t0 and
  // t36, so errors and warnings come from inside the archive as well.
  Python(
      "import zipfile\n"
      "with zipfile.ZipFile('z.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  for i in range(0, 40, 4): z.write('in/t%d.dbf' % i, 'z/t%d.dbf' % i)\n");
  auto run = [&](const std::string& jobs) {
    const fs::path out = dir / ("out" + jobs);
    fs::create_directories(out);
    const fs::path summary = dir / ("summary" + jobs + ".json");
    const int code = Run({"-j", jobs, "-f", "csv", "--no-times", "--summary", summary.string(),
                          "-o", out.string(), (dir / "in").string(), (dir / "other").string(),
                          (dir / "in/t7.dbf").string(), (dir / "z.zip").string()});
    std::string text = messages;
    // The runs differ in their output directory's name alone.
    for (std::size_t at; (at = text.find(out.string())) != std::string::npos;) {
      text.replace(at, out.string().size(), "OUT");
    }
    std::string tree;
    for (const std::string& file : Tree(out)) tree += file + "\n" + ReadFile(out / file);
    std::string json = ReadFile(summary);
    for (std::size_t at; (at = json.find(out.string())) != std::string::npos;) {
      json.replace(at, out.string().size(), "OUT");
    }
    return std::vector<std::string>{std::to_string(code), text, tree, json};
  };
  const auto one = run("1");
  const auto four = run("4");
  // The damaged tables alone would give the failed exit; the clash on t3.csv makes it the usage
  // exit.
  EXPECT_EQ(one[0], std::to_string(UsageExit));  // the clash
  EXPECT_NE(one[1].find("warning: is given twice"), std::string::npos) << one[1];
  EXPECT_NE(one[1].find("is already the output of an earlier table"), std::string::npos) << one[1];
  EXPECT_NE(one[1].find("error 210"), std::string::npos) << one[1];
  EXPECT_GT(one[2].size(), 10000u);
  for (std::size_t k = 0; k < one.size(); ++k) EXPECT_EQ(one[k], four[k]) << k;
}

}  // namespace
}  // namespace korvelin::app

// The batch command with each host call failed in turn, for every fault kind and every way of
// naming the output: nothing crashes, EINTR and short transfers change nothing, any other
// failure is reported with a non-zero exit, and whatever happens the table is untouched and
// every output name holds either what it held before or the complete text, never a part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_command.h"
#include "export/workers.h"
#include "support/dbf_builder.h"
#include "support/fault_host_io.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::FaultHostIo;

std::string Table() {
  testing::DbfBuilder b;
  b.AddField("NAME", 'C', 8).AddField("N", 'N', 5).AddField("BORN", 'D', 8).AddField("OK", 'L', 1);
  b.AddRecord({"ANN", "1", "19650304", "T"}).AddRecord({"BOB", "22", "        ", "F"}, true);
  b.AddRecord({"CAROLINE", "-3.5", "20000229", "?"});
  return b.Bytes();
}

// One way of running the command: its arguments (after "convert", relative to the scenario's
// directory) and the outputs it writes, each with what stands under its name before the run.
struct Scenario {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> outputs;  // name: earlier content ("" for none)
  bool toStandardOutput = false;
  int exit = 0;  // without faults
};

// The scenarios in one output format (its option and extension). A database is made new each
// time; a text output or a workbook also replaces an earlier file, and text also goes to
// standard output.
std::vector<Scenario> Scenarios(const std::string& format) {
  const std::string ext = format.empty() ? "prn" : format;
  const bool text = ext != "sqlite" && ext != "xlsx";
  const std::string earlier = ext != "sqlite" ? "earlier a" : "";
  std::vector<Scenario> all = {
      {"beside the table", {"a.dbf"}, {{"a." + ext, earlier}}},
      {"-o DIR/, two tables",
       {"a.dbf", "b.dbf", "-o", "out/"},
       {{"out/a." + ext, earlier}, {"out/b." + ext, ""}}},
      {"-o FILE, new", {"a.dbf", "-o", "out/x." + ext}, {{"out/x." + ext, ""}}},
      // Refused: the output would replace the table. A failed check must not let it through.
      {"-o TABLE, refused", {"a.dbf", "-o", "a.dbf"}, {}, false, UsageExit},
  };
  if (text) all.push_back({"-o -", {"a.dbf", "-o", "-"}, {{"stdout", ""}}, true});
  for (Scenario& scenario : all) {
    if (!format.empty()) scenario.args.insert(scenario.args.end(), {"-f", format});
  }
  return all;
}

struct Result {
  int exit = 0;
  std::string messages;
  std::map<std::string, std::string> outputs;  // what each output name holds after the run
  std::vector<std::string> entries;            // every name in the directory after the run
};

struct Tally {
  long calls = 0, reported = 0, identical = 0, absorbed = 0;
};

timespec Mtime(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mtim;
}

// Runs `scenario` in a fresh directory through `io` and checks what must hold for any fault.
Result RunScenario(const Scenario& scenario, host::HostIo& io) {
  testing::TempDir dir;
  const std::string table = Table();
  dir.MakeFile("a.dbf", table);
  dir.MakeFile("b.dbf", table);

  dir.MakeDir("out");
  for (const auto& [name, earlier] : scenario.outputs) {
    if (!earlier.empty()) dir.MakeFile(name, earlier);
  }
  const timespec before = Mtime(dir / "a.dbf");

  const fs::path old = fs::current_path();
  fs::current_path(dir.Path());
  int savedStdout = -1;
  if (scenario.toStandardOutput) {
    std::fflush(stdout);
    savedStdout = ::dup(STDOUT_FILENO);
    const int file = ::open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
  }
  std::ostringstream messages;
  Result run;
  run.exit = RunConvertCommand(scenario.args, messages, false, io);
  if (scenario.toStandardOutput) {
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
  }
  fs::current_path(old);

  run.messages = messages.str();
  for (const auto& [name, earlier] : scenario.outputs) {
    run.outputs[name] = fs::exists(dir / name) ? dir.ReadFile(name) : std::string();
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    run.entries.push_back(fs::relative(entry.path(), dir.Path()).string());
  }
  EXPECT_EQ(dir.ReadFile("a.dbf"), table) << "the table changed";
  EXPECT_EQ(dir.ReadFile("b.dbf"), table) << "the table changed";
  const timespec after = Mtime(dir / "a.dbf");
  EXPECT_TRUE(before.tv_sec == after.tv_sec && before.tv_nsec == after.tv_nsec)
      << "the table's time changed";
  return run;
}

TEST(BatchFaults, EveryHostCallFailedInTurnLosesNothing) {
  std::printf("%-6s %-22s %-15s %6s %9s %10s %9s\n", "format", "scenario", "fault", "calls",
              "reported", "identical", "absorbed");
  // A workbook records when it was made: the same time for every run, so that runs compare.
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  for (const std::string format : {"", "csv", "tsv", "jsonl", "sqlite", "xlsx"}) {
    for (const Scenario& scenario : Scenarios(format)) {
      Result clean = RunScenario(scenario, host::SystemHostIo());
      ASSERT_EQ(clean.exit, scenario.exit)
          << format << " " << scenario.name << ": " << clean.messages;
      for (const auto& [name, text] : clean.outputs) ASSERT_FALSE(text.empty()) << name;

      for (const Fault& fault : testing::Faults) {
        Tally tally;
        tally.calls = testing::SweepCalls(fault, [&](FaultHostIo& io, long n) {
          SCOPED_TRACE(format + " " + scenario.name + ", " + fault.name + " at call " +
                       std::to_string(n));
          const Result run = RunScenario(scenario, io);
          if (io.calls < n) return;  // past the last call: a run without faults
          for (const std::string& entry : run.entries) {
            EXPECT_NE(std::find(clean.entries.begin(), clean.entries.end(), entry),
                      clean.entries.end())
                << entry << " was left behind";
          }
          for (const auto& [name, text] : run.outputs) {
            const std::string& earlier = scenario.outputs.at(name);
            if (run.exit == scenario.exit) {
              EXPECT_EQ(text, clean.outputs[name]) << name << ": a wrong output with exit 0";
            } else if (!scenario.toStandardOutput) {
              EXPECT_TRUE(text == earlier || text == clean.outputs[name])
                  << name << " holds a part: \"" << text << "\"";
            }
          }
          if (run.exit == scenario.exit) {
            // Ended as without faults: the fault was retried, or its call does not matter.
            ++(testing::Transparent(fault) ? tally.identical : tally.absorbed);
            return;
          }
          ++tally.reported;
          EXPECT_FALSE(testing::Transparent(fault)) << "exit " << run.exit << ": " << run.messages;
          EXPECT_NE(run.exit, 0) << "a failure reported as success";
          EXPECT_NE(run.messages.find("korvelin convert: "), std::string::npos) << run.messages;
        });
        std::printf("%-6s %-22s %-15s %6ld %9ld %10ld %9ld\n",
                    format.empty() ? "prn" : format.c_str(), scenario.name.c_str(), fault.name,
                    tally.calls, tally.reported, tally.identical, tally.absorbed);
      }
    }
  }
  ::unsetenv("SOURCE_DATE_EPOCH");
}

// `korvelin convert ARGS` through `io` with standard output sent to the file `path`; its exit code.
int RunWithStandardOutputIn(const std::filesystem::path& path, const std::vector<std::string>& args,
                            std::ostringstream& messages, host::HostIo& io) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  const int exit = RunConvertCommand(args, messages, false, io);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return exit;
}

// A failed stat, open or read while looking for the .cpg beside the table is never taken for
// "no .cpg": the text would be decoded in another code page with exit 0.
TEST(BatchFaults, AFailedLookForTheCodePageFileIsNeverAWrongText) {
  testing::TempDir dir;
  testing::DbfBuilder b;
  b.AddField("NAME", 'C', 4).AddRecord({"\xC0NN"});  // Cyrillic A in code page 1251
  b.WriteTo(dir / "a.dbf");
  dir.MakeFile("a.cpg", "1251");
  const std::vector<std::string> args = {(dir / "a.dbf").string(), "-f", "csv", "-o", "-"};
  // The text on standard output of a run through `io`, and its exit code.
  const auto run = [&](host::HostIo& io, int& exit) {
    std::ostringstream messages;
    exit = RunWithStandardOutputIn(dir / "out", args, messages, io);
    return dir.ReadFile("out");
  };
  int exit = 0;
  const std::string clean = run(host::SystemHostIo(), exit);
  ASSERT_EQ(exit, 0);
  ASSERT_NE(clean.find("\xD0\x90"), std::string::npos) << clean;  // decoded as 1251
  for (long n = 1; n <= 30; ++n) {
    FaultHostIo io;
    io.failAt = n;
    const std::string text = run(io, exit);
    if (exit == 0) {
      EXPECT_EQ(text, clean) << "call " << n << " failed";
    }
  }
}

// A table whose text takes a few megabytes: several writes, the later ones behind.
void WriteWideTable(const std::filesystem::path& path) {
  testing::DbfBuilder b;
  b.AddField("NAME", 'C', 60).AddField("QTY", 'N', 6);
  for (int i = 0; i < 20000; ++i) {
    b.AddRecord({"RECORD " + std::to_string(i) + std::string(40, 'x'), "1"});
  }
  b.WriteTo(path);
}

void FailWrite(FaultHostIo& io, int n) {
  io.fails = [n, writes = 0](std::string_view call) mutable {
    return call == "write" && ++writes == n ? ENOSPC : 0;
  };
}

// On standard output the count of a failed run is of the records whose whole line went out:
// a write that fails after others leaves complete lines (and perhaps part of one) behind, and
// the message counts those lines, never what was still in the buffer.
TEST(BatchFaults, AFailedStreamCountsTheLinesThatWentOut) {
  testing::TempDir dir;
  WriteWideTable(dir / "a.dbf");
  // Without csv's header, which may go out in a write of its own before the records.
  for (const std::string format : {"csv", "jsonl"}) {
    FaultHostIo io;
    FailWrite(io, 2);
    std::ostringstream messages;
    std::vector<std::string> args = {(dir / "a.dbf").string(), "-f", format, "-o", "-"};
    if (format == "csv") args.push_back("--no-header");
    const int exit = RunWithStandardOutputIn(dir / "out", args, messages, io);
    EXPECT_NE(exit, 0);
    const std::string text = dir.ReadFile("out");
    const long lines = std::count(text.begin(), text.end(), '\n');
    ASSERT_GT(lines, 0) << format;
    EXPECT_NE(messages.str().find(" " + std::to_string(lines) +
                                  " of 20000 records written to standard output"),
              std::string::npos)
        << format << ": " << lines << " lines went out; " << messages.str();
  }
  // A device is written straight through as well: nothing reached a full one.
  std::ostringstream messages;
  const std::vector<std::string> args = {(dir / "a.dbf").string(), "-f", "csv", "-o", "/dev/full"};
  EXPECT_NE(RunConvertCommand(args, messages, false, host::SystemHostIo()), 0);
  EXPECT_NE(messages.str().find("0 of 20000 records written to /dev/full"), std::string::npos)
      << messages.str();
}

// --into: a write of the one file that fails loses the file, whose earlier tables' records
// cannot be told from a part-written table's: nothing is left, and the tables after it fail.
TEST(BatchFaults, AFailedWriteOfOneFileForManyTablesLeavesNothing) {
  testing::TempDir dir;
  testing::DbfBuilder small;
  small.AddField("NAME", 'C', 60).AddField("QTY", 'N', 6).AddRecord({"ann", "1"});
  small.WriteTo(dir / "a.dbf");
  WriteWideTable(dir / "b.dbf");
  small.WriteTo(dir / "c.dbf");
  FaultHostIo io;
  FailWrite(io, 2);  // a's records are written out when it ends, b's first buffer fails
  std::ostringstream messages;
  const std::vector<std::string> args = {"-f",
                                         "csv",
                                         "--into",
                                         (dir / "all.csv").string(),
                                         (dir / "a.dbf").string(),
                                         (dir / "b.dbf").string(),
                                         (dir / "c.dbf").string()};
  EXPECT_EQ(RunConvertCommand(args, messages, false, io), 1);
  EXPECT_NE(messages.str().find("b.dbf: error 101"), std::string::npos) << messages.str();
  EXPECT_NE(messages.str().find("all.csv: error 101"), std::string::npos) << messages.str();
  EXPECT_NE(messages.str().find("not appended: " + (dir / "all.csv").string() +
                                " was lost when an earlier table could not be written to it"),
            std::string::npos)
      << messages.str();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 3) << "a file was left";
}

// A write that fails in the middle of a file, while the next text is laid, fails the table:
// the earlier file of that name stays as it was and nothing else is left.
TEST(BatchFaults, AWriteFailedInTheMiddleKeepsTheEarlierFile) {
  for (const std::string format : {"csv", "tsv", "jsonl"}) {
    SCOPED_TRACE(format);
    testing::TempDir dir;
    WriteWideTable(dir / "a.dbf");
    const std::string name = "a." + format;
    dir.MakeFile(name, "earlier");
    FaultHostIo io;
    FailWrite(io, 1);  // the first full buffer's
    std::ostringstream messages;
    const std::vector<std::string> args = {(dir / "a.dbf").string(), "-f", format};
    const fs::path old = fs::current_path();
    fs::current_path(dir.Path());
    const int exit = RunConvertCommand(args, messages, false, io);
    fs::current_path(old);
    EXPECT_NE(exit, 0);
    EXPECT_NE(messages.str().find("No space left on device"), std::string::npos) << messages.str();
    EXPECT_EQ(dir.ReadFile(name), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 2) << "a file was left";
  }
}

// The library writes a workbook and its temporary files itself, past the HostIo: those writes
// fail here by a limit on the size of any file this process writes, each limit failing them at
// another point, in the temporary files or in the workbook. Whatever fails, the workbook is
// complete or the earlier file stays, and no temporary file is left.
TEST(BatchFaults, AWorkbookWhoseOwnWritesFailLosesNothing) {
  testing::TempDir dir;
  WriteWideTable(dir / "a.dbf");
  const fs::path temporaries = dir.MakeDir("tmp");
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  ::setenv("TMPDIR", temporaries.c_str(), 1);
  const std::vector<std::string> args = {(dir / "a.dbf").string(), "-f", "xlsx"};
  std::ostringstream messages;
  ASSERT_EQ(RunConvertCommand(args, messages, false), 0) << messages.str();
  const std::string clean = dir.ReadFile("a.xlsx");
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit unlimited{};
  ::getrlimit(RLIMIT_FSIZE, &unlimited);
  long failed = 0;
  for (rlim_t limit = 4096; limit <= (16u << 20); limit *= 2) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    dir.MakeFile("a.xlsx", "earlier");
    messages.str("");
    rlimit limited = unlimited;
    limited.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const int exit = RunConvertCommand(args, messages, false);
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    if (exit == 0) {
      EXPECT_EQ(dir.ReadFile("a.xlsx"), clean) << "a wrong workbook with exit 0";
    } else {
      ++failed;
      EXPECT_EQ(dir.ReadFile("a.xlsx"), "earlier");
      EXPECT_NE(messages.str().find("korvelin convert: "), std::string::npos) << messages.str();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 3) << "a file was left";
    EXPECT_TRUE(fs::is_empty(temporaries)) << "a temporary file was left";
  }
  std::signal(SIGXFSZ, previous);
  ::unsetenv("TMPDIR");
  ::unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_GT(failed, 5);
}

// A write that transfers part of a buffer and then fails: every record whose whole line went
// out is counted, for each format and number of workers, never only those of earlier buffers.
TEST(BatchFaults, ARecordsLineWrittenWholeByAPartialWriteCounts) {
  testing::TempDir dir;
  WriteWideTable(dir / "a.dbf");
  for (const std::string format : {"prn", "csv", "jsonl"}) {
    for (const std::string workers : {"0", "3"}) {
      SCOPED_TRACE(format + ", " + workers + " workers");
      // The first write takes half the buffer (in the middle of a line), the next fails.
      FaultHostIo io;
      io.only = {FaultHostIo::Call::Write};
      io.shortWrite = true;
      io.failAt = 1;
      io.FailEvery("write", ENOSPC);  // asked only of the writes not shortened
      std::ostringstream messages;
      // csv without its header, which may go out in a write of its own.
      std::vector<std::string> args = {
          (dir / "a.dbf").string(), "-f", format, "-o", "-", "--threads", workers};
      if (format == "csv") args.push_back("--no-header");
      EXPECT_NE(RunWithStandardOutputIn(dir / "out", args, messages, io), 0);
      const std::string text = dir.ReadFile("out");
      ASSERT_GT(text.size(), 0u);
      const long lines = std::count(text.begin(), text.end(), '\n');
      EXPECT_NE(messages.str().find(" " + std::to_string(lines) +
                                    " of 20000 records written to standard output"),
                std::string::npos)
          << lines << " lines went out; " << messages.str();
    }
  }
}

// prn to a named file that fails part-way discards the file as the other formats do, and says
// so: nothing of the table is kept.
TEST(BatchFaults, AFailedPrnFileSaysNoneKept) {
  testing::TempDir dir;
  WriteWideTable(dir / "a.dbf");
  dir.MakeFile("a.prn", "earlier");
  FaultHostIo io;
  FailWrite(io, 2);
  std::ostringstream messages;
  const std::vector<std::string> args = {(dir / "a.dbf").string(), "--threads", "0"};
  EXPECT_NE(RunConvertCommand(args, messages, false, io), 0);
  EXPECT_NE(messages.str().find("records written, none kept (" + (dir / "a.prn").string() +
                                " is left as it was)"),
            std::string::npos)
      << messages.str();
  EXPECT_EQ(dir.ReadFile("a.prn"), "earlier");
}

// Where no thread can be had (here an address space too small for another thread's stack),
// a conversion asking for workers runs with fewer or none, and its text is the same.
TEST(BatchFaults, NoThreadToBeHadStillConverts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
  testing::TempDir dir;
  WriteWideTable(dir / "a.dbf");
  const std::string table = (dir / "a.dbf").string();
  for (const std::string format : {"csv", "prn"}) {
    SCOPED_TRACE(format);
    std::ostringstream messages;
    const std::vector<std::string> one = {table,       "-f", format, "-o", (dir / "one").string(),
                                          "--threads", "0"};
    ASSERT_EQ(RunConvertCommand(one, messages, false, host::SystemHostIo()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Threads that hold every stack the earlier tests left for reuse, so a new thread needs
      // new memory; then the address space in use now, and room for the conversion's buffers
      // but no stack.
      const exporter::JobQueue holding(16, 1, [](std::size_t) {});
      std::FILE* statm = std::fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) ::_exit(100);
      std::fclose(statm);
      const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (12u << 20);
      const struct rlimit tight = {limit, limit};
      if (::setrlimit(RLIMIT_AS, &tight) != 0) ::_exit(101);
      const std::size_t started = exporter::JobQueue(3, 1, [](std::size_t) {}).Count();
      std::ostringstream ignored;
      const std::vector<std::string> many = {
          table, "-f", format, "-o", (dir / "many").string(), "--threads", "3"};
      const int exit = RunConvertCommand(many, ignored, false, host::SystemHostIo());
      ::_exit(started >= 3 ? 102 : exit);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(dir.ReadFile("many") == dir.ReadFile("one"));
  }
#endif
}

}  // namespace
}  // namespace korvelin::app

// A whole conversation with each host call failed in turn, for every fault kind: nothing
// crashes, EINTR and short transfers change nothing, and any other failure is shown (a
// numbered error, or the status display) and never ends in the completion screen with a
// wrong or missing output; the table is never changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/frontend/keys.h"
#include "support/dbf_builder.h"
#include "support/dialogue.h"
#include "support/fault_host_io.h"

namespace korvelin::converter {
namespace {

using platform::key::Enter;
using platform::key::Esc;
using testing::FaultHostIo;

std::string Customers() {
  return testing::DbfBuilder()
      .AddField("NAME", 'C', 6)
      .AddField("BORN", 'D', 8)
      .AddRecord({"SMITH", "19650304"})
      .AddRecord({"JONES", "        "}, true)
      .Bytes();
}

struct Outcome {
  int exitCode = -1;  // -1: the program waits for a key the script does not have
  std::string output;
  bool finished = false;  // the completion screen
  bool halted = false;    // a numbered error reported
  std::string statusRow;  // row 13, where the status display shows its text
};

timespec Mtime(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mtim;
}

// The title, the form with blank paths, the one table, the end.
Outcome Converse(host::HostIo& io) {
  testing::Dialogue d(io);
  const std::string table = Customers();
  d.dir.MakeFile("CUST.DBF", table);
  const timespec before = Mtime(d.dir / "CUST.DBF");
  d.Keys({'x', Esc, Enter, Enter, Enter, Esc});
  Outcome outcome;
  try {
    outcome.exitCode = d.Run();
  } catch (const platform::ScriptExhausted&) {
  }
  const auto prn = d.dir / "CUST.PRN";
  if (std::filesystem::exists(prn)) outcome.output = d.dir.ReadFile("CUST.PRN");
  outcome.finished = d.ScreenShows("KORVELIN has finished.");
  // The error report, or the I/O check's run-time error.
  outcome.halted = (d.ScreenShows("Program halted.") && d.ScreenShows("Error # ")) ||
                   d.ScreenShows("Runtime error ");
  outcome.statusRow = d.dialogue.Row(13);
  EXPECT_EQ(d.dir.ReadFile("CUST.DBF"), table) << "the table changed";
  const timespec after = Mtime(d.dir / "CUST.DBF");
  EXPECT_TRUE(before.tv_sec == after.tv_sec && before.tv_nsec == after.tv_nsec)
      << "the table's time changed";
  return outcome;
}

TEST(DialogueFaults, EveryHostCallFailedInTurnIsShownOrChangesNothing) {
  const Outcome clean = Converse(host::SystemHostIo());
  ASSERT_EQ(clean.exitCode, 0);
  ASSERT_TRUE(clean.finished);
  ASSERT_FALSE(clean.output.empty());

  std::printf("%-15s %6s %9s %7s %8s %10s\n", "fault", "calls", "identical", "halted", "waiting",
              "status");
  for (const testing::Fault& fault : testing::Faults) {
    long identical = 0, halted = 0, waiting = 0, statusShown = 0;
    const long calls = testing::SweepCalls(fault, [&](FaultHostIo& io, long n) {
      SCOPED_TRACE(std::string(fault.name) + " at call " + std::to_string(n));
      const Outcome run = Converse(io);
      if (io.calls < n) return;
      if (run.exitCode == 0 && run.finished) {
        // The completion screen only after the whole text.
        EXPECT_EQ(run.output, clean.output) << "completion screen with a wrong output";
        ++identical;
        return;
      }
      EXPECT_FALSE(testing::Transparent(fault))
          << "exit " << run.exitCode << ", status row: " << run.statusRow;
      EXPECT_FALSE(run.finished) << "completion screen after a failure";
      if (run.exitCode > 0) {
        // A numbered error: the report stands on the screen.
        EXPECT_TRUE(run.halted) << "exit " << run.exitCode << " without its report";
        ++halted;
      } else {
        // The status display names the failure; it waits for Esc (-1: the script's Esc went
        // elsewhere before), and after a failed write the program then ends.
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == -1) << "exit " << run.exitCode;
        EXPECT_EQ(run.statusRow.find("No Error"), std::string::npos);
        EXPECT_NE(run.statusRow.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
            << "no status text: " << run.statusRow;
        ++(run.exitCode == 0 ? statusShown : waiting);
      }
    });
    std::printf("%-15s %6ld %9ld %7ld %8ld %10ld\n", fault.name, calls, identical, halted, waiting,
                statusShown);
  }
}

}  // namespace
}  // namespace korvelin::converter

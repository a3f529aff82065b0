// Whole conversations under faults. Every heap allocation made to find no room in turn, by
// the allocation's number and by the heap budget: each run ends in the 217 report (the program
// halted) or in the soft failure the screens allow (a window not saved, a PushWindow prompt,
// an empty pick list), never in a crash, a hang or a wrong output. Every host call failed in
// turn, for every fault kind: EINTR and short transfers change nothing, and any other failure
// is shown (a numbered error, or the status display) and never ends in the completion screen
// with a wrong or missing output; the table is never changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/frontend/keys.h"
#include "support/dbf_builder.h"
#include "support/dialogue.h"
#include "support/fault_host_io.h"

namespace korvelin::converter {
namespace {

using platform::key::Enter;
using platform::key::Esc;
using testing::Dialogue;
using testing::FaultHostIo;

std::string Customers() {
  return testing::DbfBuilder()
      .AddField("NAME", 'C', 6)
      .AddField("BORN", 'D', 8)
      .AddRecord({"SMITH", "19650304"})
      .AddRecord({"JONES", "        "}, true)
      .Bytes();
}

struct HeapOutcome {
  int exitCode = -1;  // -1: the key script ran out (the program waited for a key)
  std::int16_t status = -1;
  std::string first, second;  // the outputs of the two cycles
  bool halted217 = false;     // the screen shows the 217 report
  std::size_t tones = 0;      // bells: each report rings one
};

std::string ReadIfThere(Dialogue& d, const char* name) {
  return std::filesystem::exists(d.dir / name) ? d.dir.ReadFile(name) : std::string();
}

// Two cycles: A.DBF, then another cycle and B.DBF, then the end. `arm` may limit the heap.
HeapOutcome Converse(std::uint32_t budget, const std::function<void(platform::Heap&)>& arm) {
  Dialogue d(budget);
  d.dir.MakeFile("A.DBF", Customers());
  d.dir.MakeFile("B.DBF", Customers());
  d.Keys({'x', Esc, Enter, Enter, Enter, 'x'});
  d.Keys({Enter, Enter});
  d.dialogue.frontend.PushExtended(platform::scan::Down);  // to B.DBF
  d.Keys({Enter, Esc});
  platform::Heap& heap = d.dialogue.system.runtime.Memory();
  if (arm) arm(heap);
  HeapOutcome outcome;
  try {
    outcome.exitCode = d.Run();
  } catch (const platform::ScriptExhausted&) {
  }
  heap.OnTake = nullptr;
  outcome.status = d.status;
  outcome.first = ReadIfThere(d, "A.PRN");
  outcome.second = ReadIfThere(d, "B.PRN");
  outcome.halted217 =
      d.ScreenShows("Program halted.") && d.ScreenShows("Error # 217 (Insufficient memory)");
  outcome.tones = d.dialogue.frontend.Tones().size();
  return outcome;
}

// What each run may end in, against the run without faults.
// How the runs ended, printed at the end of the sweep.
struct Tally {
  int halted = 0, nothingChosen = 0, unreported = 0, prompted = 0;
};

void ExpectSoundEnd(const HeapOutcome& run, const HeapOutcome& clean, Tally& tally) {
  if (run.exitCode == 217) {
    ++tally.halted;
    EXPECT_TRUE(run.halted217) << "exit 217 without its report";
    return;
  }
  EXPECT_FALSE(run.halted217);
  for (const std::string* out : {&run.first, &run.second}) {
    EXPECT_TRUE(out->empty() || *out == clean.first) << "a partial output: " << *out;
  }
  // No room for the pick list's window: the list is empty, as if nothing was chosen, and the
  // program ends after the status display.
  if (run.status == status::NothingChosen) {
    ++tally.nothingChosen;
    EXPECT_EQ(run.exitCode, 0);
    return;
  }
  if (run.exitCode == 0 && run.tones == clean.tones) {
    // A window not saved is reported by nothing: the work is done all the same.
    ++tally.unreported;
    EXPECT_EQ(run.first, clean.first);
    EXPECT_EQ(run.second, clean.second);
    return;
  }
  // A PushWindow prompt takes a key of the script: the conversation goes another way, but
  // only after that report.
  ++tally.prompted;
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == -1) << "exit " << run.exitCode;
  EXPECT_GT(run.tones, clean.tones) << "the run went another way without a report";
}

TEST(HeapFaults, EachAllocationOfAConversationFindsNoRoomInTurn) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> takes;  // in use before, size
  const HeapOutcome clean = Converse(platform::Heap::DefaultBudget, [&](platform::Heap& heap) {
    heap.OnTake = [&](std::uint32_t used, std::uint32_t size) { takes.emplace_back(used, size); };
  });
  ASSERT_EQ(clean.exitCode, 0);
  ASSERT_FALSE(clean.first.empty());
  ASSERT_EQ(clean.first, clean.second);
  ASSERT_GT(takes.size(), 10u);

  Tally tally;
  // By number: once n blocks are taken, the heap has no room left for good.
  for (std::size_t n = 0; n < takes.size(); ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n + 1) + " of " + std::to_string(takes.size()));
    std::size_t count = 0;
    const HeapOutcome run = Converse(platform::Heap::DefaultBudget, [&](platform::Heap& heap) {
      if (n == 0) heap.SetBudget(0);
      heap.OnTake = [&, n](std::uint32_t, std::uint32_t) {
        if (++count == n) heap.SetBudget(0);
      };
    });
    EXPECT_EQ(count, n) << "an allocation found room";
    ExpectSoundEnd(run, clean, tally);
  }

  // By budget (as --heap sets it): each budget at which one more allocation first finds no
  // room (a block needs more room than its size).
  std::vector<std::uint32_t> budgets;
  std::uint32_t highest = 0;
  for (auto [used, size] : takes) {
    if (used + size < highest) continue;
    highest = used + size;
    budgets.push_back(highest);
  }
  budgets.erase(std::unique(budgets.begin(), budgets.end()), budgets.end());
  for (std::uint32_t budget : budgets) {
    SCOPED_TRACE("heap budget " + std::to_string(budget));
    ExpectSoundEnd(Converse(budget, nullptr), clean, tally);
  }
  EXPECT_EQ(Converse(highest + 1, nullptr).first, clean.first);
  std::printf(
      "%zu allocations, %zu budgets: %d halted with 217, %d empty pick lists, %d windows "
      "not saved, %d PushWindow prompts\n",
      takes.size(), budgets.size(), tally.halted, tally.nothingChosen, tally.unreported,
      tally.prompted);
}

struct FaultOutcome {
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
FaultOutcome ConverseThrough(host::HostIo& io) {
  Dialogue d(io);
  const std::string table = Customers();
  d.dir.MakeFile("CUST.DBF", table);
  const timespec before = Mtime(d.dir / "CUST.DBF");
  d.Keys({'x', Esc, Enter, Enter, Enter, Esc});
  FaultOutcome outcome;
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
  const FaultOutcome clean = ConverseThrough(host::SystemHostIo());
  ASSERT_EQ(clean.exitCode, 0);
  ASSERT_TRUE(clean.finished);
  ASSERT_FALSE(clean.output.empty());

  std::printf("%-15s %6s %9s %7s %8s %10s\n", "fault", "calls", "identical", "halted", "waiting",
              "status");
  for (const testing::Fault& fault : testing::Faults) {
    long identical = 0, halted = 0, waiting = 0, statusShown = 0;
    const long calls = testing::SweepCalls(fault, [&](FaultHostIo& io, long n) {
      SCOPED_TRACE(std::string(fault.name) + " at call " + std::to_string(n));
      const FaultOutcome run = ConverseThrough(io);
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

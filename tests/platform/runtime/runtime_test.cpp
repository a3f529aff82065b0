/*
 * Checks the runtime's exit chain, pending I/O result, heap budget and environment lookup. Machine
 * joins a runtime to a headless PC and gathers standard output in a string. Where the runtime ends
 * the program it throws ProgramEnd, so the tests catch that and compare the exit code.
 */
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontend/clocks.h"
#include "platform/frontend/headless_frontend.h"

namespace korvelin::platform {
namespace {

struct Machine {
  explicit Machine(std::uint32_t heap = Heap::DefaultBudget) : pc({}, frontend, clock), runtime(pc, heap) {
    runtime.StandardOutput = [this](std::string_view text) { output += text; };
  }
  FakeClock clock;
  HeadlessFrontend frontend{clock};
  Pc pc;
  Runtime runtime;
  std::string output;
};

TEST(ExitChain, RunsNewestFirstThenEndsWithTheCode) {
  Machine m;
  std::vector<std::string> ran;
  auto install = [&](std::string name) {
    // Each handler keeps the one before it and puts it back when it runs, so the chain unwinds
    // from second to first and ends empty. Both name and saved are captured by value, since
    // install has returned by then.
    auto saved = m.runtime.ExitChain;
    m.runtime.ExitChain = [&, name, saved] {
      m.runtime.ExitChain = saved;
      ran.push_back(name);
    };
  };
  install("first");
  install("second");
  try {
    m.runtime.HaltProgram(7);
    FAIL() << "HaltProgram returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 7);
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"second", "first"}));
  EXPECT_FALSE(m.runtime.ExitChain);
}

TEST(IoResult, OnePendingResultTakenOrCheckedWithItsMessage) {
  Machine m;
  m.runtime.SetIoResult(2);
  m.runtime.SetIoResult(5);  // the first result stays until it is taken
  EXPECT_TRUE(m.runtime.IoPending());
  EXPECT_EQ(m.runtime.TakeIoResult(), 2);
  EXPECT_EQ(m.runtime.TakeIoResult(), 0);
  m.runtime.IoCheck();  // nothing pending: nothing happens
  m.runtime.SetIoResult(101);
  try {
    m.runtime.IoCheck();
    FAIL() << "IoCheck returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 101);
  }
  // Searching backwards from position 0 tests only the start of the text; what follows the colon
  // may vary.
  EXPECT_EQ(m.output.rfind("Runtime error 101 at 0000:", 0), 0u) << m.output;
  EXPECT_EQ(m.output.substr(m.output.size() - 3), ".\r\n");
}

TEST(Heap, BudgetBoundsTheLargestBlockAndBlocksGiveBack) {
  Machine m(1000);
  EXPECT_EQ(m.runtime.LargestFreeBlock(), 1000u);
  {
    HeapBlock block = m.runtime.GetMem(600);
    EXPECT_EQ(m.runtime.LargestFreeBlock(), 400u);
    // The move hands over the claim on the 600 bytes. If both objects gave it back at the closing
    // brace, the free total would pass 1000.
    HeapBlock moved = std::move(block);
    EXPECT_EQ(m.runtime.LargestFreeBlock(), 400u);
  }
  EXPECT_EQ(m.runtime.LargestFreeBlock(), 1000u);
  try {
    m.runtime.GetMem(1001);
    FAIL() << "GetMem returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 203);
  }
}

TEST(Environment, NameIsUpperCasedAndValueCut) {
  Machine m;
  m.runtime.Environment = [](const std::string& name) -> std::optional<std::string> {
    // Only the upper-case name is answered, so asking for it in lower case proves the conversion;
    // of the 300 characters, 255 must come back.
    if (name == "COUNTRY") return std::string(300, '4');
    return std::nullopt;
  };
  EXPECT_EQ(m.runtime.GetEnvVar("country").size(), 255u);
  EXPECT_EQ(m.runtime.GetEnvVar("PATHX"), "");
}

}  // namespace
}  // namespace korvelin::platform

/*
 * Drives the error reporter on a headless machine and reads back the screen, the cursor and the
 * exit code. A test sets the error number and context, or calls Raise, and the report then ends
 * the program by throwing ProgramEnd, which the tests catch in place of a real exit. The fixture
 * owns the machine and a fake environment, and both must outlive the Errors object built on them.
 * The message table, trimming and country lookup are static and need no machine.
 */
#include "errors/errors.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/headless_machine.h"

namespace korvelin::errors {
namespace {

struct ErrorsFixture : ::testing::Test {
  testing::HeadlessMachine machine;
  // Stands in for the process environment, so a COUNTRY setting on the host cannot change the
  // results. Fill it before Make, because Errors reads it while being constructed.
  std::map<std::string, std::string> environment;

  Errors Make() {
    // The lambda holds the fixture's address and looks the name up at call time. A name missing
    // from the map gives nullopt, which differs from a variable set to an empty string.
    machine.runtime.Environment = [this](const std::string& name) -> std::optional<std::string> {
      auto it = environment.find(name);
      if (it == environment.end()) return std::nullopt;
      return it->second;
    };
    return Errors(machine.runtime, machine.console);
  }

  // Runs ReportError and returns the exit code it ended the program with.
  int ReportExitCode(Errors& errors) {
    try {
      errors.ReportError();
    } catch (const platform::ProgramEnd& end) {
      return end.exitCode;
    }
    // Reached only when no ProgramEnd was thrown, for example with error number 0. The failure is
    // recorded without stopping the test, and -1 matches no code expected here.
    ADD_FAILURE() << "ReportError returned";
    return -1;
  }
};

TEST_F(ErrorsFixture, StartsCleared) {
  Errors errors = Make();
  EXPECT_EQ(errors.ErrorNumber, 0);
  EXPECT_EQ(errors.ErrorContext, "");
  EXPECT_TRUE(errors.HaltOnError);
  EXPECT_FALSE(errors.ZeroBasedCoords);
  EXPECT_FALSE(errors.CenturyOn);
  EXPECT_EQ(errors.DateFormat, 0);
  EXPECT_EQ(errors.CountryCode, 0);
}

TEST_F(ErrorsFixture, ReportWritesFourLinesAtTheCursorAndHalts) {
  Errors errors = Make();
  // The column comes first and the row second. Starting at row 5, the four report lines fill rows
  // 5 to 8 and leave the cursor at row 9.
  machine.console.MoveCursor(1, 5);
  bool exitRan = false;
  // Shows that the exit chain still runs when the program ends through an error.
  machine.runtime.ExitChain = [&] { exitRan = true; };
  errors.ErrorNumber = 215;
  errors.ErrorContext = "No database in use [GoTop]";
  EXPECT_EQ(ReportExitCode(errors), 215);
  EXPECT_TRUE(exitRan);
  EXPECT_EQ(errors.ErrorContext, "");
  // Row 5 holds the bell line (the bell itself shows nothing), then the report.
  EXPECT_EQ(machine.probe.Bytes(5, 1, 10), std::string(10, ' '));
  EXPECT_EQ(machine.probe.Bytes(6, 1, 15), "Program halted.");
  EXPECT_EQ(machine.probe.Bytes(7, 1, 32), "Error # 215 (No database in use)");
  EXPECT_EQ(machine.probe.Bytes(8, 1, 26), "No database in use [GoTop]");
  EXPECT_EQ(machine.console.CursorRow(), 9);
  EXPECT_EQ(machine.console.CursorCol(), 1);
}

TEST_F(ErrorsFixture, ReportPadsNumberToThreeColumnsAndKeepsEmptyContextLine) {
  struct Case {
    std::int16_t number;
    std::string line;
  } cases[] = {
      {2, "Error #   2 (File not found)"},
      {7, "Error #   7 (Undefined error)"},
      {107, "Error # 107 (Undefined error)"},
      {254, "Error # 254 (Vireo internal error)"},
      {1000, "Error # 1000 (Undefined error)"},
      {-5, "Error #  -5 (Undefined error)"},
  };
  for (const Case& c : cases) {
    // A new machine for each case puts the cursor back at row 1, so the number line is in row 3
    // every time.
    testing::HeadlessMachine fresh;
    Errors errors(fresh.runtime, fresh.console);
    errors.ErrorNumber = c.number;
    try {
      errors.ReportError();
      ADD_FAILURE() << c.number << " returned";
    } catch (const platform::ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, c.number);
    }
    // Reads one column more than the line holds, so extra text after the closing bracket would
    // fail the comparison.
    EXPECT_EQ(fresh.probe.Bytes(3, 1, static_cast<int>(c.line.size()) + 1), c.line + " ")
        << c.number;
    EXPECT_EQ(fresh.console.CursorRow(), 5) << "empty context still ends its line";
  }
}

TEST_F(ErrorsFixture, ReportWithoutErrorDoesNothing) {
  Errors errors = Make();
  errors.ErrorContext = "kept";
  errors.ReportError();
  EXPECT_EQ(machine.console.CursorRow(), 1);
  EXPECT_EQ(errors.ErrorContext, "kept");
}

TEST_F(ErrorsFixture, RaiseWithoutHaltLeavesStateForTheCaller) {
  Errors errors = Make();
  errors.HaltOnError = false;
  errors.Raise(212, "Invalid record number = 4 (A.DBF)  [GetDbfRecord]");
  EXPECT_EQ(errors.ErrorNumber, 212);
  // Taking the context returns it and clears it in one step, so a second read finds it empty.
  EXPECT_EQ(errors.TakeErrorContext(), "Invalid record number = 4 (A.DBF)  [GetDbfRecord]");
  EXPECT_EQ(errors.ErrorContext, "");
  errors.HaltOnError = true;
  EXPECT_THROW(errors.Raise(210, "X is not a dBASE database."), platform::ProgramEnd);
}

TEST(MessageTable, HasItsSeventyTwoEntriesAndNoOthers) {
  int defined = 0;
  // The range reaches well past both ends of the table, so the count also catches a stray entry
  // outside it. An entry added on purpose must raise the expected count.
  for (int n = -300; n < 600; ++n) {
    if (Errors::MessageText(n) != "Undefined error") ++defined;
  }
  EXPECT_EQ(defined, 72);
  EXPECT_EQ(Errors::MessageText(1), "Invalid DOS function code");
  EXPECT_EQ(Errors::MessageText(17), "Cannot rename across drives");
  EXPECT_EQ(Errors::MessageText(106), "Invalid numeric format");
  EXPECT_EQ(Errors::MessageText(155), "Bad drive request structure length");
  EXPECT_EQ(Errors::MessageText(209), "Overlay file read error");
  EXPECT_EQ(Errors::MessageText(210), "Not a dBASE data file");
  EXPECT_EQ(Errors::MessageText(224), "Cyclical relationship detected");
  EXPECT_EQ(Errors::MessageText(243), "TimeDiff result negative");
  EXPECT_EQ(Errors::MessageText(252), "Unable to initialize serial port for print spooling");
  for (int n : {7, 9, 11, 13, 14, 18, 99, 107, 149, 163, 199, 225, 238, 255, 0, -1}) {
    EXPECT_EQ(Errors::MessageText(n), "Undefined error") << n;
  }
}

TEST(RTrim, RemovesTrailingBlanksOnly) {
  EXPECT_EQ(Errors::RTrim("ABC  "), "ABC");
  EXPECT_EQ(Errors::RTrim("    "), "");
  EXPECT_EQ(Errors::RTrim(" AB"), " AB");
  EXPECT_EQ(Errors::RTrim("AB\t"), "AB\t");
}

// The result is a small index, not the dialling code: 44 gives 2 and 49 gives 5. Blanks are
// dropped wherever they stand, so "  0 3 9" reads as 039 and gives 3, and text from the comma on
// has no effect. A fourth digit is not forgiven: 0044 gives 0 although 044 gives 2. Unlisted codes
// also fall back to 0.
TEST(CountryIndex, FollowsTheCleanUpRules) {
  struct Case {
    const char* value;
    std::uint8_t index;
  } cases[] = {
      {"", 0},      {"1", 0},      {"44", 2},   {"39", 3},    {"33", 4},
      {"49", 5},    {"34", 6},     {"049", 5},  {"044,437,C:\\DOS\\COUNTRY.SYS", 2},
      {" 4 9 ", 5}, {"1000", 0},   {"0044", 0}, {"001", 0},   {"45", 0},
      {"4", 0},     {"  0 3 9", 3}, {"x44", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Errors::CountryIndex(c.value), c.index) << c.value;
}

TEST_F(ErrorsFixture, StartUpReadsCountry) {
  environment["COUNTRY"] = "049";
  Errors errors = Make();
  EXPECT_EQ(errors.CountryCode, 5);
  // The same index selects the date layout, so one variable sets both fields.
  EXPECT_EQ(errors.DateFormat, 5);
}

}  // namespace
}  // namespace korvelin::errors

/*
 * Exercises the text console on a headless PC: writing and scrolling inside a window, cursor
 * moves, colours, start-up, key reading, breaks, sound and delays. Console calls change the
 * emulated screen memory and BIOS data, which the tests read back through the probe and the Pc,
 * while the headless frontend supplies keys and records tones and presented screens. Console and
 * probe coordinates count from 1, but the BIOS cursor, the stored window corners and the
 * frontend's lines count from 0.
 */
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/frontend/break_signal.h"
#include "platform/frontend/keys.h"
#include "support/headless_machine.h"

namespace korvelin::platform {
namespace {

using testing::HeadlessMachine;

// The break flag is process-wide; the test support clears it before every test.
class ConsoleTest : public ::testing::Test {
 protected:
  // The window rows as text, row by row, from screen row `top` for `height` rows.
  std::vector<std::string> Rows(int top, int left, int width, int height) {
    std::vector<std::string> rows;
    for (int row = top; row < top + height; ++row) rows.push_back(m.probe.Bytes(row, left, width));
    return rows;
  }

  // Must stay ahead of console, which is a reference into it.
  HeadlessMachine m;
  Console& console = m.console;
};

TEST_F(ConsoleTest, WritesWrapAndScrollInsideTheWindow) {
  console.SetWindow(11, 6, 20, 8);  // 10 x 3
  console.CurrentAttr = 0x1E;
  // The first 30 characters fill the window, and writing the last cell scrolls it at once. The
  // remaining six land on the fresh bottom row, which leaves the cursor in column 7.
  console.ConsoleOut("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  EXPECT_EQ(Rows(6, 11, 10, 3),
            (std::vector<std::string>{"KLMNOPQRST", "UVWXYZ0123", "456789    "}));
  EXPECT_EQ(console.CursorCol(), 7);
  EXPECT_EQ(console.CursorRow(), 3);
  // Column 20 of the bottom row was never written, so its attribute can only come from the scroll.
  EXPECT_EQ(m.probe.Attr(8, 20), 0x1E) << "the row scrolled in takes CurrentAttr";
  // Nothing outside the window moved.
  EXPECT_EQ(m.probe.Bytes(6, 10, 1) + m.probe.Bytes(6, 21, 1) + m.probe.Bytes(5, 11, 10) +
                m.probe.Bytes(9, 11, 10),
            std::string(22, ' '));
  EXPECT_EQ(m.probe.Attr(6, 10), 0x07);
}

TEST_F(ConsoleTest, ControlCharactersMoveTheCursor) {
  console.SetWindow(5, 3, 14, 5);
  console.ConsoleOut("AB\rC");  // CR: back to the window's first column
  EXPECT_EQ(m.probe.Bytes(3, 5, 2), "CB");
  // The cursor is in column 2, so one step back reaches the edge and the other two do nothing. D
  // replaces C, and B is still there.
  console.ConsoleOut("\b\b\bD");  // BS stops at the window's left edge and erases nothing
  EXPECT_EQ(m.probe.Bytes(3, 5, 2), "DB");
  console.ConsoleOut("\nE");  // LF keeps the column
  EXPECT_EQ(m.probe.Bytes(4, 6, 1), "E");
  // The cursor is in column 3 of row 2. The first LF reaches the last row and the second scrolls,
  // which drops the "DB" line and moves E to the top.
  console.ConsoleOut("\n\nF");  // LF on the last row scrolls
  EXPECT_EQ(Rows(3, 5, 3, 3), (std::vector<std::string>{" E ", "   ", "  F"}));
  console.ConsoleOutLine("G");
  EXPECT_EQ(console.CursorCol(), 1);
  EXPECT_EQ(console.CursorRow(), 3);
  int column = console.CursorCol();
  console.ConsoleOut("\a");
  EXPECT_EQ(console.CursorCol(), column) << "a bell writes nothing";
  // The bell is one tone switched on and then off, recorded as frequency 0.
  EXPECT_EQ(m.frontend.Tones(), (std::vector<std::uint16_t>{Console::BellHz, 0}));
}

TEST_F(ConsoleTest, InsertLineMovesTheRowsBelowDown) {
  console.SetWindow(2, 2, 4, 4);
  console.ConsoleOut("111222333");  // the last character scrolls the window: 222 333 ___
  console.MoveCursor(2, 1);
  console.InsertLine();
  EXPECT_EQ(Rows(2, 2, 3, 3), (std::vector<std::string>{"   ", "222", "333"}));
  // On the last row there is nothing below to push down, so InsertLine just blanks that row.
  console.MoveCursor(1, 3);
  console.InsertLine();
  EXPECT_EQ(Rows(2, 2, 3, 3), (std::vector<std::string>{"   ", "222", "   "}));
  EXPECT_EQ(m.probe.Bytes(2, 1, 1) + m.probe.Bytes(5, 2, 3), "    ");
  EXPECT_EQ(console.CursorCol(), 1);
  EXPECT_EQ(console.CursorRow(), 3);
}

TEST_F(ConsoleTest, SetWindowIgnoresBadCorners) {
  struct Case {
    int x1, y1, x2, y2;
  };
  // One case for each rule: a zero column, a zero row, left beyond right, top below bottom, and a
  // right or bottom edge off the 80 by 25 screen.
  const Case bad[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {5, 1, 4, 25},
                      {1, 5, 80, 4},  {1, 1, 81, 25}, {1, 1, 80, 26}};
  console.SetWindow(3, 4, 30, 20);
  for (const Case& c : bad) {
    console.SetWindow(c.x1, c.y1, c.x2, c.y2);
    // The corners are stored from zero, so the earlier window (3, 4, 30, 20) must still show
    // column 2 and row 19.
    EXPECT_EQ(console.WindowTopLeft.column, 2) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    EXPECT_EQ(console.WindowBottomRight.row, 19)
        << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
  // Setting a valid window also moves the cursor to its top left cell, here the last cell of the
  // screen.
  console.SetWindow(80, 25, 80, 25);
  EXPECT_EQ(m.pc.Bda().CursorColumn(), 79);
  EXPECT_EQ(m.pc.Bda().CursorRow(), 24);
  EXPECT_EQ(console.CursorCol(), 1);
  console.ConsoleOut("Z");  // a one-cell window: the write scrolls it at once
  EXPECT_EQ(m.probe.Bytes(25, 80, 1), " ");
}

TEST_F(ConsoleTest, ClearsAndMovesWithinTheWindow) {
  console.ConsoleOut(std::string(80 * 3, '#'));
  console.SetWindow(11, 2, 20, 3);
  console.CurrentAttr = 0x4F;
  console.MoveCursor(4, 1);
  console.ClearToEol();
  // The read starts one column left of the window and ends one column right of it. Window column 4
  // is screen column 14, so 14 to 20 are blank and the # at both ends shows that clearing kept to
  // the window.
  EXPECT_EQ(m.probe.Bytes(2, 10, 12), "####       #");
  EXPECT_EQ(m.probe.Attr(2, 14), 0x4F);
  // The window is 10 columns by 2 rows, so column 11 and row 3 each lie just outside and the
  // cursor stays at 4, 1.
  console.MoveCursor(11, 1);  // outside: ignored
  console.MoveCursor(1, 3);
  EXPECT_EQ(console.CursorCol(), 4);
  EXPECT_EQ(console.CursorRow(), 1);
  console.ClearWindow();
  EXPECT_EQ(Rows(2, 10, 12, 2), (std::vector<std::string>{"#          #", "#          #"}));
  EXPECT_EQ(m.probe.Attr(3, 20), 0x4F);
  EXPECT_EQ(console.CursorCol(), 1);
  EXPECT_EQ(console.CursorRow(), 1);
  EXPECT_EQ(m.pc.Bda().CursorColumn(), 10);
  EXPECT_EQ(m.pc.Bda().CursorRow(), 1);
}

TEST_F(ConsoleTest, CornersSetDirectlyOffTheScreenStayOnThePage) {
  // Direct assignment skips the checks in SetWindow, so the drawing calls have to cope with such
  // corners themselves. With the right edge that far out, the 100 characters do not wrap at column
  // 80: the cursor is still on the first row when InsertLine runs.
  console.WindowBottomRight = {200, 200};
  console.ClearWindow();
  console.ConsoleOut(std::string(100, 'x'));
  console.InsertLine();
  EXPECT_EQ(m.probe.Bytes(1, 1, 3), "   ") << "the first row was shifted down by InsertLine";
  EXPECT_EQ(m.probe.Bytes(2, 1, 3), "xxx");
}

TEST_F(ConsoleTest, ColoursSetTheAttribute) {
  // The low four bits are the foreground, the next three the background, and the top bit is blink.
  // Foreground 14 turns 0x9F into 0x1E; adding 16 to a foreground sets blink, so 16 + 4 gives
  // 0x94. Background 10 then changes only the upper half, to 0xA4.
  console.CurrentAttr = 0x9F;
  console.SetForeground(14);
  EXPECT_EQ(console.CurrentAttr, 0x1E) << "a plain colour clears blink";
  console.SetForeground(16 + 4);
  EXPECT_EQ(console.CurrentAttr, 0x94);
  console.SetBackground(10);
  EXPECT_EQ(console.CurrentAttr, 0xA4);
  console.ConsoleOut("q");
  EXPECT_EQ(m.probe.Attr(1, 1), 0xA4);
}

TEST_F(ConsoleTest, StartUpTakesTheAttributeUnderTheCursorAndATextMode) {
  // The machine is put together by hand because the mode, cursor and screen memory must be set
  // before the Console constructor reads them.
  FakeClock clock;
  HeadlessFrontend frontend(clock);
  Pc pc({}, frontend, clock);
  Runtime runtime(pc);
  pc.Bda().SetVideoMode(0x13);
  pc.Bda().SetCursor(2, 5);
  // A screen cell is a character byte followed by its attribute byte, so row 2, column 5 has its
  // attribute at (2 * 80 + 5) * 2 + 1 = 331.
  pc.Memory().SetByte(FarPtr{pc.DisplaySegment(), static_cast<std::uint16_t>((2 * 80 + 5) * 2 + 1)},
                      0x9E);
  {
    Console started(pc, runtime);
    EXPECT_EQ(pc.Bda().VideoMode(), 3);
    EXPECT_EQ(started.CurrentAttr, 0x07) << "the mode change blanked the page";
  }
  // Mode 7 is already a text mode, so it is kept and the page is not blanked. The attribute 0x9E
  // is taken over without its blink bit, as 0x1E.
  pc.Bda().SetVideoMode(7);
  pc.Memory().SetByte(FarPtr{pc.DisplaySegment(), static_cast<std::uint16_t>((2 * 80 + 5) * 2 + 1)},
                      0x9E);
  Console started(pc, runtime);
  EXPECT_EQ(pc.Bda().VideoMode(), 7);
  EXPECT_EQ(started.CurrentAttr, 0x1E);
  EXPECT_EQ(started.WindowBottomRight.column, 79);
  EXPECT_EQ(started.WindowBottomRight.row, 24);
  // Starting up leaves the cursor where it was, so the runtime's output begins at row 2, column 5.
  runtime.StandardOutput("out");
  EXPECT_EQ(pc.Memory().Byte(FarPtr{pc.DisplaySegment(), (2 * 80 + 5) * 2}), 'o');
}

TEST_F(ConsoleTest, RuntimeMessagesGoToTheScreen) {
  console.MoveCursor(1, 10);
  try {
    m.runtime.RuntimeError(101);
    FAIL() << "RuntimeError returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 101);
  }
  EXPECT_EQ(m.probe.Bytes(10, 1, 18), "Runtime error 101 ");
  EXPECT_EQ(console.CursorRow(), 11);
}

TEST_F(ConsoleTest, GetKeyGivesExtendedKeysInTwoReads) {
  m.frontend.PushExtended(scan::Up);
  m.frontend.PushText("a");
  // A key with neither character nor scan code must not read as 0, since 0 announces that a scan
  // code follows; it comes back as 3.
  m.frontend.PushKey(KeyCode{0, 0});
  m.frontend.PushExtended(scan::F1);
  EXPECT_EQ(console.GetKey(), 0);
  EXPECT_TRUE(console.KeyWaiting()) << "the scan code waits";
  EXPECT_EQ(console.GetKey(), 72);
  EXPECT_EQ(console.GetKey(), 'a');
  EXPECT_EQ(console.GetKey(), 3) << "BIOS code 0";
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_TRUE(console.KeyWaiting()) << "looking consumes nothing";
  EXPECT_EQ(console.GetKey(), 0);
  EXPECT_EQ(console.GetKey(), 59);
  EXPECT_FALSE(console.KeyWaiting());
  // With no keys left the headless frontend throws, so a read that would wait for ever ends the
  // test instead.
  EXPECT_THROW(console.GetKey(), ScriptExhausted);
}

TEST_F(ConsoleTest, GetKeyPresentsTheScreenWhileItWaits) {
  console.ConsoleOut("shown");
  // The pause before the key makes GetKey wait, and the text must reach the frontend during that
  // wait.
  m.frontend.PushWait(500);
  m.frontend.PushText("k");
  EXPECT_EQ(console.GetKey(), 'k');
  EXPECT_EQ(m.frontend.Line(0).substr(0, 5), "shown");
  EXPECT_EQ(m.frontend.LastCursor().column, 5);
}

TEST_F(ConsoleTest, BreakEndsTheProgramAtTheNextReadOrWrite) {
  struct Case {
    const char* name;
    void (*act)(Console&);
  };
  const Case cases[] = {
      {"GetKey", [](Console& c) { c.GetKey(); }},
      {"KeyWaiting", [](Console& c) { c.KeyWaiting(); }},
      {"ConsoleOut", [](Console& c) { c.ConsoleOut("lost"); }},
      {"Attend", [](Console& c) { c.Attend(); }},  // long work that reads no keys
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A break ends the program, so each case gets a machine of its own.
    HeadlessMachine machine;
    bool exitProcedureRan = false;
    machine.runtime.ExitChain = [&] { exitProcedureRan = true; };
    // This key is never read; it is there to show that the break empties the keyboard.
    machine.pc.PushKey(KeyCode::Char('x'));
    machine.console.ConsoleOut("before");
    // Has to come after "before" is written, because a pending break would already end the program
    // in that write.
    RequestBreak();
    try {
      c.act(machine.console);
      FAIL() << "the program went on";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, 255);
    }
    EXPECT_TRUE(exitProcedureRan);
    EXPECT_FALSE(BreakPending());
    EXPECT_FALSE(machine.pc.PeekKey()) << "the keyboard was emptied";
    EXPECT_EQ(machine.frontend.Line(0).substr(0, 8), "before^C") << "shown before the end";
    EXPECT_EQ(machine.console.CursorRow(), 2);
    EXPECT_EQ(machine.console.CursorCol(), 1);
  }
}

// Long work presents what it wrote when the refresh ticker asks, and only then.
TEST_F(ConsoleTest, AttendPresentsWhenAFrameIsDue) {
  // Clears any request left from earlier, so that the first Attend has no reason to present.
  TakeAttention();
  console.ConsoleOut("x");
  const int presents = m.frontend.PresentCount();
  console.Attend();
  EXPECT_EQ(m.frontend.PresentCount(), presents);
  {
    // The ticker lives only until one request has been raised. It is gone before Attend runs, so
    // it cannot raise another ahead of the last check.
    RefreshTicker ticker(std::chrono::milliseconds(1));
    while (!AttentionWanted()) std::this_thread::yield();
  }
  console.Attend();
  EXPECT_EQ(m.frontend.PresentCount(), presents + 1);
  EXPECT_FALSE(AttentionWanted());
}

TEST_F(ConsoleTest, ToneAndDelay) {
  // Leaves no entry in the recorded tones. The PC timer's divisor for 18 Hz, 1193182 / 18 = 66287,
  // does not fit in 16 bits.
  console.ToneOn(18);
  console.ToneOn(440);
  console.ToneOff();
  EXPECT_EQ(m.frontend.Tones(), (std::vector<std::uint16_t>{440, 0}));
  console.ConsoleOut("x");
  std::uint32_t before = m.clock.MsSinceMidnight();
  int presents = m.frontend.PresentCount();
  console.DelayMs(1234);
  EXPECT_EQ(m.clock.MsSinceMidnight() - before, 1234u);
  EXPECT_EQ(m.frontend.PresentCount(), presents + 1) << "the pause shows the screen";
  RequestBreak();
  // DelayMs returns at once without throwing and leaves the break pending, so it is the next write
  // that ends the program.
  console.DelayMs(60'000);
  EXPECT_EQ(m.clock.MsSinceMidnight() - before, 1234u) << "a break cuts a delay short";
  EXPECT_THROW(console.ConsoleOut("y"), ProgramEnd);
}

}  // namespace
}  // namespace korvelin::platform

/*
 * Exercises saving rectangles of the screen, putting them back, and keeping them on the window
 * stack. SaveWindow copies cells into a record and charges their bytes to the runtime's memory
 * budget; RestoreWindow writes them back, empties the record and returns the bytes. PushWindow
 * does the same saving into a stack node, which costs memory of its own. Small budgets passed to
 * ScreenMachine bring about the two out-of-memory outcomes, which differ in whether the user is
 * told.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/frontend/keys.h"
#include "screen/screen_fixture.h"

namespace korvelin::screen {
namespace {

using testing::ScreenMachine;

// Writes a different letter into every cell of rows 1-25, so moved cells are recognisable.
void Pattern(ScreenMachine& m) {
  for (int row = 1; row <= 25; ++row) {
    std::string line;
    // Row 10, column 5 gives 15 % 26, a 'P', and the cell to its right a 'Q'. Letters repeat every
    // 26 columns and along diagonals, so the attribute, set to the row number, is what identifies
    // the row.
    for (int column = 1; column <= 80; ++column) line += static_cast<char>('A' + (row + column) % 26);
    m.Put(row, 1, line, static_cast<std::uint8_t>(row));
  }
}

TEST(WindowStack, SaveAndRestoreExactlyTheRectangle) {
  ScreenMachine m;
  Pattern(m);
  auto used = m.machine.runtime.Memory().Used();
  WindowRecord record;
  // Arguments are left, top, right, bottom, both ends included, so columns come first here while
  // the probe takes the row first. 10 x 3 cells of two bytes make the 60 below.
  m.screens.SaveWindow(5, 10, 14, 12, record);  // 10 columns x 3 rows
  EXPECT_EQ(record.size, 60);
  EXPECT_EQ(m.machine.runtime.Memory().Used(), used + 60);
  std::string row10 = m.machine.probe.Bytes(10, 5, 10);

  m.Fill('.', 0x07);
  m.screens.RestoreWindow(record);
  EXPECT_EQ(m.machine.probe.Bytes(10, 5, 10), row10);
  // The bottom right corner of the rectangle; attribute 12 is the row number from Pattern.
  EXPECT_EQ(m.machine.probe.Attr(12, 14), 12);
  EXPECT_EQ(m.machine.probe.Bytes(10, 4, 1), ".");
  EXPECT_EQ(m.machine.probe.Bytes(10, 15, 1), ".");
  EXPECT_EQ(m.machine.probe.Bytes(13, 5, 1), ".");
  EXPECT_TRUE(record.cells.empty());
  EXPECT_EQ(record.size, 0);
  EXPECT_EQ(m.machine.runtime.Memory().Used(), used);
}

// A single 255 is enough: the other three coordinates are then ignored and the whole rectangle is
// taken from the console window, columns 3-12 by rows 4-8.
TEST(WindowStack, CoordinateOf255MeansTheConsoleWindow) {
  ScreenMachine m;
  m.machine.console.SetWindow(3, 4, 12, 8);
  WindowRecord record;
  m.screens.SaveWindow(255, 1, 80, 25, record);
  EXPECT_EQ(record.left, 3);
  EXPECT_EQ(record.top, 4);
  EXPECT_EQ(record.right, 12);
  EXPECT_EQ(record.bottom, 8);
  EXPECT_EQ(record.size, 10 * 5 * 2);
}

TEST(WindowStack, RestoreAtOverridePosition) {
  ScreenMachine m;
  Pattern(m);
  WindowRecord record;
  m.screens.SaveWindow(1, 1, 20, 4, record);
  std::string first = m.machine.probe.Bytes(1, 1, 20);
  std::string last = m.machine.probe.Bytes(4, 1, 20);
  m.screens.ShowAtRow = 5;
  m.screens.ShowAtColumn = 10;
  m.screens.RestoreWindow(record);
  EXPECT_EQ(m.machine.probe.Bytes(5, 10, 20), first);
  EXPECT_EQ(m.machine.probe.Bytes(8, 10, 20), last);
  EXPECT_EQ(m.screens.ShowAtRow, 255);
  EXPECT_EQ(m.screens.ShowAtColumn, 255);

  // Put back where it reaches past the screen: the visible part only, nothing wrapped.
  m.screens.SaveWindow(1, 1, 20, 4, record);
  std::string row9 = m.machine.probe.Bytes(9, 1, 80);
  m.screens.ShowAtRow = 24;
  m.screens.ShowAtColumn = 70;
  m.screens.RestoreWindow(record);
  // From column 70 only 11 of the 20 columns fit, 70 to 80.
  EXPECT_EQ(m.machine.probe.Bytes(24, 70, 11), first.substr(0, 11));
  EXPECT_EQ(m.machine.probe.Bytes(9, 1, 80), row9);
}

// The record has valid coordinates but no cells, as after a failed save. RestoreWindow must go by
// the cells, and must leave the override for the next real restore or image.
TEST(WindowStack, EmptyRecordRestoresNothingAndKeepsOverride) {
  ScreenMachine m;
  Pattern(m);
  std::string row5 = m.machine.probe.Bytes(5, 1, 80);
  WindowRecord record;
  record.left = 1, record.top = 5, record.right = 80, record.bottom = 5;
  m.screens.ShowAtRow = 5;
  m.screens.ShowAtColumn = 1;
  m.screens.RestoreWindow(record);
  EXPECT_EQ(m.machine.probe.Bytes(5, 1, 80), row5);
  EXPECT_EQ(m.screens.ShowAtRow, 5);
}

TEST(WindowStack, NoRoomForCellsLeavesRecordEmpty) {
  // The second argument is the memory budget in bytes: 100 holds a 14-byte node but not the 160
  // bytes of one full row.
  ScreenMachine m({}, 100);
  WindowRecord record;
  m.screens.SaveWindow(1, 1, 80, 1, record);  // 160 bytes
  EXPECT_TRUE(record.cells.empty());
  EXPECT_EQ(record.size, 0);
  // A node fits, its cells do not: nothing is pushed and nothing is said.
  m.screens.PushWindow(1, 1, 80, 1);
  EXPECT_TRUE(m.screens.WindowStack().empty());
  EXPECT_EQ(m.machine.probe.Bytes(1, 1, 5), "     ");
  // The node taken before the cells failed has been given back.
  EXPECT_EQ(m.machine.runtime.Memory().Used(), 0u);
}

TEST(WindowStack, PushKeepsNodes) {
  ScreenMachine m;
  Pattern(m);
  m.screens.PushWindow(1, 1, 10, 2);
  m.screens.PushWindow(5, 5, 6, 6);
  ASSERT_EQ(m.screens.WindowStack().size(), 2u);
  EXPECT_EQ(m.screens.WindowStack().back().record.size, 8);
  // 10 x 2 cells take 40 bytes and 2 x 2 cells take 8, plus 14 for each of the two nodes.
  EXPECT_EQ(m.machine.runtime.Memory().Used(), 40u + 8u + 2 * 14u);
}

TEST(WindowStack, NoRoomForNodePromptsAndWaitsForOneKey) {
  // The budget equals the size of one node and is still refused, so the check asks for more than
  // an exact fit.
  ScreenMachine m({}, 14);
  m.machine.frontend.PushExtended(platform::scan::F1);  // one key of two codes
  m.machine.frontend.PushText("z");
  m.screens.PushWindow(1, 1, 10, 2);
  EXPECT_TRUE(m.screens.WindowStack().empty());
  EXPECT_EQ(m.machine.probe.Bytes(1, 1, 62),  // then the cleared rest of the line
            "Error # 217 Insufficient Memory (PushWindow) Press any key... ");
  EXPECT_FALSE(m.machine.frontend.Tones().empty());  // the bell sounded
  // An extended key arrives as two codes. The prompt must swallow both, or the second half of F1
  // would be read here in place of 'z'.
  EXPECT_EQ(m.machine.console.GetKey(), 'z');
}

}  // namespace
}  // namespace korvelin::screen

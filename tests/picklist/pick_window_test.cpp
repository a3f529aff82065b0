/*
 * Checks how four window corners, a style and a title become the record a pick list is drawn from.
 * Most cases call MakePickWindow directly and compare the record it returns; the last test goes
 * through SetPickWindow, where the coordinate base comes from the machine's ZeroBasedCoords
 * setting instead of an argument. Either way the stored corners count from zero.
 */
#include "picklist/pick_window.h"

#include <gtest/gtest.h>

#include <string>

#include "pick_list_fixture.h"

namespace korvelin::picklist {
namespace {

// The order of a to d depends on zeroBased: column, row, column, row when false, and row, column,
// row, column when true.
struct WindowCase {
  const char* what;
  std::uint8_t a, b, c, d, style;
  std::string title;
  bool zeroBased;
  std::uint8_t top, bottom, left, right, storedStyle;
  std::int16_t innerWidth;
};

TEST(SetPickWindow, StoresTheWindowCountedFromZero) {
  const std::string title = "Select DBF File";
  // Left 30 and right 50 are stored as 29 and 49, so 49 - 29 - 1 = 19 columns lie between the
  // borders. A 30-character title needs 29 + 30 + 1 = 60 as its right edge; one of 70 would need
  // 100, so it stops at 79 with 49 inside.
  const WindowCase cases[] = {
      {"1-based, column first", 30, 10, 50, 24, 2, title, false, 9, 23, 29, 49, 2, 19},
      {"0-based, row first", 9, 29, 23, 49, 2, title, true, 9, 23, 29, 49, 2, 19},
      {"corners given the wrong way round", 50, 24, 30, 10, 2, title, false, 9, 23, 29, 49, 2, 19},
      {"1-based columns limited", 0, 10, 85, 24, 1, "", false, 9, 23, 0, 79, 1, 78},
      {"0-based columns limited", 9, 200, 23, 90, 1, "", true, 9, 23, 0, 79, 1, 78},
      {"unknown style", 30, 10, 50, 24, 7, "", false, 9, 23, 29, 49, 1, 19},
      {"long title widens", 30, 10, 50, 24, 1, std::string(30, 'T'), false, 9, 23, 29, 60, 1, 30},
      {"widening stops at the edge", 30, 10, 50, 24, 1, std::string(70, 'T'), false, 9, 23, 29, 79,
       1, 49},
      {"1-based columns limited after the swap", 85, 10, 0, 24, 1, "", false, 9, 23, 0, 79, 1, 78},
      {"1-based row 0 counts as row 1", 30, 0, 50, 0, 1, "", false, 0, 0, 29, 49, 1, 19},
      {"0-based rows are not limited", 30, 29, 40, 49, 0, "", true, 30, 40, 29, 49, 0, 19},
  };
  for (const auto& c : cases) {
    const PickWindowRecord w = MakePickWindow(c.a, c.b, c.c, c.d, c.style, c.title, c.zeroBased);
    EXPECT_EQ(w.top, c.top) << c.what;
    EXPECT_EQ(w.bottom, c.bottom) << c.what;
    EXPECT_EQ(w.left, c.left) << c.what;
    EXPECT_EQ(w.right, c.right) << c.what;
    EXPECT_EQ(w.style, c.storedStyle) << c.what;
    EXPECT_EQ(w.innerWidth, c.innerWidth) << c.what;
    EXPECT_EQ(w.title, c.title) << c.what;
  }
}

TEST(SetPickWindow, KeepsAtMost255TitleCharacters) {
  const PickWindowRecord w = MakePickWindow(1, 1, 80, 25, 1, std::string(300, 'x'), false);
  EXPECT_EQ(w.title.size(), 255u);
}

TEST(SetPickWindow, StartsWithTheDefaultWindowAndFollowsZeroBasedCoords) {
  PickMachine machine({}, std::filesystem::current_path());
  PickLists& picks = machine.picks;
  EXPECT_EQ(picks.PickWindow.top, 9);
  EXPECT_EQ(picks.PickWindow.bottom, 19);
  EXPECT_EQ(picks.PickWindow.left, 9);
  EXPECT_EQ(picks.PickWindow.right, 29);
  EXPECT_EQ(picks.PickWindow.style, 1);
  EXPECT_EQ(picks.PickWindow.title, "");
  EXPECT_EQ(picks.PickWindow.innerWidth, 19);
  EXPECT_TRUE(picks.PickLetterSearch);
  EXPECT_FALSE(picks.PickArrowExit);

  machine.errors.ZeroBasedCoords = true;
  // The setting is read at the call, so changing it after construction is enough: 2 and 5 are now
  // row and column, stored unchanged.
  picks.SetPickWindow(2, 5, 8, 40, 2, "T");
  EXPECT_EQ(picks.PickWindow.top, 2);
  EXPECT_EQ(picks.PickWindow.left, 5);
  EXPECT_EQ(picks.PickWindow.bottom, 8);
  EXPECT_EQ(picks.PickWindow.right, 40);
}

}  // namespace
}  // namespace korvelin::picklist

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/frontend/keys.h"
#include "screen/screen_fixture.h"

namespace korvelin::screen {
namespace {

using testing::ImageBuilder;
using testing::ScreenMachine;

constexpr std::uint8_t Plain = 0x1F;
constexpr std::uint8_t Marked = 0x1E;  // a highlighted letter
namespace scan = platform::scan;
using platform::key::Enter, platform::key::Esc;

// A window image whose rows are the given texts, all in Plain except a letter after '~',
// which is Marked; the menu region is the whole window.
std::vector<std::uint8_t> MenuImage(std::uint8_t top, std::uint8_t left, std::vector<std::string> rows,
                                    std::uint8_t highlight = 0x05) {
  ImageBuilder b;
  b.top = top;
  b.left = left;
  b.highlight = highlight;
  std::size_t width = 0;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> parsed;
  for (const auto& row : rows) {
    std::string text;
    std::vector<std::uint8_t> attributes;
    for (std::size_t i = 0; i < row.size(); ++i) {
      bool mark = row[i] == '~';
      if (mark) ++i;
      text += row[i];
      attributes.push_back(mark ? Marked : Plain);
    }
    width = std::max(width, text.size());
    parsed.emplace_back(text, attributes);
  }
  for (auto& [text, attributes] : parsed) {
    attributes.resize(width, Plain);
    text.resize(width, ' ');
    b.Literal(text, Plain, attributes);
  }
  b.bottom = static_cast<std::uint8_t>(top + rows.size() - 1);
  b.right = static_cast<std::uint8_t>(left + width - 1);
  b.menu = std::vector<std::uint8_t>{b.top, b.left, b.bottom, b.right};
  return b.Build();
}

std::vector<std::uint8_t> FileMenu(std::uint8_t highlight = 0x05) {
  return MenuImage(5, 10, {"  Open    ", "  Save    ", "  e~Xit    "}, highlight);
}

struct MenuTest : ::testing::Test {
  ScreenMachine m;
  ScreenState& s = m.screens;
  void Keys(std::string text) { m.machine.frontend.PushText(text); }
  void Extended(std::uint8_t scan) { m.machine.frontend.PushExtended(scan); }
  std::uint8_t Attr(int row, int column) { return m.machine.probe.Attr(row, column); }
};

TEST_F(MenuTest, VerticalHotKeyChoosesItsRow) {
  Keys("x");
  s.ShowScreen(FileMenu());
  EXPECT_EQ(s.MenuChoice, 3);
  EXPECT_EQ(s.MenuKey, 'X');
  EXPECT_EQ(s.MenuText, "EXIT");
  EXPECT_EQ(s.MenuLastKey, 'X');
  EXPECT_EQ(s.MenuStart, 3);
  // The bar stays on the chosen row, the others are as drawn; the cursor is back.
  EXPECT_EQ(Attr(7, 10), 0x05);
  EXPECT_EQ(Attr(7, 19), 0x05);
  EXPECT_EQ(Attr(5, 10), Plain);
  EXPECT_EQ(m.machine.pc.Bda().CursorShape(), 0x0607);
}

TEST_F(MenuTest, SameHotKeyChoosesTheUpperRow) {
  Keys("o");
  s.ShowScreen(MenuImage(5, 10, {" Open", " Over"}));
  EXPECT_EQ(s.MenuChoice, 1);
  EXPECT_EQ(s.MenuText, "OPEN");
}

TEST_F(MenuTest, VerticalMovesWrapAround) {
  s.MenuStart = 3;
  Extended(scan::Down);
  Keys("\r");
  s.ShowScreen(FileMenu());
  EXPECT_EQ(s.MenuChoice, 1);
  EXPECT_EQ(s.MenuLastKey, Enter);
  EXPECT_EQ(Attr(7, 10), Plain);  // the bar left row 7 when it moved

  s.MenuStart = 1;
  Extended(scan::Up);
  Keys("\r");
  s.ShowScreen(FileMenu());
  EXPECT_EQ(s.MenuChoice, 3);
}

TEST_F(MenuTest, EscapeIgnoredUnlessAllowed) {
  s.MenuEscape = false;
  Keys("\x1b\r");
  s.ShowScreen(FileMenu());
  EXPECT_EQ(s.MenuChoice, 1);

  s.MenuEscape = true;
  Keys("\x1b");
  s.ShowScreen(FileMenu());
  EXPECT_EQ(s.MenuChoice, 0);
  EXPECT_EQ(s.MenuKey, ' ');
  EXPECT_EQ(s.MenuText, "");
  EXPECT_EQ(s.MenuLastKey, Esc);
  for (int row = 5; row <= 7; ++row) EXPECT_EQ(Attr(row, 10), Plain) << row;
}

TEST_F(MenuTest, VerticalRightEndsOnTheBarsRow) {
  Keys(" ");  // a blank moves down
  Extended(scan::Right);
  s.ShowScreen(FileMenu());
  EXPECT_EQ(s.MenuChoice, 2);
  EXPECT_EQ(s.MenuLastKey, 4);
  EXPECT_EQ(Attr(6, 12), 0x05);
}

TEST_F(MenuTest, NextRunStartsOnTheLastChoice) {
  Keys("x");
  s.ShowScreen(FileMenu());
  Keys("\r");
  s.ShowScreen(FileMenu());
  EXPECT_EQ(s.MenuChoice, 3);
}

TEST_F(MenuTest, ZeroHighlightInvertsTheCoveredColours) {
  Keys("s");
  s.ShowScreen(FileMenu(0));
  EXPECT_EQ(s.MenuChoice, 2);
  EXPECT_EQ(Attr(6, 10), 0x68);
  EXPECT_EQ(Attr(6, 19), 0x68);
}

TEST_F(MenuTest, HooksAndFunctionKeys) {
  int moves = 0, functionKeys = 0, idles = 0;
  std::uint8_t togglesInHook = 0xFF;
  s.MenuOnMove = [&] {
    ++moves;
    togglesInHook = m.machine.pc.Bda().ToggleFlags();
    s.MenuHighlight = 0x44;  // a hook cannot change the bar's colour
  };
  s.MenuOnFunctionKey = [&] {
    ++functionKeys;
    EXPECT_EQ(s.MenuLastKey, scan::F1);
    EXPECT_EQ(s.MenuChoice, 1);  // results describe the bar's item
  };
  s.MenuIdle = [&] { ++idles; };
  s.MenuFunctionKeys = std::string(1, static_cast<char>(scan::F1));
  m.machine.pc.Bda().SetToggleFlags(0x20 | 0x40 | 0x03);  // Num and Caps Lock, two shifts
  Extended(scan::F1);
  Keys("\r");
  s.ShowScreen(FileMenu());
  EXPECT_EQ(functionKeys, 1);
  EXPECT_EQ(moves, 3);  // start, after F1, after the choice
  EXPECT_GE(idles, 2);
  EXPECT_EQ(togglesInHook & 0x20, 0);  // Num Lock off while the menu runs
  EXPECT_EQ(m.machine.pc.Bda().ToggleFlags(), 0x60);  // toggles back, shift states cleared
  EXPECT_EQ(s.MenuChoice, 1);
  EXPECT_EQ(s.MenuHighlight, 0x05);
  EXPECT_EQ(Attr(5, 10), 0x05);
}

TEST_F(MenuTest, AHookMayReplaceItselfWhileItRuns) {
  // A one-shot hook that clears itself: what it captured must live until it returns.
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  bool aliveAfterReset = false;
  s.MenuIdle = [&s = s, &watch, &aliveAfterReset, token] {
    s.MenuIdle = nullptr;
    aliveAfterReset = !watch.expired();
  };
  s.MenuOnMove = [&s = s, &watch, token] {
    s.MenuOnMove = [] {};
    EXPECT_FALSE(watch.expired());
  };
  token.reset();
  Keys("\r");
  s.ShowScreen(FileMenu());
  EXPECT_TRUE(aliveAfterReset);
  EXPECT_TRUE(watch.expired()) << "the replaced hooks are released afterwards";
  EXPECT_EQ(s.MenuChoice, 1);
}

TEST(Menu, BarLeavesNoTrailUnderAMultitasker) {
  ScreenMachine m({platform::AdapterKind::Vga, true});
  m.machine.frontend.PushExtended(scan::Down);
  m.machine.frontend.PushExtended(scan::Down);
  m.machine.frontend.PushText("\r");
  m.screens.ShowScreen(FileMenu());
  EXPECT_EQ(m.screens.MenuChoice, 3);
  // What the display shows: the bar on the chosen row only.
  EXPECT_EQ(m.machine.probe.Attr(5, 11), Plain);
  EXPECT_EQ(m.machine.probe.Attr(6, 11), Plain);
  EXPECT_EQ(m.machine.probe.Attr(7, 11), 0x05);
}

TEST_F(MenuTest, RegionWithoutItemsEndsAtOnce) {
  s.MenuChoice = 9;
  s.ShowScreen(MenuImage(5, 10, {"    ", " \xCD\xB0 "}));  // no key is read: the script is empty
  EXPECT_EQ(s.MenuChoice, 0);
  EXPECT_EQ(m.machine.pc.Bda().CursorShape(), 0x0607);
  s.ShowScreen(MenuImage(3, 10, {"  \xC4\xC4  "}));
  EXPECT_EQ(s.MenuChoice, 0);
  auto offScreen = MenuImage(3, 10, {" Open "});
  offScreen[offScreen.size() - 4] = offScreen[offScreen.size() - 2] = 40;  // menu row 40
  // Memory where a row 40 would be holds item text; the menu must not look there.
  auto beyond = s.CellAddress(40, 10);
  for (std::uint32_t i = 0; i < 4; ++i) m.machine.pc.Memory().SetByte(beyond + i * 2, 'O');
  s.ShowScreen(offScreen);
  EXPECT_EQ(s.MenuChoice, 0);
}

TEST_F(MenuTest, RowsPastTheBiosRowCountAreNoItems) {
  // The hot-key list has one entry per row the BIOS reports; region rows beyond it are no
  // items (and must not be stored past the list's end).
  for (int rowsMinusOne : {9, 255}) {  // ScreenRows 10, and 0 after the byte's wrap-around
    m.machine.pc.Bda().SetRowsMinusOne(static_cast<std::uint8_t>(rowsMinusOne));
    s.ShowScreen(MenuImage(12, 10, {" Open", " Save", " Exit"}));  // no key is read
    EXPECT_EQ(s.MenuChoice, 0) << rowsMinusOne;
  }
  m.machine.pc.Bda().SetRowsMinusOne(9);
  Keys("s");
  s.ShowScreen(MenuImage(8, 10, {" Open", " Save", " Exit", " Quit"}));  // rows 8-11
  EXPECT_EQ(s.MenuChoice, 2);
  EXPECT_EQ(s.MenuText, "SAVE");
}

std::vector<std::uint8_t> MenuBar() {
  return MenuImage(3, 1, {"  File  Edit  Se~arch  VeryLongItemNameHere  "});
}

TEST_F(MenuTest, HorizontalHotKeysAndMoves) {
  Keys("a");
  s.ShowScreen(MenuBar());
  EXPECT_EQ(s.MenuChoice, 3);
  EXPECT_EQ(s.MenuKey, 'A');
  EXPECT_EQ(s.MenuText, "SEARCH");
  // The strip runs from the column before the item to the column after it.
  EXPECT_EQ(Attr(3, 14), 0x05);
  EXPECT_EQ(Attr(3, 21), 0x05);
  EXPECT_EQ(Attr(3, 13), Plain);
  EXPECT_EQ(Attr(3, 22), Plain);

  s.MenuStart = 1;
  Extended(scan::Left);  // Left wraps to the last item
  Keys("\r");
  s.ShowScreen(MenuBar());
  EXPECT_EQ(s.MenuChoice, 4);
  EXPECT_EQ(s.MenuText, "VERYLONGITEMNA");  // cut to 14
}

TEST_F(MenuTest, HorizontalDownLeavesWithoutBar) {
  s.MenuStart = 2;
  Keys("\t");  // Tab moves right
  Extended(scan::Down);
  s.ShowScreen(MenuBar());
  EXPECT_EQ(s.MenuLastKey, 24);
  EXPECT_EQ(s.MenuChoice, 3);  // the bar's item
  EXPECT_EQ(s.MenuStart, 2);
  for (int column = 1; column <= 44; ++column) {
    EXPECT_EQ(Attr(3, column), column == 17 ? Marked : Plain) << column;
  }
}

TEST_F(MenuTest, HorizontalItemAcrossTheWholeRowStaysOnScreen) {
  s.ShowAtRow = 1;
  s.ShowAtColumn = 1;
  Keys("\r");
  s.ShowScreen(MenuImage(10, 5, {std::string(80, 'W')}));
  EXPECT_EQ(s.MenuChoice, 1);
  EXPECT_EQ(s.MenuText, std::string(14, 'W'));
  EXPECT_EQ(Attr(1, 1), 0x05);
  EXPECT_EQ(Attr(1, 80), 0x05);
  EXPECT_EQ(Attr(2, 1), 0x07);
}

}  // namespace
}  // namespace korvelin::screen

/*
 * Drives the item list with scripted keys and checks the value it returns or, when the script runs
 * out, the rows, bar and border marks it has left on the screen. Item texts come from a callback
 * over a vector that a test may replace. The window is the same for most cases, so expected rows
 * can be computed from the constants below. Other tests check that screen, cursor, coordinates and
 * memory come back as they were, also in windows too small or partly off the screen.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pick_list_fixture.h"

namespace korvelin::picklist {
namespace {

namespace scan = platform::scan;

// A page of 13 rows: borders on screen rows 5 and 19 and columns 10 and 30 (1-based), inner
// rows 6-18, inner columns 11-29.
constexpr int FirstRow = 6, LastRow = 18, InnerColumn = 11, InnerWidth = 19, BorderRow = 19;

// Supplies thirty items for thirteen inner rows, so the list has to scroll unless a test passes a
// shorter range.
class ItemListTest : public PickListTest {
 protected:
  ItemListTest() {
    picks().SetPickWindow(10, 5, 30, 19, 1, "");
    for (int i = 1; i <= 30; ++i) items_.push_back(Name(i));
  }
  static std::string Name(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "ITEM %02d", i);
    return text;
  }
  // Item numbers start at 1 and the vector at 0. A request outside the vector makes at() throw, so
  // a list that reads past its items fails the test. The lambda reads items_ through this and sees
  // a vector replaced later.
  ItemTextFunc Items() {
    return [this](std::int16_t& n) { return items_.at(static_cast<std::size_t>(n - 1)); };
  }
  // nullopt means the list was still waiting for a key. Otherwise the result is the chosen item, 0
  // for Esc, -1 or -2 for an arrow exit to the left or right, or -3 when the list could not be put
  // up.
  std::optional<std::int32_t> Pick(std::int32_t first, std::int32_t last, std::int32_t initial) {
    return Until([&] { return picks().PickList(Items(), first, last, initial); });
  }
  std::string RowText(int row) { return screen().Bytes(row, InnerColumn, InnerWidth); }
  // Pads with blanks to the inner width, since the list is expected to blank the rest of a row.
  // The text must not be longer than InnerWidth, or the unsigned subtraction wraps.
  static std::string Line(const std::string& text) {
    return text + std::string(InnerWidth - text.size(), ' ');
  }
  void ExpectShown(int topItem, int bottomItem) {
    for (int item = topItem; item <= bottomItem; ++item) {
      EXPECT_EQ(RowText(FirstRow + item - topItem),
                Line(items_[static_cast<std::size_t>(item - 1)]))
          << "item " << item;
    }
  }
  // The one inner row painted in the bar colours, or 0.
  int BarRow() {
    int found = 0;
    for (int row = FirstRow; row <= LastRow; ++row) {
      // The first inner column decides whether a row is the bar; the checks below then require the
      // whole inner row in bar colours and the frame on both sides unchanged. It needs the two
      // attributes to differ.
      if (screen().Attr(row, InnerColumn) != sys().entry.EnhancedAttr) continue;
      EXPECT_EQ(found, 0) << "two bars";
      found = row;
      for (int c = 0; c < InnerWidth; ++c)
        EXPECT_EQ(screen().Attr(row, InnerColumn + c), sys().entry.EnhancedAttr);
      EXPECT_EQ(screen().Attr(row, InnerColumn - 1), sys().entry.StandardAttr)
          << "bar leaves the frame alone";
      EXPECT_EQ(screen().Attr(row, InnerColumn + InnerWidth), sys().entry.StandardAttr);
    }
    return found;
  }
  // The two border cells left of the bottom right corner: 18h is an up arrow for items above, 19h
  // a down arrow for items below, and C4h is plain border where there are none.
  std::string Marks() { return screen().Bytes(BorderRow, 28, 2); }

  std::vector<std::string> items_;
};

TEST_F(ItemListTest, ThirtyItemsStartCentredOnTheInitialItem) {
  EXPECT_EQ(Pick(1, 30, 20), std::nullopt);
  // Item 20 goes to the middle of 13 rows, with six above it: 20 - 6 = 14 is the top item and 14 +
  // 12 = 26 the last. The bar is on the seventh inner row.
  ExpectShown(14, 26);
  EXPECT_EQ(BarRow(), FirstRow + 6);
  EXPECT_EQ(Marks(), "\x18\x19");
  EXPECT_EQ(screen().Text(5, 10, 1), "┌");
  EXPECT_EQ(screen().Text(BorderRow, 30, 1), "┘");
  // Bit 2000h in the cursor shape turns the hardware cursor off.
  EXPECT_EQ(CursorShape() & 0x2000, 0x2000) << "cursor hidden while the list is up";
}

TEST_F(ItemListTest, MarksShowTheEndsOfTheList) {
  EXPECT_EQ(Pick(1, 30, 1), std::nullopt);
  EXPECT_EQ(Marks(), "\xC4\x19");
  // Item 1 has nothing before it to centre on, so the list starts at the top. After End the last
  // page is full: 30 - 12 = 18 is its top item.
  ExpectShown(1, 13);
  Type({Ext(scan::End)});
  EXPECT_EQ(Pick(1, 30, 1), std::nullopt);
  EXPECT_EQ(Marks(), "\x18\xC4");
  ExpectShown(18, 30);
  EXPECT_EQ(BarRow(), LastRow);
}

TEST_F(ItemListTest, ThreeItemsNeedNoMarksAndDoNotScroll) {
  // One Down more than the list has steps; the third must leave the bar on item 3.
  Type({Ext(scan::Down), Ext(scan::Down), Ext(scan::Down)});
  EXPECT_EQ(Pick(1, 3, 1), std::nullopt);
  EXPECT_EQ(Marks(), "\xC4\xC4");
  ExpectShown(1, 3);
  EXPECT_EQ(RowText(FirstRow + 3), std::string(InnerWidth, ' '));
  EXPECT_EQ(BarRow(), FirstRow + 2);
}

TEST_F(ItemListTest, ScrollsOneRowAtATime) {
  struct Case {
    int downs, ups, topItem, barRow;
  };
  // Twelve Downs put item 13 on the last row without scrolling, and the thirteenth scrolls by one.
  // After 15 Downs item 16 is on the last row with item 4 on top; 12 Ups bring the bar to the
  // first row, and the thirteenth scrolls so that item 3 is on top.
  const Case cases[] = {{12, 0, 1, LastRow},
                        {13, 0, 2, LastRow},
                        {15, 0, 4, LastRow},
                        {15, 13, 3, FirstRow},
                        {15, 15, 1, FirstRow}};
  for (const auto& c : cases) {
    for (int i = 0; i < c.downs; ++i) Type({Ext(scan::Down)});
    for (int i = 0; i < c.ups; ++i) Type({Ext(scan::Up)});
    EXPECT_EQ(Pick(1, 30, 1), std::nullopt);
    SCOPED_TRACE(::testing::Message() << c.downs << " down, " << c.ups << " up");
    ExpectShown(c.topItem, c.topItem + 12);
    EXPECT_EQ(BarRow(), c.barRow);
  }
}

TEST_F(ItemListTest, HomeShowsTheListFromItsFirstItem) {
  Type({Ext(scan::Home)});
  // The first item is 5, so Home must show 5 to 17 and not start at 1.
  EXPECT_EQ(Pick(5, 30, 20), std::nullopt);
  ExpectShown(5, 17);
  EXPECT_EQ(BarRow(), FirstRow);
}

TEST_F(ItemListTest, KeysMoveTheBarAndEndTheList) {
  struct Case {
    const char* what;
    std::int32_t first, last, initial;
    std::vector<platform::KeyCode> keys;
    bool arrowExit;
    std::int32_t result;
  };
  const auto enter = Key('\r');
  // A page is 13 items, cut off at the ends: 20 + 13 stops at 30, and 20 - 13 gives 7. The control
  // keys 5, 24, 3 and 18 act as Up, Down, PgDn and PgUp: 20 goes to 19, 20, 21, then 30, then 17.
  // The bounds 10001h and 1001Eh count as 1 and 30, and 10014h as 20.
  const Case cases[] = {
      {"Enter on the initial item", 1, 30, 20, {enter}, false, 20},
      {"initial above last", 1, 30, 40, {enter}, false, 30},
      {"initial below first", 5, 30, 2, {enter}, false, 5},
      {"first and last swapped", 30, 1, 7, {enter}, false, 7},
      {"only the low 16 bits count", 0x10001, 0x1001E, 0x10014, {enter}, false, 20},
      {"PgDn stops on the last item", 1, 30, 20, {Ext(scan::PgDn), enter}, false, 30},
      {"PgDn from the top", 1, 30, 1, {Ext(scan::PgDn), enter}, false, 14},
      {"PgUp", 1, 30, 20, {Ext(scan::PgUp), enter}, false, 7},
      {"Up and Down", 1, 30, 20, {Ext(scan::Up), Ext(scan::Up), Ext(scan::Down), enter}, false, 19},
      {"control keys", 1, 30, 20, {Key(5), Key(24), Key(24), Key(3), Key(18), enter}, false, 17},
      {"Down on the last item", 1, 3, 3, {Ext(scan::Down), enter}, false, 3},
      {"Up on the first item", 1, 3, 1, {Ext(scan::Up), enter}, false, 1},
      {"Home", 5, 30, 20, {Ext(scan::Home), enter}, false, 5},
      {"Ctrl-A", 5, 30, 20, {Key(1), enter}, false, 5},
      {"End", 1, 30, 2, {Ext(scan::End), enter}, false, 30},
      {"character 255", 1, 30, 2, {Key('\xFF'), enter}, false, 30},
      {"Esc", 1, 30, 20, {Ext(scan::Down), Key(27)}, false, 0},
      {"Left without arrow exit", 1, 30, 20, {Ext(scan::Left), Key(19), enter}, false, 20},
      {"Right without arrow exit", 1, 30, 20, {Ext(scan::Right), Key(4), enter}, false, 20},
      {"Left with arrow exit", 1, 30, 20, {Ext(scan::Left)}, true, -1},
      {"Ctrl-S with arrow exit", 1, 30, 20, {Key(19)}, true, -1},
      {"Right with arrow exit", 1, 30, 20, {Ext(scan::Right)}, true, -2},
      {"other keys do nothing", 1, 30, 20, {Ext(scan::F1), Key(' '), Key(2), enter}, false, 20},
  };
  for (const auto& c : cases) {
    for (const auto& k : c.keys) Type({k});
    // Set for each case, so a case with arrow exit does not affect the next.
    picks().PickArrowExit = c.arrowExit;
    EXPECT_EQ(Pick(c.first, c.last, c.initial), c.result) << c.what;
  }
}

TEST_F(ItemListTest, LetterSearchFindsTheNextItemAndWraps) {
  struct Case {
    std::vector<std::string> items;
    std::string keys;
    bool letterSearch;
    std::int32_t result;
  };
  const std::vector<std::string> words = {"ALPHA", "BETA", "BRAVO", "CHARLIE"};
  // The search starts after the current item: one b goes from ALPHA to BETA, a second to BRAVO,
  // and a third wraps to BETA. A letter without a match leaves the bar where it is. The typed
  // letter matches as a capital, so b passes over the lower-case beta and finds BRAVO.
  const Case cases[] = {
      {words, "b", true, 2},
      {words, "bb", true, 3},
      {words, "bbb", true, 2},
      {words, "c", true, 4},
      {words, "B", true, 2},
      {words, "z", true, 1},
      {words, "a", true, 1},
      {words, "cz", true, 4},
      {words, "b", false, 1},
      {{"ALPHA", "beta", "BRAVO"}, "b", true, 3},
      {{"  ALPHA", "  BETA"}, "b", true, 2},  // leading blanks do not count
  };
  for (const auto& c : cases) {
    items_ = c.items;
    picks().PickLetterSearch = c.letterSearch;
    for (char k : c.keys) Type({Key(k)});
    // Enter turns the bar's position into a result that can be compared.
    Type({Key('\r')});
    EXPECT_EQ(Pick(1, static_cast<std::int32_t>(c.items.size()), 1), c.result)
        << "keys " << c.keys << " over " << c.items.front() << "...";
  }
}

TEST_F(ItemListTest, SearchAndEndGiveWayToKeysTypedMeanwhile) {
  // End sees the Enter typed behind it after one line and stops there.
  TypeAhead({Ext(scan::End), Key('\r')});
  // From item 2 the End key gets one line further, to 3, before the waiting Enter is noticed. That
  // Enter is kept and chooses item 3.
  EXPECT_EQ(Pick(1, 30, 2), 3);
  // A search stops after one line too, and drops the keys that stopped it.
  TypeAhead({Key('Z'), Key('\r'), Key('\r')});
  // Here both Enters are dropped, so the list still waits for a key, with the bar one row down on
  // item 2.
  EXPECT_EQ(Pick(1, 30, 1), std::nullopt);
  EXPECT_EQ(BarRow(), FirstRow + 1);
}

TEST_F(ItemListTest, PutsEverythingBackOnReturn) {
  auto& console = sys().console;
  for (int row = 1; row <= 24; ++row)
    console.ConsoleOutLine(std::string(79, static_cast<char>('a' + row % 26)));
  console.SetWindow(1, 1, 80, 25);
  console.MoveCursor(7, 3);
  // The list turns this switch on while it runs, so both starting values are tried to show that
  // the old value comes back, not a fixed one.
  for (bool zeroBased : {false, true}) {
    sys().errors.ZeroBasedCoords = zeroBased;
    const auto before = ScreenBytes();
    const std::uint16_t shape = CursorShape();
    // A page move, a step, a letter search and Esc change the bar and the rows shown before
    // everything has to be restored.
    Type({Ext(scan::PgDn), Ext(scan::Up), Key('I'), Key(27)});
    EXPECT_EQ(Pick(1, 30, 20), 0);
    EXPECT_EQ(ScreenBytes(), before);
    EXPECT_EQ(CursorShape(), shape);
    EXPECT_EQ(console.CursorCol(), 7);
    EXPECT_EQ(console.CursorRow(), 3);
    EXPECT_EQ(sys().errors.ZeroBasedCoords, zeroBased);
    // SetWindow above counts from 1 and these corners from 0, so 1, 1, 80, 25 reads back as 0, 0,
    // 79, 24.
    EXPECT_EQ(console.WindowTopLeft.column, 0);
    EXPECT_EQ(console.WindowTopLeft.row, 0);
    EXPECT_EQ(console.WindowBottomRight.column, 79);
    EXPECT_EQ(console.WindowBottomRight.row, 24);
  }
}

TEST_F(ItemListTest, OnAMonochromeModeTheColourCursorShapeComesBackAsTheMonoOne) {
  struct Case {
    std::uint8_t mode;
    std::uint16_t shape, after;
  };
  // In mode 7 the shape 0607h comes back as 0C0Dh, while a shape already meant for that mode is
  // kept. In mode 3 the shape 0607h stays as it is.
  const Case cases[] = {{7, 0x0607, 0x0C0D}, {7, 0x0B0C, 0x0B0C}, {3, 0x0607, 0x0607}};
  for (const auto& c : cases) {
    sys().pc.Bda().SetVideoMode(c.mode);
    sys().pc.Bda().SetCursorShape(c.shape);
    Type({Key(27)});
    EXPECT_EQ(Pick(1, 30, 20), 0);
    EXPECT_EQ(CursorShape(), c.after) << "mode " << int{c.mode} << " shape " << c.shape;
  }
}

TEST_F(ItemListTest, WithoutMemoryForTheScreenUnderItDrawsNothing) {
  auto& heap = sys().runtime.Memory();
  const std::uint32_t free = heap.LargestFreeBlock();
  // Saving the window takes 630 bytes, so the 100 left are too few and the list has to give up
  // before it draws.
  ASSERT_TRUE(heap.TryTake(free - 100));  // the window's cells need 21 x 15 x 2 bytes
  const auto before = ScreenBytes();
  const std::uint16_t shape = CursorShape();
  EXPECT_EQ(Pick(1, 30, 20), -3);
  EXPECT_EQ(ScreenBytes(), before);
  EXPECT_EQ(CursorShape(), shape);
  EXPECT_FALSE(sys().errors.ZeroBasedCoords);
  heap.Give(free - 100);
  // Equal to the value at the start, so the failed attempt kept no memory.
  EXPECT_EQ(heap.LargestFreeBlock(), free);
}

TEST_F(ItemListTest, AWindowWithoutInnerRowsNeverScrollsTheScreen) {
  auto& console = sys().console;
  for (int row = 1; row <= 22; ++row)
    console.ConsoleOutLine(std::string(79, static_cast<char>('a' + row)));
  const auto before = ScreenBytes();
  picks().SetPickWindow(10, 24, 30, 25, 1, "");  // borders on the last two rows
  Type({Ext(scan::Down), Ext(scan::Down), Ext(scan::Up)});
  EXPECT_EQ(Pick(1, 30, 1), std::nullopt);
  const auto after = ScreenBytes();
  // A row is 80 cells of two bytes, 160 in all, so 23 rows end where the list's top border begins.
  // The rows below are not compared, as the list is still up there.
  const std::size_t listStart = 23 * 160;
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + listStart, before.begin()))
      << "rows above the list changed";
}

TEST_F(ItemListTest, AWindowThatCannotHoldTheListLeavesTheScreenAsItWas) {
  struct Case {
    const char* what;
    std::uint8_t left, top, right, bottom;
    std::int32_t result;
  };
  // A result of 0 means the list ran, unseen or in part, until Esc closed it. A window with no
  // part on the screen is refused with -3 at once.
  const Case cases[] = {
      {"no inner rows", 10, 5, 30, 6, 0},
      {"one row", 10, 5, 30, 5, 0},
      {"no inner columns", 10, 5, 10, 19, 0},
      {"past the bottom of the screen", 10, 20, 30, 30, 0},
      {"past the right of the screen", 70, 5, 79, 19, 0},
      {"wholly below the screen", 10, 30, 30, 40, -3},
  };
  auto& console = sys().console;
  for (int row = 1; row <= 24; ++row)
    console.ConsoleOutLine(std::string(79, static_cast<char>('a' + row)));
  const auto before = ScreenBytes();
  for (const auto& c : cases) {
    picks().SetPickWindow(c.left, c.top, c.right, c.bottom, 1, "");
    // A refused window reads no keys, and keys queued for it would be taken by the next list.
    if (c.result == 0) {
      Type({Ext(scan::Home), Ext(scan::Down), Ext(scan::PgDn), Ext(scan::Up), Ext(scan::End),
            Key('I'), Key(27)});
    }
    EXPECT_EQ(Pick(1, 30, 20), c.result) << c.what;
    EXPECT_EQ(ScreenBytes(), before) << c.what;
    SetScreenBytes(before);
  }
  // Unseen, the bar still moves, and only over the items of the list.
  picks().SetPickWindow(10, 5, 30, 5, 1, "");
  Type({Ext(scan::Down), Ext(scan::Down), Key('\r')});
  // Two Downs from item 20 give 22. In the next run Home goes to item 1, and Up cannot go below
  // it.
  EXPECT_EQ(Pick(1, 30, 20), 22);
  Type({Ext(scan::Home), Ext(scan::Up), Key('\r')});
  EXPECT_EQ(Pick(1, 30, 20), 1);
}

TEST_F(ItemListTest, BarUsesReversedColoursWhenBothAttributesAreEqual) {
  // With equal attributes the bar would be invisible, so its two colour halves are swapped: 1Eh
  // becomes E1h, while the row above keeps 1Eh.
  sys().entry.EnhancedAttr = sys().entry.StandardAttr = 0x1E;
  EXPECT_EQ(Pick(1, 30, 20), std::nullopt);
  EXPECT_EQ(screen().Attr(FirstRow + 6, InnerColumn), 0xE1);
  EXPECT_EQ(screen().Attr(FirstRow + 5, InnerColumn), 0x1E);
}

}  // namespace
}  // namespace korvelin::picklist

#include <algorithm>
#include <array>
#include <vector>

#include "platform/frontend/keys.h"
#include "screen/screen_state.h"

namespace korvelin::screen {
namespace {

namespace scan = platform::scan;
using platform::FoldToControl;

// What a key means to the menu once read (GetMenuKey). Letters for moves are lower case, which
// no hot key can be: hot keys are upper-cased.
namespace menukey {
constexpr std::uint8_t Nothing = 'x';
constexpr std::uint8_t Up = 'u';
constexpr std::uint8_t Down = 'd';
constexpr std::uint8_t Left = 'l';
constexpr std::uint8_t Right = 'r';
constexpr std::uint8_t LeaveLeft = FoldToControl(scan::Left);    // vertical menu: Left ends it
constexpr std::uint8_t LeaveRight = FoldToControl(scan::Right);  // vertical menu: Right ends it
constexpr std::uint8_t LeaveUp = FoldToControl(scan::Up);        // horizontal menu: Up ends it
constexpr std::uint8_t LeaveDown = FoldToControl(scan::Down);    // horizontal menu: Down ends it
constexpr std::uint8_t Escape = platform::key::Esc;
constexpr std::uint8_t Enter = platform::key::Enter;
}  // namespace menukey

constexpr std::uint8_t NoItem = 1;  // hot-key list entry where there is no item
constexpr int MaxItems = 24;        // items of a horizontal menu
constexpr std::size_t MaxVerticalText = 81;
constexpr std::size_t MaxHorizontalText = 14;
constexpr std::uint32_t IdlePollMs = 10;

bool IsItemChar(std::uint8_t c) { return (c >= 33 && c <= 168) || (c >= 224 && c <= 240); }

struct Item {
  int start = 0;
  int end = 0;
  std::uint8_t hotKey = NoItem;
};

}  // namespace

// One run of a light-bar menu over a region of the screen. The region is clipped to the
// 25 x 80 page, and the bar's saved strip to one row, so every access stays on the screen.
class MenuRun {
 public:
  MenuRun(ScreenState& screens, int left, int top, int right, int bottom)
      : s_(screens), vertical_(top != bottom) {
    int shift = s_.TopLineFree ? 0 : 1;
    top_ = std::max(top - shift, 1);
    bottom_ = std::min(bottom - shift, layout::Rows);
    left_ = std::max(left, 1);
    right_ = std::min(right, layout::Columns);
    hotKeys_.assign(static_cast<std::size_t>(s_.ScreenRows()) + 1, NoItem);
  }

  void Run() {
    auto& bda = s_.pc_.Bda();
    std::uint8_t toggles = bda.ToggleFlags() & 0xF0;
    Menu();
    bda.SetToggleFlags(toggles);
  }

 private:
  std::uint8_t Char(int row, int column) const {
    return s_.pc_.Memory().Byte(s_.CellAddress(row, column));
  }
  std::uint8_t Attr(int row, int column) const {
    return s_.pc_.Memory().Byte(s_.CellAddress(row, column) + 1);
  }
  // The attribute of the cell before (row, column): the row above's last cell at column 1,
  // and the cell's own attribute at the screen's very first cell, which has none before it.
  std::uint8_t AttrBefore(int row, int column) const {
    if (column > 1) return Attr(row, column - 1);
    if (row > 1) return Attr(row - 1, layout::Columns);
    return Attr(row, column);
  }
  bool InRegion(int row, int column) const {
    return row >= top_ && row <= bottom_ && column >= left_ && column <= right_;
  }

  // --- keys and hooks -------------------------------------------------------------------

  std::uint8_t GetMenuKey(std::uint8_t barHotKey) {
    auto& console = s_.console_;
    auto& bda = s_.pc_.Bda();
    while (true) {
      if (s_.MenuIdle) CallHook(s_.MenuIdle);
      // Num Lock off, so that the keypad gives cursor keys.
      bda.SetToggleFlags(bda.ToggleFlags() & ~platform::toggle::NumLock);
      if (!s_.MenuIdle || console.KeyWaiting()) break;
      s_.pc_.Time().SleepMs(IdlePollMs);
    }
    std::uint8_t key = console.GetKey();
    enterPressed_ = escapePressed_ = functionKeyPressed_ = false;
    if (key == 0) return ExtendedKey(console.GetKey());
    if (key == menukey::Enter) {
      enterPressed_ = true;
      return barHotKey;
    }
    if (key == menukey::Escape) {
      if (!s_.MenuEscape) return menukey::Nothing;
      escapePressed_ = true;
      return menukey::Escape;
    }
    if (key == ' ' || key == '\t') return vertical_ ? menukey::Down : menukey::Right;
    return ScreenState::UpCaseChar(key);
  }

  std::uint8_t ExtendedKey(std::uint8_t scanCode) {
    std::uint8_t result = menukey::Nothing;
    if (vertical_) {
      if (scanCode == scan::Up || scanCode == scan::ShiftTab) result = menukey::Up;
      if (scanCode == scan::Down) result = menukey::Down;
      if (scanCode == scan::Left) result = menukey::LeaveLeft;
      if (scanCode == scan::Right) result = menukey::LeaveRight;
    } else {
      if (scanCode == scan::Up) result = menukey::LeaveUp;
      if (scanCode == scan::Down) result = menukey::LeaveDown;
      if (scanCode == scan::Left || scanCode == scan::ShiftTab) result = menukey::Left;
      if (scanCode == scan::Right) result = menukey::Right;
    }
    if (s_.MenuFunctionKeys.find(static_cast<char>(scanCode)) != std::string::npos) {
      functionKeyPressed_ = true;
      result = scanCode;
    }
    return result;
  }

  // A hook may change MenuHighlight; the bar keeps the colour it had. It may also replace
  // or clear itself, so it runs from a copy that outlives the assignment.
  void CallHook(const std::function<void()>& hook) {
    if (!hook) return;
    std::uint8_t highlight = s_.MenuHighlight;
    std::function<void()> running = hook;
    running();
    s_.MenuHighlight = highlight;
  }

  void ClearResults() {
    s_.MenuChoice = 0;
    s_.MenuKey = ' ';
    s_.MenuText.clear();
  }

  // --- the bar ----------------------------------------------------------------------------

  // Paint and restore strictly alternate: painting saves the cells it covers, restoring puts
  // exactly those back.
  void PaintBar(int row, int firstColumn, int lastColumn, int paintFrom, std::uint8_t baseAttr) {
    if (!barPending_) return;
    barPending_ = false;
    barRow_ = row;
    barColumn_ = std::max(firstColumn, 1);
    barCells_ = std::max(0, std::min(lastColumn, layout::Columns) - barColumn_ + 1);
    s_.MoveCells(s_.CellAddress(barRow_, barColumn_), std::span<std::uint8_t>(barSave_),
                 static_cast<std::uint16_t>(barCells_));
    std::uint8_t attribute = s_.MenuHighlight;
    if (attribute == 0 || s_.MonoColours) attribute = baseAttr ^ 0x77;
    paintFrom = std::max(paintFrom, 1);
    int count = std::min(lastColumn, layout::Columns) - paintFrom + 1;
    if (count > 0) {
      s_.PaintAttr(static_cast<std::uint16_t>(count), static_cast<std::uint8_t>(row),
                   static_cast<std::uint8_t>(paintFrom), attribute);
    }
  }

  void RestoreBar() {
    if (barPending_) return;
    barPending_ = true;
    s_.PutCells(std::span<const std::uint8_t>(barSave_), s_.CellAddress(barRow_, barColumn_),
                static_cast<std::uint16_t>(barCells_));
    // The bar was painted on the adapter's own page, the cells went back into the
    // multitasker's buffer: the display shows them only once the multitasker copies that row.
    if (s_.ShadowBuffer) s_.RefreshShadow(barRow_, barRow_);
  }

  // --- vertical menu ----------------------------------------------------------------------

  void ScanRows() {
    // The list holds the rows the BIOS reports; a region row past them cannot be an item.
    int lastListed = static_cast<int>(hotKeys_.size()) - 1;
    for (int row = top_; row <= std::min(bottom_, lastListed); ++row) {
      int first = 0;
      for (int column = left_; column <= right_ && first == 0; ++column) {
        if (IsItemChar(ScreenState::UpCaseChar(Char(row, column)))) first = column;
      }
      if (first == 0) continue;
      std::uint8_t hotKey = ScreenState::UpCaseChar(Char(row, first));
      std::uint8_t plain = AttrBefore(row, first);
      for (int column = first; column < right_; ++column) {
        std::uint8_t c = ScreenState::UpCaseChar(Char(row, column));
        if (Attr(row, column) != plain && IsItemChar(c)) {
          hotKey = c;
          break;
        }
      }
      hotKeys_[static_cast<std::size_t>(row)] = hotKey;
    }
    int rows = static_cast<int>(hotKeys_.size()) - 1;
    for (int row = 1; row <= rows - 1 && firstItemRow_ == 0; ++row) {
      if (IsItemRow(row)) firstItemRow_ = row;
    }
    for (int row = rows - 1; row >= 1 && lastItemRow_ == 0; --row) {
      if (IsItemRow(row)) lastItemRow_ = row;
    }
  }

  bool IsItemRow(int row) const {
    return row >= 1 && row < static_cast<int>(hotKeys_.size()) &&
           hotKeys_[static_cast<std::size_t>(row)] != NoItem;
  }

  int StartRow() {
    if (s_.MenuStart <= 0) return firstItemRow_;
    if (s_.MenuStart > lastItemRow_) s_.MenuStart = static_cast<std::int16_t>(lastItemRow_);
    int counted = 0;
    for (int row = 1; row <= lastItemRow_; ++row) {
      if (IsItemRow(row) && ++counted == s_.MenuStart) return row;
    }
    return lastItemRow_;
  }

  void PaintRow(int row) { PaintBar(row, left_, right_, left_, Attr(row, left_)); }

  void SetRowResults(int row) {
    std::int16_t number = 0;
    for (int r = 1; r <= row; ++r) number = static_cast<std::int16_t>(number + (IsItemRow(r) ? 1 : 0));
    s_.MenuChoice = number;
    s_.MenuKey = hotKeys_[static_cast<std::size_t>(row)];
    s_.MenuText.clear();
    int column = left_;
    while (column <= layout::Columns && !IsItemChar(ScreenState::UpCaseChar(Char(row, column)))) ++column;
    for (; column <= layout::Columns && Char(row, column) != ' ' &&
           s_.MenuText.size() < MaxVerticalText;
         ++column) {
      s_.MenuText += static_cast<char>(ScreenState::UpCaseChar(Char(row, column)));
    }
  }

  int RowBelow(int row) const {
    for (int r = row + 1; r <= bottom_; ++r) {
      if (IsItemRow(r)) return r;
    }
    return firstItemRow_;
  }
  int RowAbove(int row) const {
    for (int r = row - 1; r >= top_; --r) {
      if (IsItemRow(r)) return r;
    }
    return lastItemRow_;
  }
  int RowWithHotKey(std::uint8_t key) const {
    for (int r = 1; r < static_cast<int>(hotKeys_.size()); ++r) {
      if (IsItemRow(r) && hotKeys_[static_cast<std::size_t>(r)] == key) return r;
    }
    return 0;
  }

  // --- horizontal menu --------------------------------------------------------------------

  void ScanItems() {
    if (top_ > bottom_ || left_ > right_) return;  // the region's row is off the screen
    int row = top_;
    int c = left_;
    while (c <= right_ && static_cast<int>(items_.size()) < MaxItems) {
      Item item;
      bool found = false;
      while (true) {
        std::uint8_t ch = ScreenState::UpCaseChar(Char(row, c));
        ++c;
        if (IsItemChar(ch)) {
          found = true;
          item.start = c - 1;
          item.hotKey = ch;
          break;
        }
        if (c > right_) break;
      }
      if (c > right_) c = right_;
      std::uint8_t ch = 0;
      do {
        ch = Char(row, c);
        ++c;
      } while (IsItemChar(ch) && c <= right_);
      if (!found) continue;
      item.end = c - 2;
      if (c < right_) {
        std::uint8_t plain = AttrBefore(row, item.start);
        for (int column = item.start; column < item.end; ++column) {
          if (Attr(row, column) != plain && Char(row, column) > ' ') {
            std::uint8_t letter = ScreenState::UpCaseChar(Char(row, column));
            if (IsItemChar(letter)) item.hotKey = letter;
            break;
          }
        }
      }
      items_.push_back(item);
    }
  }

  void PaintItem(int number) {
    const Item& item = items_[static_cast<std::size_t>(number - 1)];
    int paintFrom = item.start == left_ ? item.start : item.start - 1;
    int baseColumn = std::clamp(std::max(paintFrom, 1) + 1, 1, static_cast<int>(layout::Columns));
    PaintBar(top_, item.start - 1, item.end + 1, paintFrom, Attr(top_, baseColumn));
  }

  void SetItemResults(int number) {
    const Item& item = items_[static_cast<std::size_t>(number - 1)];
    s_.MenuChoice = static_cast<std::int16_t>(number);
    s_.MenuKey = item.hotKey;
    s_.MenuText.clear();
    for (int column = item.start; column <= item.end && s_.MenuText.size() < MaxHorizontalText; ++column) {
      s_.MenuText += static_cast<char>(ScreenState::UpCaseChar(Char(top_, column)));
    }
  }

  int ItemWithHotKey(std::uint8_t key) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].hotKey == key) return static_cast<int>(i) + 1;
    }
    return 0;
  }

  // --- the menu: one loop for both orientations ------------------------------------------

  // The keys that move the bar and the keys that leave the menu on the bar's item: a vertical
  // menu moves with Up and Down and is left with Left and Right, a horizontal one the other
  // way round. Leaving a horizontal menu leaves no bar, so the caller can go to another menu.
  struct Axis {
    std::uint8_t forward, back;
    std::uint8_t leave1, leave2;
    bool barOnLeave;
  };
  static constexpr Axis VerticalAxis{menukey::Down, menukey::Up, menukey::LeaveLeft,
                                     menukey::LeaveRight, true};
  static constexpr Axis HorizontalAxis{menukey::Right, menukey::Left, menukey::LeaveUp,
                                       menukey::LeaveDown, false};

  // A position is a screen row (vertical) or an item number (horizontal).
  bool Scan() {
    if (vertical_) {
      ScanRows();
      return firstItemRow_ != 0;
    }
    ScanItems();
    return !items_.empty();
  }
  int StartPosition() {
    if (vertical_) return StartRow();
    return s_.MenuStart > 0 ? std::min<int>(s_.MenuStart, ItemCount()) : 1;
  }
  int ItemCount() const { return static_cast<int>(items_.size()); }
  void Paint(int at) { vertical_ ? PaintRow(at) : PaintItem(at); }
  void SetResults(int at) { vertical_ ? SetRowResults(at) : SetItemResults(at); }
  std::uint8_t HotKeyAt(int at) const {
    return vertical_ ? hotKeys_[static_cast<std::size_t>(at)]
                     : items_[static_cast<std::size_t>(at - 1)].hotKey;
  }
  // The next or previous item, wrapping round at the ends.
  int Step(int at, bool forward) const {
    if (vertical_) return forward ? RowBelow(at) : RowAbove(at);
    const int count = ItemCount();
    return forward ? at % count + 1 : (at + count - 2) % count + 1;
  }
  int WithHotKey(std::uint8_t key) const {
    return vertical_ ? RowWithHotKey(key) : ItemWithHotKey(key);
  }

  void Menu() {
    ClearResults();
    if (!Scan()) return;
    const Axis& axis = vertical_ ? VerticalAxis : HorizontalAxis;
    int at = StartPosition();
    s_.HideCursor();
    Paint(at);
    SetResults(at);
    CallHook(s_.MenuOnMove);
    std::uint8_t key = 0;
    int chosen = 0;
    while (true) {
      key = GetMenuKey(HotKeyAt(at));
      s_.MenuLastKey = key;
      const bool move = key == axis.forward || key == axis.back;
      if (move) {
        RestoreBar();
        at = Step(at, key == axis.forward);
        Paint(at);
      }
      if (enterPressed_) {
        chosen = at;
        s_.MenuLastKey = menukey::Enter;
      } else if (key == axis.leave1 || key == axis.leave2) {
        chosen = at;
      } else if (!move && !functionKeyPressed_) {
        chosen = WithHotKey(key);
      }
      SetResults(at);
      if (chosen != 0 || escapePressed_) break;
      CallHook(s_.MenuOnMove);
      if (functionKeyPressed_) CallHook(s_.MenuOnFunctionKey);
    }
    RestoreBar();
    const bool left = !enterPressed_ && (key == axis.leave1 || key == axis.leave2);
    if (escapePressed_) {
      ClearResults();
    } else if (left && !axis.barOnLeave) {
      // Left for the caller to move to a menu above or below: no bar, MenuStart kept.
    } else {
      Paint(chosen);
      SetResults(chosen);
      s_.MenuStart = s_.MenuChoice;
      CallHook(s_.MenuOnMove);
    }
    s_.RestoreCursor();
  }

  ScreenState& s_;
  bool vertical_;
  int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  std::vector<std::uint8_t> hotKeys_;  // by screen row, 1-based
  int firstItemRow_ = 0;
  int lastItemRow_ = 0;
  std::vector<Item> items_;
  bool barPending_ = true;
  int barRow_ = 1, barColumn_ = 1, barCells_ = 0;
  std::array<std::uint8_t, layout::RowBytes> barSave_{};
  bool enterPressed_ = false;
  bool escapePressed_ = false;
  bool functionKeyPressed_ = false;
};

void ScreenState::RunMenu(int left, int top, int right, int bottom) {
  MenuRun(*this, left, top, right, bottom).Run();
}

}  // namespace korvelin::screen

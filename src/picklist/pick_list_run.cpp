#include "picklist/pick_list_run.h"

#include <algorithm>
#include <utility>

#include "entry/frame_glyphs.h"
#include "entry/text_ops.h"
#include "platform/frontend/frontend.h"
#include "platform/frontend/keys.h"
#include "platform/pc/registers.h"

namespace korvelin::picklist {

namespace {

namespace scan = platform::scan;

// The keys of the list, after extended keys are folded onto their control-key twins.
namespace key {
constexpr std::uint8_t Home = platform::key::Ctrl('A');
constexpr std::uint8_t PgDn = platform::key::Ctrl('C');
constexpr std::uint8_t Right = platform::FoldToControl(scan::Right);
constexpr std::uint8_t Up = platform::FoldToControl(scan::Up);
constexpr std::uint8_t Enter = platform::key::Enter;
constexpr std::uint8_t PgUp = platform::FoldToControl(scan::PgUp);
constexpr std::uint8_t Left = platform::FoldToControl(scan::Left);
constexpr std::uint8_t Down = platform::FoldToControl(scan::Down);
constexpr std::uint8_t Esc = platform::key::Esc;
constexpr std::uint8_t End = 255;
}  // namespace key

// Any other extended key folds onto a code the list does not act on.
std::uint8_t FoldScanCode(std::uint8_t scanCode) {
  switch (scanCode) {
    case scan::Home:
      return key::Home;
    case scan::PgDn:
      return key::PgDn;
    case scan::End:
      return key::End;
    default:
      return platform::FoldToControl(scanCode);
  }
}

bool IsSearchKey(std::uint8_t k) { return (k >= 33 && k <= 96) || (k >= 123 && k <= 126); }

std::int16_t Low16(std::int32_t value) { return static_cast<std::int16_t>(value & 0xFFFF); }

constexpr std::uint8_t VideoInterrupt = 0x10;
constexpr std::uint16_t MonoDefaultShape = 0x0607;
constexpr std::uint16_t MonoShape = 0x0C0D;

}  // namespace

PickListRun::PickListRun(PickLists& lists, ItemTextFunc& itemText, std::int32_t first,
                         std::int32_t last, std::int32_t initial)
    : lists_(lists), itemText_(itemText), window_(lists.PickWindow) {
  first_ = Low16(first);
  last_ = Low16(last);
  if (first_ > last_) std::swap(first_, last_);
  tableMode_ = initial == 0;
  tablePosition_ = Low16(initial);
  if (!tableMode_) tablePosition_ = std::clamp(tablePosition_, first_, last_);
  page_ = window_.bottom - window_.top - 1;
}

std::int32_t PickListRun::Run() {
  if (!Open()) {
    PutBack();
    return -3;
  }
  const std::uint8_t k = KeyLoop();
  std::int32_t result = 0;
  if (k == key::Enter) result = tableMode_ ? lists_.tables_.RecNo() : current_;
  if (k == key::Left) result = -1;
  if (k == key::Right) result = -2;
  lists_.screens_.RestoreWindow(under_);
  SetCursorShape(savedShape_);
  PutBack();
  return result;
}

bool PickListRun::Open() {
  auto& console = lists_.console_;
  auto& entry = lists_.entry_;
  savedColumn_ = console.CursorCol();
  savedRow_ = console.CursorRow();
  savedZeroBased_ = lists_.errors_.ZeroBasedCoords;
  savedTopLeft_ = console.WindowTopLeft;
  savedBottomRight_ = console.WindowBottomRight;
  lists_.errors_.ZeroBasedCoords = true;

  entry.GetColors(normalFore_, normalBack_, barFore_, barBack_);
  if (normalFore_ == barFore_ && normalBack_ == barBack_) {
    barFore_ = normalBack_;
    barBack_ = normalFore_;
  }

  // A window wholly off the screen has nothing to save under it, and no list to show.
  int top = window_.top, left = window_.left, bottom = window_.bottom, right = window_.right;
  if (!lists_.ClipToScreen(top, left, bottom, right)) return false;
  lists_.SaveUnderBox(window_.top, window_.left, window_.bottom, window_.right, under_);
  if (under_.cells.empty()) return false;
  entry.DrawBox(window_.top, window_.left, window_.bottom, window_.right, window_.style,
                window_.title);
  current_ = Fill(tablePosition_);
  savedShape_ = ReadCursorShape();
  entry.CursorOff();
  Paint();
  return true;
}

std::uint8_t PickListRun::KeyLoop() {
  for (;;) {
    ItemText(current_);  // in table mode this puts the table back on the bar's record
    ShowScrollMarks();
    const std::uint8_t k = ReadKey();
    Act(k);
    const std::uint8_t upper = entry::DataEntry::UpCaseChar(k);
    if (lists_.PickLetterSearch && IsSearchKey(upper)) LetterSearch(upper);
    if (k == key::Enter || k == key::Esc) return k;
    if (lists_.PickArrowExit && (k == key::Left || k == key::Right)) return k;
  }
}

std::string PickListRun::Cut(std::string text) const {
  text.resize(std::min<std::size_t>(
      text.size(), static_cast<std::size_t>(std::max<int>(window_.innerWidth, 0))));
  return text;
}

std::string PickListRun::Step(int step) {
  auto item = static_cast<std::int16_t>(step);
  return itemText_(item);
}

std::string PickListRun::ItemText(int n) {
  if (!tableMode_) {
    auto item = static_cast<std::int16_t>(n);
    return Cut(itemText_(item));
  }
  std::string text;
  const int q = tablePosition_;
  if (n > q) {
    bool endMet = false;
    for (int i = q; i < n; ++i) {
      text = Cut(Step(+1));
      if (lists_.tables_.Eof()) {
        // Stepping past the end is undone at once and makes the list end here.
        Step(-1);
        text = entry::Spaces(window_.innerWidth);
        last_ = i;
        endMet = true;
        break;
      }
    }
    tablePosition_ = endMet ? last_ : n;
  } else if (n < q) {
    for (int i = n; i < q; ++i) text = Cut(Step(-1));
    tablePosition_ = n;
  } else {
    text = Cut(Step(0));
  }
  return text;
}

int PickListRun::Fill(int start) {
  int p = start;
  if (tableMode_ && firstFill_) {
    // The list starts on the table's current record: find its place in navigation order.
    auto& tables = lists_.tables_;
    tables.SKIP(0);
    const std::int32_t record = tables.RecNo();
    tables.GoTop();
    p = first_;
    while (tables.RecNo() != record && !tables.Eof()) {
      ++p;
      tables.SKIP(1);
    }
    tablePosition_ = p;
    // A record past the list's last item (or the table's end) is no item: the bar starts
    // on the nearest one, so it stays on the list and Enter gives a record of the list.
    p = std::min(p, last_);
  }
  firstFill_ = false;
  topItem_ = std::max(p - page_ / 2, first_);
  bottomItem_ = std::min(topItem_ + page_ - 1, last_);
  for (int i = topItem_; i <= bottomItem_ && i <= last_; ++i) SayItem(i, ItemText(i));
  return std::min(p, last_);  // the fill may have met the end of the table
}

void PickListRun::SayItem(int item, const std::string& text) {
  lists_.entry_.SayAt(static_cast<std::uint8_t>(RowOf(item)),
                      static_cast<std::uint8_t>(window_.left + 1), text);
}

void PickListRun::PaintBar(std::uint8_t fore, std::uint8_t back) {
  // A window without inner rows has no row for the bar.
  if (page_ < 1 || window_.innerWidth < 1) return;
  lists_.entry_.PaintRun(static_cast<std::uint8_t>(RowOf(current_)),
                         static_cast<std::uint8_t>(window_.left + 1),
                         static_cast<std::uint8_t>(window_.innerWidth), fore, back);
}

void PickListRun::ShowScrollMarks() {
  // The marks sit on the bottom border inside the corners; a window without inner columns has
  // no room for them there.
  if (last_ - first_ + 1 <= page_ || window_.innerWidth < 1) return;
  std::string marks{static_cast<char>(UpMark), static_cast<char>(DownMark)};
  // A missing mark is the border's own line, so the first or last item shows it unbroken.
  const auto line = static_cast<char>(entry::FrameGlyphs[window_.style][entry::FrameHorizontal]);
  if (current_ == first_) {
    marks[0] = line;
  } else if (current_ == last_) {
    marks[1] = line;
  }
  lists_.entry_.SayAt(window_.bottom, static_cast<std::uint8_t>(window_.right - 2), marks);
}

std::uint8_t PickListRun::ReadKey() {
  const std::uint8_t c = lists_.console_.GetKey();
  if (c != 0) return c;
  return FoldScanCode(lists_.console_.GetKey());
}

void PickListRun::Act(std::uint8_t k) {
  switch (k) {
    case key::Up:
      LineUp();
      break;
    case key::Down:
      LineDown();
      break;
    case key::PgUp:
      for (int i = 0; i < page_; ++i) LineUp();
      break;
    case key::PgDn:
      for (int i = 0; i < page_; ++i) LineDown();
      break;
    case key::Home:
      Home();
      break;
    case key::End:
      End();
      break;
    default:
      break;
  }
}

template <typename Scroll>
void PickListRun::ScrollInner(Scroll scroll) {
  // Inner area in 1-based screen positions, from the console window active at the call.
  const int x1 = savedTopLeft_.column + window_.left + 2;
  const int y1 = savedTopLeft_.row + window_.top + 2;
  const int x2 = savedTopLeft_.column + window_.right;
  const int y2 = savedTopLeft_.row + window_.bottom;
  // The console ignores a window it cannot make; scrolling then would move the whole screen.
  if (x1 > x2 || y1 > y2 || x2 > platform::ScreenColumns || y2 > platform::ScreenRowCount) return;
  auto& console = lists_.console_;
  console.SetWindow(x1, y1, x2, y2);
  scroll(console);
  console.WindowTopLeft = savedTopLeft_;
  console.WindowBottomRight = savedBottomRight_;
}

void PickListRun::LineUp() {
  Unpaint();
  current_ = std::max(current_ - 1, first_);
  // Without inner rows nothing scrolls: the bar moves on unseen.
  if (current_ < topItem_ && page_ >= 1) {
    ScrollInner([](platform::Console& console) {
      console.MoveCursor(1, 1);
      console.InsertLine();
    });
    topItem_ = std::max(topItem_ - 1, first_);
    bottomItem_ = std::min(topItem_ + page_ - 1, last_);
    SayItem(topItem_, ItemText(topItem_));
    current_ = topItem_;
  }
  Paint();
}

void PickListRun::LineDown() {
  Unpaint();
  current_ = std::min(current_ + 1, last_);
  if (current_ > bottomItem_ && page_ >= 1) {
    bottomItem_ = std::min(bottomItem_ + 1, last_);
    topItem_ = bottomItem_ - page_ + 1;
    const std::string text = ItemText(bottomItem_);
    // A blank line is how table mode meets the end of the table: it is not scrolled in.
    if (!entry::RTrim(text).empty()) {
      const int page = page_;
      ScrollInner([page](platform::Console& console) {
        console.MoveCursor(1, page);
        console.ConsoleOutLine();
      });
      SayItem(bottomItem_, text);
    }
    bottomItem_ = std::min(bottomItem_, last_);
    topItem_ = bottomItem_ - page_ + 1;
    current_ = bottomItem_;
  }
  Paint();
}

void PickListRun::Home() {
  Unpaint();
  // Only the inner cells on the screen are cleared: a box with no such cells would clear the
  // whole console window instead.
  int top = window_.top + 1, left = window_.left + 1;
  int bottom = window_.bottom - 1, right = window_.right - 1;
  if (lists_.ClipToScreen(top, left, bottom, right)) {
    lists_.entry_.DrawBox(static_cast<std::uint8_t>(top), static_cast<std::uint8_t>(left),
                          static_cast<std::uint8_t>(bottom), static_cast<std::uint8_t>(right), 0,
                          "");
  }
  Fill(first_);
  current_ = first_;
  Paint();
}

void PickListRun::End() {
  do {
    LineDown();
  } while (current_ != last_ && !lists_.console_.KeyWaiting());
}

bool PickListRun::StartsWith(int item, std::uint8_t k) {
  const std::string text = entry::LTrim(ItemText(item));
  return !text.empty() && static_cast<std::uint8_t>(text[0]) == k;
}

void PickListRun::LetterSearch(std::uint8_t k) {
  auto& console = lists_.console_;
  const int remembered = current_;
  bool found = false;
  do {
    LineDown();
    found = StartsWith(current_, k);
  } while (current_ != last_ && !found && !console.KeyWaiting());
  if (console.KeyWaiting()) {
    // The user typed on: the search gives way and the keys are dropped.
    while (console.KeyWaiting()) console.GetKey();
    return;
  }
  if (found) return;
  // Wrap once to the top and stop at the item the search started from.
  Home();
  found = StartsWith(current_, k);
  while (current_ != remembered && !found) {
    const int before = current_;
    LineDown();
    if (current_ == before) break;
    found = StartsWith(current_, k);
  }
}

std::uint16_t PickListRun::ReadCursorShape() {
  platform::RegisterRecord regs;
  regs.SetAh(0x03);
  regs.SetBh(0);
  lists_.runtime_.CallInterrupt(VideoInterrupt, regs);
  std::uint16_t shape = regs.cx;
  if (lists_.screens_.GetVideoMode() == 7 && shape == MonoDefaultShape) shape = MonoShape;
  return shape;
}

void PickListRun::SetCursorShape(std::uint16_t shape) {
  platform::RegisterRecord regs;
  regs.SetAh(0x01);
  regs.cx = shape;
  lists_.runtime_.CallInterrupt(VideoInterrupt, regs);
}

void PickListRun::PutBack() {
  auto& console = lists_.console_;
  lists_.errors_.ZeroBasedCoords = savedZeroBased_;
  console.WindowTopLeft = savedTopLeft_;
  console.WindowBottomRight = savedBottomRight_;
  console.MoveCursor(savedColumn_, savedRow_);
}

}  // namespace korvelin::picklist

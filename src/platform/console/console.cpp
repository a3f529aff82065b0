#include "platform/console/console.h"

#include <algorithm>
#include <utility>

#include "platform/frontend/break_signal.h"

namespace korvelin::platform {

namespace {

bool TextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

// Long delays are slept in slices so a break does not wait for the whole of one.
constexpr std::uint32_t DelaySliceMs = 50;

// Callers may set the window corners directly; a corner off the screen must not lead a write
// off the page.
bool OnScreen(int row, int column) {
  return row >= 0 && row < ScreenRowCount && column >= 0 && column < ScreenColumns;
}

}  // namespace

Console::Console(Pc& pc, Runtime& runtime) : pc_(pc), runtime_(runtime) {
  if (!TextMode(pc_.Bda().VideoMode())) {
    // Setting a mode blanks the page, as the video BIOS does.
    pc_.Bda().SetVideoMode(3);
    auto page = Page();
    for (std::size_t i = 0; i < page.size(); i += 2) {
      page[i] = ' ';
      page[i + 1] = 0x07;
    }
  }
  int row = std::min<int>(pc_.Bda().CursorRow(), ScreenRowCount - 1);
  int column = std::min<int>(pc_.Bda().CursorColumn(), ScreenColumns - 1);
  CurrentAttr = Page()[TextScreen::Index(row, column) + 1] & 0x7F;
  runtime_.StandardOutput = [this](std::string_view text) { ConsoleOut(text); };
}

Console::~Console() { runtime_.StandardOutput = nullptr; }

void Console::SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || x1 > x2 || x2 > ScreenColumns || y1 < 1 || y1 > y2 || y2 > ScreenRowCount) return;
  WindowTopLeft = {static_cast<std::uint8_t>(x1 - 1), static_cast<std::uint8_t>(y1 - 1)};
  WindowBottomRight = {static_cast<std::uint8_t>(x2 - 1), static_cast<std::uint8_t>(y2 - 1)};
  SetCursor({x1 - 1, y1 - 1});
}

void Console::ClearWindow() {
  for (int row = WindowTopLeft.row; row <= WindowBottomRight.row; ++row) BlankRow(row);
  SetCursor({WindowTopLeft.column, WindowTopLeft.row});
}

void Console::ClearToEol() {
  Position at = Cursor();
  for (int column = at.column; column <= WindowBottomRight.column; ++column) {
    SetCell(at.row, column, ' ', CurrentAttr);
  }
}

void Console::InsertLine() {
  Position at = Cursor();
  for (int row = WindowBottomRight.row; row > at.row; --row) CopyRow(row - 1, row);
  BlankRow(at.row);
}

void Console::MoveCursor(int column, int row) {
  int width = WindowBottomRight.column - WindowTopLeft.column + 1;
  int height = WindowBottomRight.row - WindowTopLeft.row + 1;
  if (column < 1 || column > width || row < 1 || row > height) return;
  SetCursor({WindowTopLeft.column + column - 1, WindowTopLeft.row + row - 1});
}

int Console::CursorCol() const { return pc_.Bda().CursorColumn() - WindowTopLeft.column + 1; }

int Console::CursorRow() const { return pc_.Bda().CursorRow() - WindowTopLeft.row + 1; }

void Console::SetForeground(std::uint8_t colour) {
  auto blink = static_cast<std::uint8_t>(colour >= 16 ? 0x80 : 0x00);
  CurrentAttr = static_cast<std::uint8_t>((CurrentAttr & 0x70) | (colour & 0x0F) | blink);
}

void Console::SetBackground(std::uint8_t colour) {
  CurrentAttr = static_cast<std::uint8_t>((CurrentAttr & 0x8F) | ((colour & 0x07) << 4));
}

bool Console::KeyWaiting() {
  // A program that only polls must still end on a break.
  CheckBreak();
  if (pendingScan_) return true;
  pc_.PollKeyboard(0);
  return pc_.PeekKey().has_value();
}

std::uint8_t Console::GetKey() {
  CheckBreak();
  if (pendingScan_) return std::exchange(pendingScan_, std::nullopt).value();
  std::optional<KeyCode> key;
  while (!(key = pc_.PopKey())) {
    // The frontend gives up waiting when a break arrives; CheckBreak then ends the program.
    pc_.PollKeyboard(std::nullopt);
    CheckBreak();
  }
  if (key->character != 0) return key->character;
  if (key->scan == 0) return 3;  // the BIOS's Ctrl-Break word
  pendingScan_ = key->scan;
  return 0;
}

void Console::ToneOn(std::uint16_t hz) {
  if (hz > 18) pc_.Tone(hz);
}

void Console::ToneOff() { pc_.Tone(std::nullopt); }

void Console::DelayMs(std::uint32_t ms) {
  // Whatever was drawn before a pause is meant to be seen during it.
  if (ms > 0) pc_.Present();
  while (ms > 0 && !BreakPending()) {
    std::uint32_t slice = std::min(ms, DelaySliceMs);
    pc_.Time().SleepMs(slice);
    ms -= slice;
  }
}

void Console::ConsoleOut(std::string_view text) {
  CheckBreak();
  Write(text);
  Attend();
}

void Console::ConsoleOutLine(std::string_view text) {
  CheckBreak();
  Write(text);
  Write("\r\n");
  Attend();
}

void Console::Attended() {
  CheckBreak();
  pc_.PresentIfDue();
}

void Console::CheckBreak() {
  if (!BreakPending()) return;
  ClearBreak();
  pc_.ClearKeys();
  pendingScan_.reset();
  Write("^C\r\n");
  pc_.Present();
  runtime_.HaltProgram(255);
}

// The cursor is taken from the data area once per text and put back once: a long stream of
// output (the export's memo notices) must not cost a data-area round trip per character.
void Console::Write(std::string_view text) {
  Position at = Cursor();
  auto page = Page();
  for (char c : text) PutChar(static_cast<std::uint8_t>(c), at, page);
  SetCursor(at);
}

void Console::PutChar(std::uint8_t c, Position& at, std::span<std::uint8_t> page) {
  switch (c) {
    case 7:
      // The terminal's bell has a length of its own; starting the tone is what sounds it.
      pc_.Tone(BellHz);
      pc_.Tone(std::nullopt);
      return;
    case 8:
      if (at.column > WindowTopLeft.column) --at.column;
      break;
    case 10:
      LineFeed(at);
      break;
    case 13:
      at.column = WindowTopLeft.column;
      break;
    default:
      SetCell(page, at.row, at.column, c, CurrentAttr);
      if (++at.column > WindowBottomRight.column) {
        at.column = WindowTopLeft.column;
        LineFeed(at);
      }
      break;
  }
}

void Console::LineFeed(Position& at) {
  if (at.row < WindowBottomRight.row) {
    ++at.row;
  } else {
    ScrollUp();
  }
}

void Console::ScrollUp() {
  for (int row = WindowTopLeft.row; row < WindowBottomRight.row; ++row) CopyRow(row + 1, row);
  BlankRow(WindowBottomRight.row);
}

void Console::BlankRow(int row) {
  auto page = Page();
  for (int column = WindowTopLeft.column; column <= WindowBottomRight.column; ++column) {
    SetCell(page, row, column, ' ', CurrentAttr);
  }
}

void Console::SetCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  SetCell(Page(), row, column, character, attribute);
}

void Console::SetCell(std::span<std::uint8_t> page, int row, int column, std::uint8_t character,
                      std::uint8_t attribute) {
  if (!OnScreen(row, column)) return;
  std::size_t at = TextScreen::Index(row, column);
  page[at] = character;
  page[at + 1] = attribute;
}

void Console::CopyRow(int from, int to) {
  int left = WindowTopLeft.column;
  int right = std::min<int>(WindowBottomRight.column, ScreenColumns - 1);
  if (!OnScreen(from, left) || !OnScreen(to, left) || right < left) return;
  auto page = Page();
  auto source =
      page.subspan(TextScreen::Index(from, left), static_cast<std::size_t>(right - left + 1) * 2);
  std::copy(source.begin(), source.end(),
            page.begin() + static_cast<std::ptrdiff_t>(TextScreen::Index(to, left)));
}

Console::Position Console::Cursor() const {
  const BiosDataArea& bda = pc_.Bda();
  return {std::clamp<int>(bda.CursorColumn(), WindowTopLeft.column, WindowBottomRight.column),
          std::clamp<int>(bda.CursorRow(), WindowTopLeft.row, WindowBottomRight.row)};
}

void Console::SetCursor(Position at) {
  pc_.Bda().SetCursor(static_cast<std::uint8_t>(at.row), static_cast<std::uint8_t>(at.column));
}

std::span<std::uint8_t> Console::Page() {
  return pc_.Memory().Span(FarPtr{pc_.DisplaySegment(), 0}, ScreenBytes);
}

}  // namespace korvelin::platform

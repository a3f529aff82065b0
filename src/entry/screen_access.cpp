/*
 * Reads and writes text cells directly in video memory and gives data entry its shared helpers for
 * boxes, sound, case and values. Public coordinates pass through Convert and most drawing ends in
 * WriteText or PaintCells, which drop cells outside the screen. Calls that work inside the window
 * add its zero-based origin first. The parsing and formatting members pass the current decimal
 * character or date format to the free functions of the same job.
 */
#include <algorithm>

#include "entry/data_entry.h"
#include "entry/frame_glyphs.h"
#include "entry/typed_values.h"
#include "screen/screen_state.h"

namespace korvelin::entry {
namespace {

constexpr int ScreenCells = platform::ScreenColumns * platform::ScreenRowCount;

// Linear cell number of an absolute 1-based position; the screen is one run of 2000 cells.
int CellOf(int row, int column) { return (row - 1) * platform::ScreenColumns + (column - 1); }
// Only the linear number is tested, so text passing the last column goes on in the next row: row
// 1, column 81 is cell 80, which is row 2, column 1.
bool OnScreen(int cell) { return cell >= 0 && cell < ScreenCells; }

}  // namespace

// In zero-based mode the arguments arrive as row, column and are swapped as well as raised by one:
// (3, 10) gives x = 11, y = 4.
DataEntry::Position DataEntry::Convert(std::uint8_t x, std::uint8_t y) const {
  if (!errors_.ZeroBasedCoords) return {x, y};
  return {static_cast<std::uint8_t>(y + 1), static_cast<std::uint8_t>(x + 1)};
}

// A cell takes two bytes, the character and then its attribute, so cell 81 starts at offset 162.
std::uint16_t DataEntry::VideoOffset(int cell) const {
  return static_cast<std::uint16_t>(cell * 2);
}

// The screens subsystem's wait, under data entry's own switch.
void DataEntry::RetraceWait() {
  if (EntrySnowCheck) screens_.WaitRetrace();
}

void DataEntry::PutText(std::string_view text, std::uint8_t row, std::uint8_t column,
                        std::uint8_t attribute) {
  WriteText(text, row, column, attribute);
}

// Row and column are ints because a window origin is added to byte coordinates and the sum must
// not wrap.
void DataEntry::WriteText(std::string_view text, int row, int column, std::uint8_t attribute) {
  auto& memory = pc_.Memory();
  int cell = CellOf(row, column);
  for (const char c : text) {
    if (OnScreen(cell)) {
      RetraceWait();
      const platform::FarPtr at{EntryVideoSegment, VideoOffset(cell)};
      memory.SetByte(at, static_cast<std::uint8_t>(c));
      memory.SetByte(at + 1, attribute);
    }
    // Advances for hidden cells too, so text that begins before the screen shows its remaining
    // part in the right place.
    ++cell;
  }
}

void DataEntry::PaintAttr(std::uint16_t count, std::uint8_t row, std::uint8_t column,
                          std::uint8_t attribute) {
  PaintCells(count, row, column, attribute);
}

// Changes attributes only and leaves the characters. The end is counted from the unclipped start:
// a first cell of -3 with a count of 5 paints cells 0 and 1.
void DataEntry::PaintCells(int count, int row, int column, std::uint8_t attribute) {
  const int first = CellOf(row, column);
  for (int cell = std::max(first, 0); cell < first + count && cell < ScreenCells; ++cell) {
    RetraceWait();
    pc_.Memory().SetByte(platform::FarPtr{EntryVideoSegment, VideoOffset(cell)} + 1, attribute);
  }
}

// Copies the screen into the buffer as character and attribute pairs. Off-screen cells leave their
// pair in the buffer unchanged, and an odd last byte is not used.
void DataEntry::MoveCells(std::uint8_t row, std::uint8_t column, std::span<std::uint8_t> to) {
  int cell = CellOf(row, column);
  for (std::size_t i = 0; i + 1 < to.size(); i += 2, ++cell) {
    if (!OnScreen(cell)) continue;
    RetraceWait();
    const platform::FarPtr at{EntryVideoSegment, VideoOffset(cell)};
    to[i] = pc_.Memory().Byte(at);
    to[i + 1] = pc_.Memory().Byte(at + 1);
  }
}

// The reverse of MoveCells. It skips the same off-screen positions, so a buffer filled there goes
// back to the same cells.
void DataEntry::PutCells(std::span<const std::uint8_t> from, std::uint8_t row,
                         std::uint8_t column) {
  int cell = CellOf(row, column);
  for (std::size_t i = 0; i + 1 < from.size(); i += 2, ++cell) {
    if (!OnScreen(cell)) continue;
    const std::uint8_t character = from[i];
    const std::uint8_t attribute = from[i + 1];
    RetraceWait();
    const platform::FarPtr at{EntryVideoSegment, VideoOffset(cell)};
    pc_.Memory().SetByte(at, character);
    pc_.Memory().SetByte(at + 1, attribute);
  }
}

void DataEntry::SayAt(std::uint8_t x, std::uint8_t y, std::string_view text) {
  Position at = Convert(x, y);
  if (at.y < 1) at.y = 1;
  const auto& origin = console_.WindowTopLeft;
  WriteText(text, at.y + origin.row, at.x + origin.column, StandardAttr);
  // MoveCursor gets the position without the window origin. One column is left free after the
  // text: "Name" at column 5 ends at 8 and the cursor goes to 10.
  console_.MoveCursor(at.x + static_cast<int>(text.size()) + 1, at.y);
}

void DataEntry::PaintRun(std::uint8_t x, std::uint8_t y, std::uint8_t count, std::uint8_t fore,
                         std::uint8_t back) {
  const Position at = Convert(x, y);
  const auto& origin = console_.WindowTopLeft;
  // The background is the high half of the byte: background 1 with foreground 15 gives 0x1F.
  const auto attribute = static_cast<std::uint8_t>(back * 16 + fore);
  PaintCells(count, at.y + origin.row, at.x + origin.column, attribute);
}

// Splits the attributes the way PaintRun joins them: 0x1F gives foreground 15 and background 1.
void DataEntry::GetColors(std::uint8_t& normalFore, std::uint8_t& normalBack,
                          std::uint8_t& enhancedFore, std::uint8_t& enhancedBack) const {
  normalFore = StandardAttr & 0x0F;
  normalBack = static_cast<std::uint8_t>(StandardAttr >> 4);
  enhancedFore = EnhancedAttr & 0x0F;
  enhancedBack = static_cast<std::uint8_t>(EnhancedAttr >> 4);
}

void DataEntry::DrawBox(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                        std::uint8_t style, std::string_view title) {
  // Taken before the window is changed for clearing, and put back as the last step.
  const int cursorColumn = console_.CursorCol();
  const int cursorRow = console_.CursorRow();
  const Position a = Convert(x1, y1);
  const Position b = Convert(x2, y2);

  // The box is made the window just long enough to clear it; restoring both corners afterwards
  // keeps the caller's window.
  const platform::WindowCorner topLeft = console_.WindowTopLeft;
  const platform::WindowCorner bottomRight = console_.WindowBottomRight;
  console_.SetWindow(topLeft.column + a.x, topLeft.row + a.y, topLeft.column + b.x,
                     topLeft.row + b.y);
  console_.CurrentAttr = StandardAttr;
  console_.ClearWindow();
  console_.WindowTopLeft = topLeft;
  console_.WindowBottomRight = bottomRight;

  // Other styles get no border. The test also keeps the index within the glyph table.
  if (style == 1 || style == 2) {
    const auto& glyph = FrameGlyphs[style];
    // If the right corner lies left of the left one, the length is held at 0; a negative number
    // would turn into a huge string size.
    const std::string line(static_cast<std::size_t>(std::max(b.x - a.x + 1, 0)),
                           static_cast<char>(glyph[FrameHorizontal]));
    PutText(line, a.y, a.x, StandardAttr);
    PutText(line, b.y, a.x, StandardAttr);
    const std::string vertical(1, static_cast<char>(glyph[3]));
    // The vertical lines also cover the four corner cells, so the corner glyphs have to be drawn
    // after this loop.
    for (int row = a.y; row <= b.y; ++row) {
      PutText(vertical, static_cast<std::uint8_t>(row), a.x, StandardAttr);
      PutText(vertical, static_cast<std::uint8_t>(row), b.x, StandardAttr);
    }
    PutText(std::string(1, static_cast<char>(glyph[0])), a.y, a.x, StandardAttr);
    PutText(std::string(1, static_cast<char>(glyph[2])), a.y, b.x, StandardAttr);
    PutText(std::string(1, static_cast<char>(glyph[4])), b.y, a.x, StandardAttr);
    PutText(std::string(1, static_cast<char>(glyph[5])), b.y, b.x, StandardAttr);
  }
  if (!title.empty()) {
    const int room = std::max(b.x - a.x, 0);
    const std::string_view shown = title.substr(0, static_cast<std::size_t>(room));
    // Centres the title: between columns 10 and 30 a title of 6 characters starts at 10 + 1 + (20
    // - 6) / 2 = 18. It is written after the border and replaces part of the top line.
    const int column = a.x + 1 + (b.x - a.x - static_cast<int>(shown.size())) / 2;
    if (column >= 1) PutText(shown, a.y, static_cast<std::uint8_t>(column), StandardAttr);
  }
  console_.MoveCursor(cursorColumn, cursorRow);
}

void DataEntry::Bell() {
  console_.ToneOff();
  for (int tone = 0; tone < BellCount; ++tone) {
    console_.ToneOn(BellFrequency);
    console_.DelayMs(BellDuration);
    console_.ToneOff();
    // The pause stands between tones only, so the caller does not wait after the last one.
    if (tone + 1 < BellCount) console_.DelayMs(BellDuration);
  }
}

// One upper-casing for the whole toolkit: the screens subsystem's.
std::uint8_t DataEntry::UpCaseChar(std::uint8_t c) { return screen::ScreenState::UpCaseChar(c); }

// Works in place byte by byte and keeps the length, unlike UpperStr.
void DataEntry::UpperCase(std::string& text) {
  for (char& c : text) c = static_cast<char>(UpCaseChar(static_cast<std::uint8_t>(c)));
}

std::string DataEntry::UpperStr(std::string_view text) const {
  constexpr char SharpS = static_cast<char>(0xE1);
  std::string upper;
  for (const char c : text) {
    const char u = static_cast<char>(UpCaseChar(static_cast<std::uint8_t>(c)));
    // Code page 437 has no capital for this letter, so country code 5 spells it out and the text
    // grows by one character. That is why the result is cut to MaxTextLength at the end.
    if (u == SharpS && errors_.CountryCode == 5) {
      upper += "SS";
    } else {
      upper += u;
    }
  }
  if (upper.size() > MaxTextLength) upper.resize(MaxTextLength);
  return upper;
}

std::string DataEntry::FormatReal(double value, std::uint8_t width, std::int8_t decimals) const {
  // The namespace prefix is needed: inside the class the plain name would find this member itself.
  return entry::FormatReal(value, width, decimals, DecimalChar);
}

std::int16_t DataEntry::ParseInteger(std::string_view text) const {
  return entry::ParseInteger(text, DecimalChar);
}
double DataEntry::ParseReal(std::string_view text) const {
  return entry::ParseReal(text, DecimalChar);
}
std::int32_t DataEntry::ParseLong(std::string_view text) const {
  return entry::ParseLong(text, DecimalChar);
}
std::string DataEntry::NormalizeDate(std::string_view text) const {
  return entry::NormalizeDate(text, errors_.DateFormat);
}
// Rings the bell on a bad date, so even a mere test is audible. A date left entirely blank passes.
bool DataEntry::DateValid(std::string_view text) {
  if (DateTextValid(text, errors_.DateFormat)) return true;
  Bell();
  return false;
}

}  // namespace korvelin::entry

/*
 * Renders a page of character and attribute cells as UTF-8 lines with optional colour codes,
 * straight into the caller's buffer. FrameText uses the row lengths from Cells to choose which
 * rows to write, then walks their cells and appends through the Put helpers. Each helper returns
 * the bytes it wrote and checks no bound, so the output relies on the room FrameTextCapacity
 * reserves.
 */
#include "platform/frontend/frame_text.h"

#include <algorithm>

#include "platform/frontend/colour.h"
#include "platform/frontend/cp437.h"

namespace korvelin::platform {

namespace {

struct Cells {
  std::span<const std::uint8_t, ScreenBytes> cells;
  bool monochrome;
  ColourMode mode;
  bool blinkEnabled;

  CellStyle Style(int row, int column) const {
    return StyleFor(cells[TextScreen::Index(row, column) + 1], blinkEnabled, monochrome, mode);
  }
  // Shows no character: a blank, NUL, 0FFh or invisible text.
  bool Empty(int row, int column) const {
    // The fixed blink and colour arguments below keep the answer the same in every mode, so text
    // hidden in colour is hidden in plain output too.
    const std::uint8_t c = cells[TextScreen::Index(row, column)];
    if (c == 0 || c == ' ' || c == 0xFF) return true;
    return StyleFor(cells[TextScreen::Index(row, column) + 1], true, monochrome, ColourMode::None)
        .hidden;
  }
  // May be left out at a row's end: nothing shows there, not even a colour.
  bool Blank(int row, int column) const {
    if (!Empty(row, column)) return false;
    if (mode == ColourMode::None) return true;
    const CellStyle style = Style(row, column);
    return style.background == 0 && !style.reverse && !style.underline;
  }
  // Counts back from the right edge, so blanks between words stay; 0 means the whole row can go.
  int RowLength(int row) const {
    int length = ScreenColumns;
    while (length > 0 && Blank(row, length - 1)) --length;
    return length;
  }
};

std::size_t PutText(const char* text, char* out) {
  std::size_t n = 0;
  while (text[n] != '\0') {
    out[n] = text[n];
    ++n;
  }
  return n;
}

// Decimal digits without leading zeros, for values up to 999: 107 gives '1', '0', '7'.
std::size_t PutNumber(unsigned value, char* out) {
  std::size_t n = 0;
  if (value >= 100) out[n++] = static_cast<char>('0' + value / 100);
  if (value >= 10) out[n++] = static_cast<char>('0' + value / 10 % 10);
  out[n++] = static_cast<char>('0' + value % 10);
  return n;
}

// Starts from a reset (0), so attributes of the previous cell need no codes to turn them off.
// Foreground 12 on background 1 gives ESC[0;94;41m.
std::size_t PutStyle(const CellStyle& style, ColourMode mode, char* out) {
  std::size_t n = PutText("\x1b[0", out);
  if (style.bold) n += PutText(";1", out + n);
  if (style.underline) n += PutText(";4", out + n);
  if (style.blink) n += PutText(";5", out + n);
  if (style.reverse) n += PutText(";7", out + n);
  if (mode != ColourMode::None) {
    out[n++] = ';';
    n += PutNumber(style.foreground < 8 ? 30u + style.foreground : 90u + style.foreground - 8,
                   out + n);
    out[n++] = ';';
    n += PutNumber(style.background < 8 ? 40u + style.background : 100u + style.background - 8,
                   out + n);
  }
  out[n++] = 'm';
  return n;
}

// Needs c below U+10000, as three bytes is the longest form written: U+2588 becomes E2 96 88.
std::size_t PutUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

}  // namespace

std::size_t FrameText(std::span<const std::uint8_t, ScreenBytes> cells, bool monochrome,
                      std::span<char, FrameTextCapacity> out, ColourMode mode, bool blinkEnabled,
                      int terminalRows) {
  const Cells screen{cells, monochrome, mode, blinkEnabled};
  int blankTop = 0;
  while (blankTop < ScreenRowCount && screen.RowLength(blankTop) == 0) ++blankTop;
  // Also guarantees that the upward scan below meets a row with content and stops.
  if (blankTop == ScreenRowCount) return 0;
  // With 25 rows in use and 20 terminal rows, 25 - 19 = 6 top rows should go, but never more than
  // blankTop, so no content is cut.
  int rows = ScreenRowCount;
  while (screen.RowLength(rows - 1) == 0) --rows;
  // The prompt takes the row below the last line.
  const int first = std::clamp(rows - (terminalRows - 1), 0, blankTop);
  std::size_t used = 0;
  for (int row = first; row < rows; ++row) {
    const int length = screen.RowLength(row);
    // Starts afresh on each row because the reset at the row's end drops the colours.
    bool styled = false;
    CellStyle current;
    for (int column = 0; column < length; ++column) {
      if (mode != ColourMode::None) {
        const CellStyle style = screen.Style(row, column);
        if (!styled || style != current) used += PutStyle(style, mode, out.data() + used);
        styled = true;
        current = style;
      }
      // Empty cells become spaces so that later columns stay aligned.
      char32_t c =
          screen.Empty(row, column) ? U' ' : Cp437ToUnicode(cells[TextScreen::Index(row, column)]);
      used += PutUtf8(c, out.data() + used);
    }
    if (styled) used += PutText("\x1b[0m", out.data() + used);
    out[used++] = '\n';
  }
  return used;
}

}  // namespace korvelin::platform

#include "platform/frontend/frame_text.h"

#include "platform/frontend/colour.h"
#include "platform/frontend/cp437.h"

namespace korvelin::platform {

namespace {

bool Blank(std::span<const std::uint8_t, ScreenBytes> cells, bool monochrome, int row, int column) {
  std::size_t at = TextScreen::Index(row, column);
  std::uint8_t c = cells[at];
  if (c == 0 || c == ' ' || c == 0xFF) return true;
  return StyleFor(cells[at + 1], true, monochrome, ColourMode::None).hidden;
}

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
                      std::span<char, FrameTextCapacity> out) {
  int rows = ScreenRowCount;
  auto rowLength = [&](int row) {
    int length = ScreenColumns;
    while (length > 0 && Blank(cells, monochrome, row, length - 1)) --length;
    return length;
  };
  while (rows > 0 && rowLength(rows - 1) == 0) --rows;
  std::size_t used = 0;
  for (int row = 0; row < rows; ++row) {
    int length = rowLength(row);
    for (int column = 0; column < length; ++column) {
      char32_t c = Blank(cells, monochrome, row, column) ? U' ' : Cp437ToUnicode(cells[TextScreen::Index(row, column)]);
      used += PutUtf8(c, out.data() + used);
    }
    out[used++] = '\n';
  }
  return used;
}

}  // namespace korvelin::platform

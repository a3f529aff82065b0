#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/frontend/cp437.h"
#include "platform/frontend/frontend.h"
#include "platform/pc/pc.h"

namespace korvelin::testing {

// (character, attribute) of screen cells.
using Cells = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

// Reads the text screen straight from the display page: what the next frame will show, with
// no frame presented. Rows and columns are 1-based. The one way tests read the screen.
class ScreenProbe {
 public:
  explicit ScreenProbe(const platform::Pc& pc) : pc_(pc) {}

  platform::FarPtr Cell(int row, int column) const {
    const int cell = (row - 1) * platform::ScreenColumns + (column - 1);
    return platform::FarPtr{pc_.DisplaySegment(), static_cast<std::uint16_t>(cell * 2)};
  }
  std::uint8_t Char(int row, int column) const { return pc_.Memory().Byte(Cell(row, column)); }
  std::uint8_t Attr(int row, int column) const { return pc_.Memory().Byte(Cell(row, column) + 1); }
  // The code page 437 bytes of count cells from (row, column).
  std::string Bytes(int row, int column, int count) const {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(Char(row, column + i));
    return bytes;
  }
  // The same cells as UTF-8, as a terminal shows them (frame glyphs included).
  std::string Text(int row, int column, int count) const {
    return platform::Cp437ToUtf8(Bytes(row, column, count));
  }
  Cells CellsAt(int row, int column, int count) const {
    Cells cells;
    for (int i = 0; i < count; ++i)
      cells.emplace_back(Char(row, column + i), Attr(row, column + i));
    return cells;
  }
  // The whole page as UTF-8, one line per row, each ended with a line feed.
  std::string Snapshot() const {
    std::string text;
    for (int row = 1; row <= platform::ScreenRowCount; ++row) {
      text += Text(row, 1, platform::ScreenColumns) + "\n";
    }
    return text;
  }

 private:
  const platform::Pc& pc_;
};

}  // namespace korvelin::testing

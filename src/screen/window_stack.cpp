#include <algorithm>
#include <cstdio>
#include <string>

#include "errors/error_codes.h"
#include "screen/screen_state.h"

namespace korvelin::screen {
namespace {

// What one stack node took on the PC: four corner bytes, the cells pointer, the size word
// and the link to the node below.
constexpr std::uint32_t WindowNodeBytes = 4 + 4 + 2 + 4;

std::uint8_t ClampByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void ScreenState::SaveWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right,
                             std::uint8_t bottom, WindowRecord& record) {
  using layout::NotSet;
  if (left == NotSet || top == NotSet || right == NotSet || bottom == NotSet) {
    left = static_cast<std::uint8_t>(console_.WindowTopLeft.column + 1);
    top = static_cast<std::uint8_t>(console_.WindowTopLeft.row + 1);
    right = static_cast<std::uint8_t>(console_.WindowBottomRight.column + 1);
    bottom = static_cast<std::uint8_t>(console_.WindowBottomRight.row + 1);
  }
  // Only the part of the rectangle that lies on the screen can be saved.
  record.left = std::max<std::uint8_t>(left, 1);
  record.top = std::max<std::uint8_t>(top, 1);
  record.right = std::min<std::uint8_t>(right, layout::Columns);
  record.bottom = std::min<std::uint8_t>(bottom, layout::Rows);
  record.cells.Release();
  record.size = 0;
  if (record.right < record.left || record.bottom < record.top) return;

  int width = record.right - record.left + 1;
  int height = record.bottom - record.top + 1;
  auto size = static_cast<std::uint16_t>(width * 2 * height);
  if (size >= runtime_.LargestFreeBlock()) return;
  record.cells = runtime_.GetMem(size);
  record.size = size;
  std::span<std::uint8_t> cells(record.cells.data(), size);
  for (int row = 0; row < height; ++row) {
    MoveCells(CellAddress(record.top + row, record.left),
              cells.subspan(static_cast<std::size_t>(row * width * 2)),
              static_cast<std::uint16_t>(width));
  }
}

void ScreenState::RestoreWindow(WindowRecord& record) {
  int width = record.right - record.left + 1;
  int height = record.bottom - record.top + 1;
  int left = record.left;
  int top = record.top;
  if (ShowAtRow != layout::NotSet && ShowAtColumn != layout::NotSet) {
    top = ShowAtRow;
    left = ShowAtColumn;
    record.top = ShowAtRow;
    record.left = ShowAtColumn;
    record.bottom = ClampByte(top + height - 1);
    record.right = ClampByte(left + width - 1);
  }
  if (record.cells.empty() || record.size == 0) return;

  // A window put back elsewhere may reach past the screen: only its visible part is drawn.
  int firstColumn = std::max(left, 1);
  int lastColumn = std::min(left + width - 1, layout::Columns);
  std::span<const std::uint8_t> cells(record.cells.data(), record.size);
  for (int row = 0; row < height && firstColumn <= lastColumn; ++row) {
    int screenRow = top + row;
    if (screenRow < 1 || screenRow > layout::Rows) continue;
    auto from = cells.subspan(static_cast<std::size_t>((row * width + (firstColumn - left)) * 2));
    MoveCells(from, CellAddress(screenRow, firstColumn),
              static_cast<std::uint16_t>(lastColumn - firstColumn + 1));
  }
  record.cells.Release();
  record.size = 0;
  ShowAtRow = layout::NotSet;
  ShowAtColumn = layout::NotSet;
}

void ScreenState::PushWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right,
                             std::uint8_t bottom) {
  if (runtime_.LargestFreeBlock() <= WindowNodeBytes) {
    ErrorPrompt(errors::code::InsufficientMemory, "Insufficient Memory (PushWindow)");
    return;
  }
  WindowNode node;
  node.node = runtime_.GetMem(WindowNodeBytes);
  SaveWindow(left, top, right, bottom, node.record);
  // A rectangle that did not fit in memory is not pushed, and not reported either.
  if (node.record.cells.empty()) return;
  windowStack_.push_back(std::move(node));
}

void ScreenState::ErrorPrompt(std::int16_t number, std::string_view text) {
  console_.MoveCursor(1, 1);
  console_.ClearToEol();
  console_.ConsoleOut("\a");
  char numberText[8];
  std::snprintf(numberText, sizeof numberText, "%3d", number);
  std::string line = "Error # ";
  line += numberText;
  line += ' ';
  line += text;
  line += " Press any key...";
  console_.ConsoleOutLine(line);
  // An extended key arrives as two codes; both belong to this one key press.
  if (console_.GetKey() == 0) console_.GetKey();
}

}  // namespace korvelin::screen

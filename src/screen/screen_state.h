#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"

namespace korvelin::screen {

// A saved screen rectangle. Empty (nothing saved) when cells is empty and size is 0.
struct WindowRecord {
  std::uint8_t left = 0, top = 0, right = 0, bottom = 0;
  platform::HeapBlock cells;
  std::uint16_t size = 0;  // bytes: 2 per cell
};

// One node of the window stack: the saved rectangle and the heap share of the node itself.
struct WindowNode {
  WindowRecord record;
  platform::HeapBlock node;
};

namespace layout {
constexpr int Columns = 80;
constexpr int Rows = 25;
constexpr int RowBytes = Columns * 2;
constexpr int ScreenCells = Columns * Rows;
constexpr std::uint8_t NotSet = 255;  // "no override" and "the console window" in coordinates
}  // namespace layout

// The screens-and-windows subsystem: where the screen buffer is and how to reach it, stored
// screen images, the window stack and light-bar menus read from the screen. Every cell access
// stays inside the 80 x 25 page, whatever coordinates or image data it is given.
class ScreenState {
 public:
  // Runs the module's start-up: the adapter and multitasker probes and every setting's
  // start-up value.
  ScreenState(platform::Pc& pc, platform::Console& console, platform::Runtime& runtime);

  // Video access.
  std::uint16_t VideoSegment = 0xB000;
  std::uint16_t VideoBase = 0;
  std::uint16_t AdapterSegment = 0xB000;
  bool SnowCheck = false;
  bool SnowWanted = true;
  bool BorderColours = false;
  bool ShadowBuffer = false;
  std::uint16_t SavedCursor = 0xFFFF;

  // ShowScreen's settings.
  std::uint8_t ShowAtRow = layout::NotSet;
  std::uint8_t ShowAtColumn = layout::NotSet;
  bool SaveUnderScreen = false;
  bool MonoColours = false;
  bool TopLineFree = true;
  bool ScreenValid = false;

  // Menu settings and results.
  std::uint8_t MenuHighlight = 0x70;
  bool MenuEscape = true;
  std::string MenuFunctionKeys;
  std::int16_t MenuStart = 1;
  std::int16_t MenuChoice = 0;
  std::uint8_t MenuKey = 0;
  std::string MenuText;
  std::uint8_t MenuLastKey = 0;
  std::function<void()> MenuOnMove;
  std::function<void()> MenuOnFunctionKey;
  std::function<void()> MenuIdle;

  // Decodes a stored image into the screen buffer; runs its menu when it declares one.
  void ShowScreen(std::span<const std::uint8_t> image);

  void SaveWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom,
                  WindowRecord& record);
  void RestoreWindow(WindowRecord& record);
  void PushWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
  void ErrorPrompt(std::int16_t number, std::string_view text);
  // Newest last. Nodes stay for the rest of the run.
  const std::vector<WindowNode>& WindowStack() const { return windowStack_; }

  std::uint8_t GetVideoMode();
  std::uint8_t ScreenRows();
  void HideCursor();
  void RestoreCursor();

  // Cell copies (2-byte words). MoveCells is for the screen as the source, PutCells for the
  // screen as the destination; with SnowCheck each word waits for a retrace. The span forms
  // copy between a far address and memory of the system's own (saved cells, work buffers).
  void MoveCells(platform::FarPtr from, platform::FarPtr to, std::uint16_t count);
  void PutCells(platform::FarPtr from, platform::FarPtr to, std::uint16_t count);
  void MoveCells(platform::FarPtr from, std::span<std::uint8_t> to, std::uint16_t count);
  void MoveCells(std::span<const std::uint8_t> from, platform::FarPtr to, std::uint16_t count);
  void PutCells(std::span<const std::uint8_t> from, platform::FarPtr to, std::uint16_t count);
  // Sets the attribute of count cells from (row, column) in the adapter's own page.
  void PaintAttr(std::uint16_t count, std::uint8_t row, std::uint8_t column, std::uint8_t attribute);

  static std::uint8_t MonoAttr(std::uint8_t attribute);
  static void MonoAttr(std::span<std::uint8_t> cells);  // every attribute, in place
  static std::uint8_t UpCaseChar(std::uint8_t c);

  // The far address of the cell at (row, column), 1-based, in the screen buffer.
  platform::FarPtr CellAddress(int row, int column) const;
  // Waits for the next moment the CGA can be accessed without snow (whatever SnowCheck says).
  void WaitRetrace();

 private:
  friend class MenuRun;
  friend class ImageDecoder;

  void SetCursorShape(std::uint16_t shape);
  void RunMenu(int left, int top, int right, int bottom);
  void ClearFreeLine(int row, std::uint8_t border);
  void RefreshShadow(int firstRow, int lastRow);

  platform::Pc& pc_;
  platform::Console& console_;
  platform::Runtime& runtime_;
  std::vector<WindowNode> windowStack_;
};

}  // namespace korvelin::screen

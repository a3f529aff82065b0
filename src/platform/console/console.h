#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/frontend/attention.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"

namespace korvelin::platform {

// A window corner as the console keeps it: 0-based column, then row.
struct WindowCorner {
  std::uint8_t column = 0;
  std::uint8_t row = 0;
};

// The console library: an 80 x 25 text screen with a movable text window, the keyboard and
// the speaker. It writes the adapter's display page directly and keeps its cursor in the BIOS
// data area, where the frontend finds it.
class Console {
 public:
  // Runs the console's start-up: a video mode other than 0-3 and 7 becomes mode 3;
  // CurrentAttr takes the attribute under the cursor (blink cleared); the window is the whole
  // screen; Runtime::StandardOutput is pointed at ConsoleOut.
  Console(Pc& pc, Runtime& runtime);
  ~Console();
  // Runtime::StandardOutput holds on to this console, so it stays where it was built.
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  std::uint8_t CurrentAttr = 0x07;
  WindowCorner WindowTopLeft{0, 0};
  WindowCorner WindowBottomRight{79, 24};

  // Positions are 1-based and relative to the window unless said otherwise.
  void SetWindow(int x1, int y1, int x2, int y2);  // screen corners; ignored when invalid
  void ClearWindow();
  void ClearToEol();
  void InsertLine();
  void MoveCursor(int column, int row);  // ignored outside the window
  int CursorCol() const;
  int CursorRow() const;
  void SetForeground(std::uint8_t colour);
  void SetBackground(std::uint8_t colour);

  bool KeyWaiting();
  // Waits for a key: a character key gives its code; an extended key gives 0, then its scan
  // code on the next call; BIOS code 0 (Ctrl-Break) gives 3.
  std::uint8_t GetKey();

  void ToneOn(std::uint16_t hz);  // nothing for hz <= 18
  void ToneOff();
  void DelayMs(std::uint32_t ms);

  // The text stream: characters at the cursor in CurrentAttr, wrapping at the right edge; a
  // line feed on the last row scrolls the window up; CR to column 1; BS one column left (not
  // past the edge); 7 beeps. Checks Ctrl-Break first.
  void ConsoleOut(std::string_view text);
  void ConsoleOutLine(std::string_view text = {});  // text, then CR LF

  // Acts on a pending Ctrl-Break: empties the keyboard, writes "^C" and a line end, and ends
  // the program with exit code 255. Does nothing when none is pending.
  void CheckBreak();

  // An attention point for long work that neither reads keys nor writes the console (the
  // export's records, a long listing): when asked (attention.h), acts on a pending break and
  // presents the screen, so both reach the user within the refresh ticker's period. Costs one
  // relaxed load otherwise, so it may be called every turn of a tight loop.
  void Attend() {
    if (AttentionWanted()) Attended();
  }

  // A bell on ConsoleOut sounds this tone for a moment.
  static constexpr std::uint16_t BellHz = 800;

 private:
  // 0-based screen positions.
  struct Position {
    int column = 0;
    int row = 0;
  };

  void Attended();
  void Write(std::string_view text);
  void PutChar(std::uint8_t c, Position& at, std::span<std::uint8_t> page);
  void LineFeed(Position& at);
  void ScrollUp();
  void BlankRow(int row);
  void SetCell(int row, int column, std::uint8_t character, std::uint8_t attribute);
  void SetCell(std::span<std::uint8_t> page, int row, int column, std::uint8_t character,
               std::uint8_t attribute);
  void CopyRow(int from, int to);
  // The BIOS cursor, kept inside the window so every write lands in it.
  Position Cursor() const;
  void SetCursor(Position at);
  std::span<std::uint8_t> Page();

  Pc& pc_;
  Runtime& runtime_;
  std::optional<std::uint8_t> pendingScan_;
};

}  // namespace korvelin::platform

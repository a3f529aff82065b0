#pragma once

#include <cstdint>

namespace korvelin::platform {

// Scan codes of the PC keyboard's extended keys (the key arrives as character 0 and this).
namespace scan {
constexpr std::uint8_t NullKey = 3;  // Ctrl-@
constexpr std::uint8_t ShiftTab = 15;
constexpr std::uint8_t AltX = 45;
constexpr std::uint8_t F1 = 59;       // F1-F10: 59-68
constexpr std::uint8_t ShiftF1 = 84;  // 84-93
constexpr std::uint8_t CtrlF1 = 94;   // 94-103
constexpr std::uint8_t AltF1 = 104;   // 104-113
constexpr std::uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Centre = 76, Right = 77;
constexpr std::uint8_t End = 79, Down = 80, PgDn = 81, Ins = 82, Del = 83;
constexpr std::uint8_t CtrlLeft = 115, CtrlRight = 116, CtrlEnd = 117;
}  // namespace scan

// Keys that arrive as a character code of their own.
namespace key {
constexpr std::uint8_t Backspace = 8, Tab = 9, Enter = 13, Esc = 27;

// The code of Ctrl and a letter ('A' to 'Z'): Ctrl-A is 1.
constexpr std::uint8_t Ctrl(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }
}  // namespace key

// The control key an extended key doubles for, wherever the system reads keys: the cursor
// keys are Ctrl-E, -X, -S and -D, PgUp Ctrl-R, Del Ctrl-G, Ins Ctrl-V, Ctrl-Left Ctrl-Z,
// Ctrl-Right Ctrl-B and Ctrl-End Ctrl-W. 0 for any other key. Home, End and PgDn mean different
// things to different readers, which fold them themselves.
constexpr std::uint8_t FoldToControl(std::uint8_t scanCode) {
  switch (scanCode) {
    case scan::Up:
      return key::Ctrl('E');
    case scan::Down:
      return key::Ctrl('X');
    case scan::Left:
      return key::Ctrl('S');
    case scan::Right:
      return key::Ctrl('D');
    case scan::PgUp:
      return key::Ctrl('R');
    case scan::Del:
      return key::Ctrl('G');
    case scan::Ins:
      return key::Ctrl('V');
    case scan::CtrlLeft:
      return key::Ctrl('Z');
    case scan::CtrlRight:
      return key::Ctrl('B');
    case scan::CtrlEnd:
      return key::Ctrl('W');
    default:
      return 0;
  }
}

}  // namespace korvelin::platform

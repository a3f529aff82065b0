#pragma once

#include <cstdint>

namespace korvelin::platform {

// How many colours the terminal gives us: none (NO_COLOR, or a terminal without colour), the
// eight ANSI colours (bright foregrounds as bold), or sixteen.
enum class ColourMode : std::uint8_t { None, Basic8, Full16 };

ColourMode ChooseColourMode(bool noColorSet, bool terminalHasColours, int colourCount);

// How one cell's attribute is shown on the terminal. Colours are terminal colour numbers in
// ANSI order (0-15); they mean nothing in ColourMode::None.
struct CellStyle {
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool hidden = false;  // draw a blank: the text is meant to be invisible

  bool operator==(const CellStyle&) const = default;
};

// The PC's colour numbers run blue, green, red (bits 0, 1, 2); ANSI's run red, green, blue.
constexpr std::uint8_t CgaToAnsi(std::uint8_t colour) {
  return static_cast<std::uint8_t>((colour & 0x0A) | ((colour & 0x01) << 2) | ((colour & 0x04) >> 2));
}

// attribute: bits 0-3 foreground, 4-6 background, 7 blink (or bright background when the
// adapter's blinking is off). A monochrome adapter knows only normal, bright, underline and
// reverse.
CellStyle StyleFor(std::uint8_t attribute, bool blinkEnabled, bool monochrome, ColourMode mode);

}  // namespace korvelin::platform

/*
 * Turns a PC text attribute into the style a terminal can show. A monochrome adapter is handled
 * first, whatever the colour mode; otherwise the attribute is split into foreground, background
 * and blink, which become either terminal colour numbers or, without colours, reverse and bold.
 */
#include "platform/frontend/colour.h"

#include <array>

namespace korvelin::platform {

namespace {

// Brightness of the sixteen PC colours (luma of their usual RGB values, 0-255), to decide
// without colours whether a cell is light on dark or dark on light.
constexpr std::array<std::uint8_t, 16> Luma{0, 19, 100, 119, 51, 70, 90, 170,
                                            85, 104, 185, 204, 136, 155, 236, 255};

CellStyle MonochromeStyle(std::uint8_t attribute, bool blinkEnabled) {
  CellStyle style;
  // The mask drops the bright and blink bits, so 08h is still hidden and F0h still reverse.
  std::uint8_t colours = attribute & 0x77;
  style.blink = blinkEnabled && (attribute & 0x80) != 0;
  style.hidden = colours == 0x00;
  style.reverse = colours == 0x70;
  style.underline = (attribute & 0x07) == 0x01 && !style.reverse;
  style.bold = (attribute & 0x08) != 0;
  return style;
}

CellStyle UncolouredStyle(std::uint8_t foreground, std::uint8_t background, bool blink) {
  CellStyle style;
  style.blink = blink;
  style.hidden = foreground == background;
  // Light backgrounds become reverse video, so bars and highlighted fields stay visible.
  style.reverse = Luma[background] > Luma[foreground];
  style.bold = !style.reverse && foreground >= 8;
  return style;
}

}  // namespace

ColourMode ChooseColourMode(bool noColorSet, bool terminalHasColours, int colourCount) {
  // A count below 8, including a negative one, means no colours.
  if (noColorSet || !terminalHasColours || colourCount < 8) return ColourMode::None;
  return colourCount >= 16 ? ColourMode::Full16 : ColourMode::Basic8;
}

CellStyle StyleFor(std::uint8_t attribute, bool blinkEnabled, bool monochrome, ColourMode mode) {
  bool bit7 = (attribute & 0x80) != 0;
  // Colours keep their defaults of 7 and 0 here, even when the terminal has colours.
  if (monochrome) return MonochromeStyle(attribute, blinkEnabled);
  auto foreground = static_cast<std::uint8_t>(attribute & 0x0F);
  auto background = static_cast<std::uint8_t>((attribute >> 4) & 0x07);
  if (bit7 && !blinkEnabled) background = static_cast<std::uint8_t>(background | 0x08);
  bool blink = bit7 && blinkEnabled;
  if (mode == ColourMode::None) return UncolouredStyle(foreground, background, blink);

  CellStyle style;
  style.blink = blink;
  if (mode == ColourMode::Full16) {
    style.foreground = CgaToAnsi(foreground);
    style.background = CgaToAnsi(background);
  } else {
    // With eight colours, brightness survives only in the foreground, as bold: 1Eh gives
    // foreground 3 with bold on background 4, where sixteen colours give 11 on 4.
    style.foreground = CgaToAnsi(foreground & 0x07);
    style.background = CgaToAnsi(background & 0x07);
    style.bold = (foreground & 0x08) != 0;
  }
  return style;
}

}  // namespace korvelin::platform

#include "platform/frontend/colour.h"

#include <gtest/gtest.h>

namespace korvelin::platform {
namespace {

TEST(Colour, CgaOrderBecomesAnsiOrder) {
  // black blue green cyan red magenta brown grey, then the bright ones
  const std::uint8_t ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (std::uint8_t cga = 0; cga < 16; ++cga) EXPECT_EQ(CgaToAnsi(cga), ansi[cga]) << int{cga};
}

TEST(Colour, ChoosesTheModeFromTheTerminal) {
  EXPECT_EQ(ChooseColourMode(true, true, 256), ColourMode::None);
  EXPECT_EQ(ChooseColourMode(false, false, 0), ColourMode::None);
  EXPECT_EQ(ChooseColourMode(false, true, 8), ColourMode::Basic8);
  EXPECT_EQ(ChooseColourMode(false, true, 256), ColourMode::Full16);
}

TEST(Colour, StylesAttributes) {
  struct Case {
    std::uint8_t attribute;
    bool blinkEnabled;
    bool monochrome;
    ColourMode mode;
    CellStyle expected;
  };
  using M = ColourMode;
  const Case cases[] = {
      // Sixteen colours: bright foregrounds are colours 8-15; bit 7 blinks or brightens the
      // background, as the adapter's mode byte says.
      {0x1F, true, false, M::Full16, {15, 4}},
      {0x9F, true, false, M::Full16, {15, 4, false, true}},
      {0x9F, false, false, M::Full16, {15, 12}},
      {0x4E, true, false, M::Full16, {11, 1}},
      // Eight colours: bright foreground as bold, a bright background is lost.
      {0x1E, true, false, M::Basic8, {3, 4, true}},
      {0xF0, false, false, M::Basic8, {0, 7}},
      // No colour: light backgrounds in reverse video, invisible text stays invisible.
      {0x07, true, false, M::None, {}},
      {0x0F, true, false, M::None, {7, 0, true}},
      {0x70, true, false, M::None, {7, 0, false, false, true}},
      {0x30, true, false, M::None, {7, 0, false, false, true}},
      {0x1F, true, false, M::None, {7, 0, true}},
      {0x11, true, false, M::None, {7, 0, false, false, false, false, true}},
      {0x8F, true, false, M::None, {7, 0, true, true}},
      // Monochrome: underline, bright, reverse, invisible, whatever the colour mode.
      {0x01, true, true, M::Full16, {7, 0, false, false, false, true}},
      {0x09, true, true, M::Full16, {7, 0, true, false, false, true}},
      {0x70, true, true, M::Full16, {7, 0, false, false, true}},
      {0x00, true, true, M::Full16, {7, 0, false, false, false, false, true}},
      {0x87, true, true, M::Full16, {7, 0, false, true}},
  };
  for (const Case& c : cases) {
    CellStyle got = StyleFor(c.attribute, c.blinkEnabled, c.monochrome, c.mode);
    EXPECT_EQ(got, c.expected) << "attribute " << std::hex << int{c.attribute} << " blink "
                               << c.blinkEnabled << " mono " << c.monochrome << " mode "
                               << static_cast<int>(c.mode) << ": got fg " << std::dec
                               << int{got.foreground} << " bg " << int{got.background}
                               << " bold " << got.bold << " blink " << got.blink << " reverse "
                               << got.reverse << " underline " << got.underline << " hidden "
                               << got.hidden;
  }
}

}  // namespace
}  // namespace korvelin::platform

/*
 * Checks code page 437 conversion in both directions, from a screen byte to its glyph and from
 * Unicode or UTF-8 back to a byte, with the inputs the way back must refuse.
 */
#include "platform/frontend/cp437.h"

#include <gtest/gtest.h>

namespace korvelin::platform {
namespace {

TEST(Cp437, GlyphsOfTheScreenIncludingControlCodes) {
  struct Case {
    std::uint8_t code;
    const char* utf8;
  };
  for (Case c : {Case{0x01, "☺"}, Case{0x18, "↑"}, Case{0x19, "↓"}, Case{0x41, "A"},
                 Case{0x7F, "⌂"}, Case{0x84, "ä"}, Case{0xC9, "╔"}, Case{0xCD, "═"},
                 Case{0xBA, "║"}, Case{0xDA, "┌"}, Case{0xE1, "ß"}, Case{0xFE, "■"}}) {
    EXPECT_EQ(Cp437ToUtf8(c.code), c.utf8) << static_cast<int>(c.code);
  }
}

TEST(Cp437, ReverseRoundTripsEveryCodeAboveTheControls) {
  // The way back must give the very same code, which is asked only from 0x20 up; codes below that
  // are checked one way, in the test above.
  for (int code = 0x20; code < 0x100; ++code) {
    auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(back) << code;
    EXPECT_EQ(*back, code);
  }
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC'));  // the euro sign has no form
}

TEST(Cp437, Utf8ConversionRefusesWhatHasNoForm) {
  // The ü is two bytes in UTF-8 and the single byte 0x81 here.
  EXPECT_EQ(Utf8ToCp437("Müller.dbf"), std::string("M\x81ller.dbf"));
  EXPECT_FALSE(Utf8ToCp437("price€.dbf"));
  EXPECT_FALSE(Utf8ToCp437("\xC3"));  // cut short
  EXPECT_FALSE(Utf8ToCp437("\xFF"));
  EXPECT_FALSE(Utf8ToCp437("a\xC0\xAEtxt"));       // overlong point
  EXPECT_FALSE(Utf8ToCp437("\xE0\x80\xAF"));       // overlong slash
  EXPECT_FALSE(Utf8ToCp437("\xF0\x80\x81\x9C"));  // overlong backslash
}

}  // namespace
}  // namespace korvelin::platform

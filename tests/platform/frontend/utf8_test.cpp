/*
 * Checks the UTF-8 decoder on valid and malformed sequences, then that encoded points decode to
 * themselves over their full length.
 */
#include "platform/frontend/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace korvelin::platform {
namespace {

TEST(Utf8, DecodesOneSequenceAndSaysHowFarItReaches) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<char32_t> point;
    std::size_t length;
  };
  // An empty point marks malformed text, and the length still says how many bytes to step over:
  // the overlong C0 AE counts as 2, but E2 before an X counts as 1, which leaves the X to be read
  // on its own.
  const Case cases[] = {
      {"ASCII", "Ab", U'A', 1},
      {"two bytes", "\xC3\xA9x", U'\u00E9', 2},
      {"three bytes", "\xE2\x95\x90", U'\u2550', 3},
      {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"overlong counts whole", "\xC0\xAE", std::nullopt, 2},
      {"surrogate", "\xED\xA0\x80", std::nullopt, 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 4},
      {"cut short at the end", "\xE2\x95", std::nullopt, 2},
      {"broken by a non-continuation", "\xE2Xa", std::nullopt, 1},
      {"stray continuation",
       "\x80"
       "a",
       std::nullopt, 1},
      {"no lead byte of five", "\xF8\x80", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    const Utf8Sequence sequence = DecodeUtf8(c.text);
    EXPECT_EQ(sequence.point, c.point) << c.name;
    EXPECT_EQ(sequence.length, c.length) << c.name;
  }
}

TEST(Utf8, AppendsWhatItDecodes) {
  // One point for each encoded length, from one byte to four.
  for (char32_t point : {U'a', U'\u00E9', U'\u2550', U'\U0001F600'}) {
    std::string text;
    AppendUtf8(text, point);
    EXPECT_EQ(DecodeUtf8(text).point, point);
    EXPECT_EQ(DecodeUtf8(text).length, text.size());
  }
}

}  // namespace
}  // namespace korvelin::platform

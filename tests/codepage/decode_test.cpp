/*
 * Checks DecodeAppend, which appends the UTF-8 form of a code page's bytes to a string and returns
 * how many U+FFFD it put in for input it could not decode. Known texts fix exact results, a sweep
 * over single bytes and pairs checks validity and the count, and cp437 is held against the
 * screen's glyph table. The sweep uses the UTF-8 decoder as its judge, so it leans on the
 * malformed UTF-8 cases in the table of known texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "codepage/code_page.h"
#include "platform/frontend/cp437.h"

namespace korvelin::codepage {
namespace {

struct Decoding {
  const char* page;
  std::string bytes;
  std::string utf8;
  // Counts replacement characters, not bytes: E2 82 cut short by an x gives one U+FFFD and a count
  // of 1, while ED A0 80 gives three and a count of 3.
  std::size_t undefined = 0;
};

std::string Decode(CodePage page, std::string_view bytes, std::size_t& undefined) {
  std::string out = "<";  // what is there already stays
  undefined = DecodeAppend(page, bytes, out);
  EXPECT_EQ(out.substr(0, 1), "<");
  return out.substr(1);
}

TEST(DecodeTest, KnownDecodings) {
  // The raw strings are built with a length of 3, because the NUL inside them would otherwise end
  // the text after FFh.
  const Decoding cases[] = {
      {"895", "P\xa9\xa1li\xa8", "Příliš"},
      {"mazovia", "\x86\x8d\x91\x92\xa4\x9e\xa6\xa7\x8f\x9c", "ąćęłńśźżĄŁ"},
      {"cp437", "\xc9\xcd\xbb\xb3\xc4\xda\x82", "╔═╗│─┌é"},
      {"cp437", "A long ASCII run, \x82 in the middle, and more after it",
       "A long ASCII run, é in the middle, and more after it"},
      {"cp850", "\xb5\xd0", "Áð"},
      {"cp866", "\x8c\xae\xe1\xaa\xa2\xa0", "Москва"},
      {"windows-1251", "\xcc\xee\xf1\xea\xe2\xe0", "Москва"},
      {"koi8-r", "\xed\xcf\xd3\xcb\xd7\xc1", "Москва"},
      {"mac-cyrillic", "\x8c\xee\xf1\xea\xe2\xe0", "Москва"},
      {"windows-1253", "\xc1\xe8\xde\xed\xe1", "Αθήνα"},
      {"cp1252", "\x80 S\xe3o Lom\xe9", "€ São Lomé"},
      {"cp1252",
       "a\x81"
       "b\x8d\x8f\x90\x9d",
       "a\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD", 5},
      {"latin9", "\xa4", "€"},
      {"iso-8859-1", "\x80\xe9", "\u0080é"},
      {"shift_jis", "\x93\xfa\x96\x7b\xb1", "日本ｱ"},
      {"shift_jis", "\x93", "\uFFFD", 1},      // lead byte with no trail
      {"shift_jis", "\x81 x", "\uFFFD x", 1},  // ASCII after a lead: its own
      {"gbk", "\xd6\xd0\xce\xc4", "中文"},
      {"cp949", "\xc7\xd1\xb1\xdb", "한글"},
      {"big5", "\xa4\xa4\xa4\xe5", "中文"},
      {"utf-8", "caf\xc3\xa9 \xf0\x9f\x98\x80", "café 😀"},
      {"utf-8", "\xc3", "\uFFFD", 1},
      {"utf-8", "\xe2\x82x", "\uFFFDx", 1},                // a cut sequence is one U+FFFD
      {"utf-8", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD", 3},  // a surrogate is no character
      {"utf-8", "\xc0\xaf", "\uFFFD\uFFFD", 2},            // nor an overlong form
      {"raw", std::string("\xff\0a", 3), std::string("\xff\0a", 3)},
      {"cp437", "", ""},
  };
  for (const Decoding& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + c.utf8);
    const auto page = FindByName(c.page);
    ASSERT_TRUE(page.has_value());
    std::size_t undefined = 0;
    EXPECT_EQ(Decode(*page, c.bytes, undefined), c.utf8);
    EXPECT_EQ(undefined, c.undefined);
  }
}

TEST(DecodeTest, EverySingleByteAndPairDecodesWithinItsPage) {
  // Each byte alone, and each lead byte with each trail byte, gives valid UTF-8 whose
  // U+FFFD count matches the count returned.
  for (int number = 1; number < 70000; ++number) {  // every page but raw
    // Numbers without a page are skipped, so no list of pages is needed here; the bound is high
    // enough to reach 65001, UTF-8. Raw has number 0 and is left out because it copies bytes as
    // they are, which need not be valid UTF-8.
    const auto page = FindByNumber(number);
    if (!page) continue;
    SCOPED_TRACE(page->Name());
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
      // A double-byte page gets 65536 two-byte inputs; other pages run this loop once and leave t
      // unused.
      for (int t = 0; t < (page->Kind() == PageKind::DoubleByte ? 256 : 1); ++t) {
        bytes = static_cast<char>(b);
        if (page->Kind() == PageKind::DoubleByte) bytes += static_cast<char>(t);
        std::string out;
        const std::size_t undefined = DecodeAppend(*page, bytes, out);
        std::string check;
        // Zero means the output is valid UTF-8. A U+FFFD already in it is a well-formed character
        // and is not counted again.
        ASSERT_EQ(DecodeAppend(CodePage::Utf8(), out, check), 0U);
        std::size_t replacements = 0;
        for (std::size_t at = out.find("\uFFFD"); at != std::string::npos;
             at = out.find("\uFFFD", at + 1))
          ++replacements;
        ASSERT_EQ(replacements, undefined);
      }
    }
  }
}

TEST(DecodeTest, Cp437AgreesWithTheScreenGlyphsOutsideTheControlCodes) {
  // The screen shows 00h-1Fh and 7Fh as glyphs; table text keeps them as control codes.
  const CodePage cp437 = *FindByNumber(437);
  for (int b = 0; b < 256; ++b) {
    std::string text;
    DecodeAppend(cp437, std::string(1, static_cast<char>(b)), text);
    const auto code = static_cast<std::uint8_t>(b);
    // Byte 01h must stay the single byte 01h, while 82h must be é from both functions.
    if (b < 0x20 || b == 0x7F) {
      EXPECT_EQ(text, std::string(1, static_cast<char>(b)));
    } else {
      EXPECT_EQ(text, platform::Cp437ToUtf8(code)) << "byte " << b;
    }
  }
}

}  // namespace
}  // namespace korvelin::codepage

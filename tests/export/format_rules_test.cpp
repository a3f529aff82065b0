// The text formats' rules: the scan finds exactly the bytes of each format's table, in its
// vector kernel and its scalar twin alike, and each rule writes a field as the format says.
#include "export/format_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "export/byte_scan.h"

namespace korvelin::exporter {
namespace {

template <TextStyle S, bool Nul>
void ExpectEveryByteFound() {
  const ByteTable table = SpecialBytes(S);
  for (int byte = 0; byte < 256; ++byte) {
    for (std::uint32_t at = 0; at < 16; ++at) {
      for (const char around : {' ', 'a', '\0'}) {
        char field[16];
        std::memset(field, around, sizeof field);
        field[at] = static_cast<char>(byte);
        const ByteMasks scalar = LookScalar<S, Nul>(field);
        const std::uint32_t bit = 1u << at;
        const bool aroundSpecial = table[static_cast<unsigned char>(around)];
        EXPECT_EQ((scalar.special & bit) != 0, table[byte]) << byte << " at " << at;
        EXPECT_EQ(scalar.special & ~bit, aroundSpecial ? 0xFFFFu & ~bit : 0u) << byte;
        EXPECT_EQ((scalar.high & bit) != 0, byte >= 0x80);
        const bool padding = byte == ' ' || (Nul && byte == 0);
        EXPECT_EQ((scalar.text & bit) != 0, !padding) << byte;
#if defined(__SSE2__)
        EXPECT_TRUE((LookVector<S, Nul>(field) == scalar)) << byte << " at " << at;
#endif
      }
    }
  }
}

TEST(FormatRules, TheScanFindsTheBytesOfEachFormatsTable) {
  ExpectEveryByteFound<TextStyle::Csv, false>();
  ExpectEveryByteFound<TextStyle::Csv, true>();
  ExpectEveryByteFound<TextStyle::Tsv, false>();
  ExpectEveryByteFound<TextStyle::Tsv, true>();
  ExpectEveryByteFound<TextStyle::Json, false>();
  ExpectEveryByteFound<TextStyle::Json, true>();
  ExpectEveryByteFound<TextStyle::Copy, false>();
  ExpectEveryByteFound<TextStyle::Copy, true>();
  // The tables say what the manual says.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    EXPECT_EQ(CsvQuoted[byte], c == ',' || c == '"' || c == '\r' || c == '\n') << byte;
    EXPECT_EQ(TsvEscaped[byte], c == '\t' || c == '\r' || c == '\n' || c == '\\') << byte;
    EXPECT_EQ(JsonEscaped[byte], byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') << byte;
    EXPECT_EQ(CopyEscaped[byte], c == '\t' || c == '\r' || c == '\n' || c == '\\' || byte == 0)
        << byte;
  }
}

TEST(FormatRules, EachRuleWritesAFieldAsTheFormatSays) {
  struct Case {
    std::string_view text, csv, tsv, json;
  };
  static constexpr Case cases[] = {
      {"", "", "", "\"\""},
      {"plain", "plain", "plain", "\"plain\""},
      {"a,b", "\"a,b\"", "a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"1\r\n2", "\"1\r\n2\"", "1\\r\\n2", "\"1\\r\\n2\""},
      {"t\tb\\", "t\tb\\", "t\\tb\\\\", "\"t\\tb\\\\\""},
      {"\x01\x1f\b\f", "\x01\x1f\b\f", "\x01\x1f\b\f", "\"\\u0001\\u001f\\b\\f\""},
      // Valid UTF-8 is copied; a byte that is not (a lone surrogate's bytes, a cut sequence)
      // is the character of its value.
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xed\xa0\x80", "\xed\xa0\x80", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"x\xc3", "x\xc3", "x\xc3", "\"x\\u00c3\""},
  };
  for (const Case& c : cases) {
    StringSink csv, tsv;
    PutCsvField(csv, c.text);
    PutTsvField(tsv, c.text);
    EXPECT_EQ(csv.text, c.csv) << c.text;
    EXPECT_EQ(tsv.text, c.tsv) << c.text;
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  }
}

}  // namespace
}  // namespace korvelin::exporter

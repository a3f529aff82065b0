#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <optional>
#include <string>

#include "codepage/code_page.h"

namespace korvelin::codepage {
namespace {

// One byte through glibc's converter, or nullopt when it refuses the byte.
std::optional<std::string> IconvByte(iconv_t cd, std::uint8_t byte) {
  char in = static_cast<char>(byte);
  char out[8];
  char* from = &in;
  char* to = out;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &from, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) return {};
  iconv(cd, nullptr, nullptr, &to, &outLeft);  // 1255 and 1258 hold a letter back for accents
  return std::string(out, static_cast<std::size_t>(to - out));
}

// The generated tables, checked byte by byte against a converter written independently of
// their source, for every page the two have in common.
TEST(IconvAgreementTest, SingleBytePagesAgreeWithGlibc) {
  const std::pair<int, const char*> pages[] = {
      {437, "CP437"},         {737, "CP737"},          {850, "CP850"},        {852, "CP852"},
      {857, "CP857"},         {860, "CP860"},          {861, "CP861"},        {863, "CP863"},
      {865, "CP865"},         {866, "CP866"},          {874, "CP874"},        {1250, "CP1250"},
      {1251, "CP1251"},       {1252, "CP1252"},        {1253, "CP1253"},      {1254, "CP1254"},
      {1255, "CP1255"},       {1256, "CP1256"},        {1257, "CP1257"},      {1258, "CP1258"},
      {10000, "MACINTOSH"},   {10007, "MAC-CYRILLIC"}, {20866, "KOI8-R"},     {21866, "KOI8-U"},
      {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},   {28595, "ISO-8859-5"}, {28597, "ISO-8859-7"},
      {28605, "ISO-8859-15"}, {28606, "ISO-8859-16"},
  };
  // Where the two follow different editions of a page: the tables here follow Microsoft's
  // (10000 with the currency sign at DBh, 10007 before the Ukrainian letters, 21866 with the
  // Belarusian short u); glibc follows later Apple tables and RFC 2319.
  const std::pair<int, int> editions[] = {
      {10000, 0xBD}, {10000, 0xC6}, {10000, 0xDB}, {10000, 0xF0},
      {10007, 0xA2}, {10007, 0xB6}, {21866, 0xAE}, {21866, 0xBE},
  };
  const auto isEdition = [&](int number, int byte) {
    return std::find(std::begin(editions), std::end(editions), std::pair(number, byte)) !=
           std::end(editions);
  };
  int compared = 0;
  for (const auto& [number, glibcName] : pages) {
    iconv_t cd = iconv_open("UTF-8", glibcName);
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;  // a glibc without this page
    const CodePage page = *FindByNumber(number);
    for (int b = 0; b < 0x100; ++b) {
      const auto expected = IconvByte(cd, static_cast<std::uint8_t>(b));
      if (!expected || isEdition(number, b)) continue;
      std::string ours;
      DecodeAppend(page, std::string(1, static_cast<char>(b)), ours);
      EXPECT_EQ(ours, *expected) << page.Name() << " byte " << std::hex << b;
      ++compared;
    }
    iconv_close(cd);
  }
  EXPECT_GT(compared, 20 * 200);
}

}  // namespace
}  // namespace korvelin::codepage

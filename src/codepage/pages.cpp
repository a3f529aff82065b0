/*
 * Builds the list of known code pages at compile time, tying each page's number, names and kind to
 * its decoding tables. A CodePage is a pointer to one element of this list, so handles stay valid
 * for the whole run and two are equal when they point at the same element. DecodeAppend picks its
 * routine by kind and then follows the matching table pointer untested, so an entry's kind and
 * pointers must agree. The build fails if a table changes an ASCII character.
 */
#include <algorithm>
#include <array>

#include "codepage/double_byte_data.h"
#include "codepage/page_table.h"
#include "codepage/single_byte_data.h"

namespace korvelin::codepage {
namespace {

// The parameter is a reference, so each code table gets its own packed table with a lasting
// address for entries to hold. Code 00E9h, for instance, packs to the bytes C3 A9 00 02: two UTF-8
// bytes, a filler and the length.
template <const CodeTable& Codes>
constexpr Utf8Table Packed = PackTable(Codes);

// For 932 this defines Dbcs932 from Page932Single, Page932Row and so on. The result is a named
// constant because the page's entry keeps its address. Both trail bounds are plain bytes, so
// swapping them would still compile.
#define KORVELIN_DBCS(n)                                                                       \
  constexpr DoubleByteTable Dbcs##n = {&data::Page##n##Single, &data::Page##n##Row,            \
                                       data::Page##n##Pairs.data(), data::Page##n##FirstTrail, \
                                       data::Page##n##LastTrail};
KORVELIN_DBCS(932)
KORVELIN_DBCS(936)
KORVELIN_DBCS(949)
KORVELIN_DBCS(950)
#undef KORVELIN_DBCS

constexpr PageEntry Sbcs(int number, std::string_view name, std::string_view description,
                         std::string_view aliases, const CodeTable& codes, const Utf8Table& utf8) {
  // The initialisers follow PageEntry's field order. Only the addresses of the tables are kept, so
  // both arguments must have static storage.
  return {number, name, description, PageKind::SingleByte, aliases, &codes, &utf8, nullptr};
}
// One number selects both the code table and its packed form, so the guess, which scores with the
// first, and the decoder, which uses the second, agree.
#define KORVELIN_SBCS(n, name, description, aliases) \
  Sbcs(n, name, description, aliases, data::Page##n, Packed<data::Page##n>)

constexpr PageEntry Dbcs(int number, std::string_view name, std::string_view description,
                         std::string_view aliases, const DoubleByteTable& table) {
  // With `codes` and `utf8` null, such an entry must not reach Score or Transcode, which read
  // `codes` unchecked; the guess sends them single-byte pages only.
  return {number, name, description, PageKind::DoubleByte, aliases, nullptr, nullptr, &table};
}

constexpr PageEntry Raw = {0, "raw", "bytes as they stand", PageKind::Raw, "binary"};
constexpr PageEntry Utf8 = {65001, "utf-8", "Unicode UTF-8", PageKind::Utf8, ""};

// Every page has its number, "cpN", "ibmN" and "windowsN" as names too (FindByName).
constexpr std::array Pages = {
    Raw,
    Utf8,
    KORVELIN_SBCS(437, "cp437", "US MS-DOS", "dos437"),
    KORVELIN_SBCS(620, "cp620", "Mazovia (Polish) MS-DOS", "mazovia"),
    KORVELIN_SBCS(737, "cp737", "Greek MS-DOS (437G)", ""),
    KORVELIN_SBCS(850, "cp850", "International MS-DOS", "dos850"),
    KORVELIN_SBCS(852, "cp852", "Eastern European MS-DOS", "dos852"),
    KORVELIN_SBCS(857, "cp857", "Turkish MS-DOS", ""),
    KORVELIN_SBCS(860, "cp860", "Portuguese MS-DOS", ""),
    KORVELIN_SBCS(861, "cp861", "Icelandic MS-DOS", ""),
    KORVELIN_SBCS(863, "cp863", "French-Canadian MS-DOS", ""),
    KORVELIN_SBCS(865, "cp865", "Nordic MS-DOS", ""),
    KORVELIN_SBCS(866, "cp866", "Russian MS-DOS", "dos866"),
    KORVELIN_SBCS(874, "windows-874", "Thai Windows", "tis620"),
    KORVELIN_SBCS(895, "cp895", "Kamenicky (Czech) MS-DOS", "kamenicky"),
    KORVELIN_SBCS(1250, "windows-1250", "Eastern European Windows", ""),
    KORVELIN_SBCS(1251, "windows-1251", "Russian Windows", ""),
    KORVELIN_SBCS(1252, "windows-1252", "Windows ANSI", "ansi"),
    KORVELIN_SBCS(1253, "windows-1253", "Greek Windows", ""),
    KORVELIN_SBCS(1254, "windows-1254", "Turkish Windows", ""),
    KORVELIN_SBCS(1255, "windows-1255", "Hebrew Windows", ""),
    KORVELIN_SBCS(1256, "windows-1256", "Arabic Windows", ""),
    KORVELIN_SBCS(1257, "windows-1257", "Baltic Windows", ""),
    KORVELIN_SBCS(1258, "windows-1258", "Vietnamese Windows", ""),
    KORVELIN_SBCS(10000, "mac-roman", "Standard Macintosh", "macroman macintosh xmacroman"),
    KORVELIN_SBCS(10006, "mac-greek", "Greek Macintosh", "macgreek xmacgreek"),
    KORVELIN_SBCS(10007, "mac-cyrillic", "Russian Macintosh", "maccyrillic xmaccyrillic"),
    KORVELIN_SBCS(10029, "mac-latin2", "Eastern European Macintosh",
                  "maclatin2 maccentraleurope xmacce"),
    KORVELIN_SBCS(20866, "koi8-r", "Russian KOI8-R", ""),
    KORVELIN_SBCS(21866, "koi8-u", "Ukrainian KOI8-U", ""),
    KORVELIN_SBCS(28591, "iso-8859-1", "Latin-1 (Western European)", "latin1 l1"),
    KORVELIN_SBCS(28592, "iso-8859-2", "Latin-2 (Central European)", "latin2 l2"),
    KORVELIN_SBCS(28593, "iso-8859-3", "Latin-3 (South European)", "latin3 l3"),
    KORVELIN_SBCS(28594, "iso-8859-4", "Latin-4 (North European)", "latin4 l4"),
    KORVELIN_SBCS(28595, "iso-8859-5", "Latin/Cyrillic", "cyrillic"),
    KORVELIN_SBCS(28596, "iso-8859-6", "Latin/Arabic", "arabic"),
    KORVELIN_SBCS(28597, "iso-8859-7", "Latin/Greek", "greek"),
    KORVELIN_SBCS(28598, "iso-8859-8", "Latin/Hebrew", "hebrew"),
    KORVELIN_SBCS(28599, "iso-8859-9", "Latin-5 (Turkish)", "latin5 l5"),
    KORVELIN_SBCS(28600, "iso-8859-10", "Latin-6 (Nordic)", "latin6 l6"),
    KORVELIN_SBCS(28601, "iso-8859-11", "Latin/Thai", ""),
    KORVELIN_SBCS(28603, "iso-8859-13", "Latin-7 (Baltic Rim)", "latin7 l7"),
    KORVELIN_SBCS(28604, "iso-8859-14", "Latin-8 (Celtic)", "latin8 l8"),
    KORVELIN_SBCS(28605, "iso-8859-15", "Latin-9 (Western European with euro)", "latin9 l9"),
    KORVELIN_SBCS(28606, "iso-8859-16", "Latin-10 (South-Eastern European)", "latin10 l10"),
    Dbcs(932, "shift_jis", "Japanese Shift-JIS", "sjis mskanji windows31j", Dbcs932),
    Dbcs(936, "gbk", "Chinese GBK (PRC)", "gb2312", Dbcs936),
    Dbcs(949, "cp949", "Korean (Wansung)", "uhc euckr ksc56011987", Dbcs949),
    Dbcs(950, "big5", "Chinese Big5 (Taiwan)", "", Dbcs950),
};
#undef KORVELIN_SBCS

// A double-byte page is checked through its `single` table, where a lead byte below 80h fails too,
// since LeadCode equals no ASCII code.
constexpr bool KeepsAscii(const PageEntry& page) {
  // By kind, not by null pointers: the sanitizers make a pointer test no constant.
  if (page.kind != PageKind::SingleByte && page.kind != PageKind::DoubleByte) return true;
  const CodeTable& codes =
      page.kind == PageKind::SingleByte ? *page.codes : *page.doubleByte->single;
  for (char16_t b = 0; b < 0x80; ++b) {
    // A table giving 5Ch as the yen sign (A5h), for example, would stop the build here.
    if (codes[b] != b) return false;
  }
  return true;
}
// CopyAscii bypasses the table only for eight ASCII bytes in a row; shorter runs go through it. A
// page that changed an ASCII byte would thus decode it differently depending on its neighbours.
static_assert(std::all_of(Pages.begin(), Pages.end(), KeepsAscii),
              "the decoder copies runs of ASCII as they stand");

}  // namespace

std::span<const PageEntry> AllPages() { return Pages; }
// These two go by position, so raw and UTF-8 must stay first in Pages. They return the array's
// elements, not the constants copied into it, so that handles compare equal to those made from
// AllPages().
const PageEntry& RawEntry() { return Pages[0]; }
const PageEntry& Utf8Entry() { return Pages[1]; }

CodePage CodePage::Raw() { return CodePage(RawEntry()); }
CodePage CodePage::Utf8() { return CodePage(Utf8Entry()); }
// `entry_` needs no null test: the constructor takes a reference and there is no default
// constructor.
int CodePage::Number() const { return entry_->number; }
std::string_view CodePage::Name() const { return entry_->name; }
std::string_view CodePage::Description() const { return entry_->description; }
PageKind CodePage::Kind() const { return entry_->kind; }

}  // namespace korvelin::codepage

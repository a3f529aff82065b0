/*
 * Turns the ways a table or a user can name a code page into a handle to a built-in page. Free
 * text is normalised and compared with each entry's name, aliases and number; a header byte goes
 * through a fixed list to a page number; driver names and .cpg texts are first reduced to a number
 * or a name. Whatever matches nothing comes back as nullopt, which lets ChooseCodePage move on to
 * its next hint.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "codepage/page_table.h"

namespace korvelin::codepage {
namespace {

// Lower case, without '-', '_', '.' and spaces: "ISO-8859-1" and "iso8859_1" are one name.
std::string Normalise(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which bytes above 7Fh would be where char is signed.
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Compares whole words, so "latin1" is not found inside "latin10". On the last word find gives
// npos, and substr then takes all that is left.
bool ListHas(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    const std::size_t space = list.find(' ');
    if (list.substr(0, space) == word) return true;
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return false;
}

std::optional<int> ParseNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number that fits an int: "1252x", an empty text and an overflowing
  // number all give nullopt. Leading zeros are accepted, so "0437" is 437.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

// Expects a name already normalised: "windows-1252" arrives as "windows1252", fails as a bare
// number and with the other prefixes, then leaves "1252" after "windows". The prefix is not
// checked against the kind of page, so "windows437" finds 437 as well.
bool NumberNames(const PageEntry& page, std::string_view name) {
  // Keeps "0" or "cp0" from selecting the raw page, whose number is 0.
  if (page.number == 0) return false;
  for (const std::string_view prefix : {"", "cp", "ibm", "windows"}) {
    if (name.starts_with(prefix) && ParseNumber(name.substr(prefix.size())) == page.number)
      return true;
  }
  return false;
}

// Header byte 29 to a code page number. The list of byte values every reader of the field
// shares; 57h ("ANSI current") reads as 1252, 68h and 69h have their own tables here.
struct DriverPage {
  std::uint8_t driver;
  int page;
};
// Each byte has one row, though many bytes share a page. 00h has no row and so resolves to
// nothing.
constexpr DriverPage DriverPages[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252}, {0x04, 10000}, {0x08, 865},  {0x09, 437},
    {0x0A, 850},   {0x0B, 437},   {0x0D, 437},  {0x0E, 850},   {0x0F, 437},  {0x10, 850},
    {0x11, 437},   {0x12, 850},   {0x13, 932},  {0x14, 850},   {0x15, 437},  {0x16, 850},
    {0x17, 865},   {0x18, 437},   {0x19, 437},  {0x1A, 850},   {0x1B, 437},  {0x1C, 863},
    {0x1D, 850},   {0x1F, 852},   {0x22, 852},  {0x23, 852},   {0x24, 860},  {0x25, 850},
    {0x26, 866},   {0x37, 850},   {0x40, 852},  {0x4D, 936},   {0x4E, 949},  {0x4F, 950},
    {0x50, 874},   {0x57, 1252},  {0x58, 1252}, {0x59, 1252},  {0x64, 852},  {0x65, 866},
    {0x66, 865},   {0x67, 861},   {0x68, 895},  {0x69, 620},   {0x6A, 737},  {0x6B, 857},
    {0x6C, 863},   {0x78, 950},   {0x79, 949},  {0x7A, 936},   {0x7B, 932},  {0x7C, 874},
    {0x7D, 1255},  {0x7E, 1256},  {0x86, 737},  {0x87, 852},   {0x88, 857},  {0x96, 10007},
    {0x97, 10029}, {0x98, 10006}, {0xC8, 1250}, {0xC9, 1251},  {0xCA, 1254}, {0xCB, 1253},
    {0xCC, 1257},
};

}  // namespace

// The result is a view into the caller's text and is valid only as long as that text is. A
// byte-order mark is dropped only at the very start, before blanks are skipped.
std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view Blanks = " \t\r\n\f\v";
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(Blanks);
  // Without this return, text of blanks alone would pass npos to substr as a start, which throws.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

std::optional<CodePage> FindByNumber(int number) {
  for (const PageEntry& page : AllPages()) {
    if (page.number == number) return PageAccess::Make(page);
  }
  return std::nullopt;
}

std::optional<CodePage> FindByName(std::string_view name) {
  const std::string wanted = Normalise(name);
  // A name of separators alone, such as "-", normalises to nothing and is turned away before the
  // comparisons.
  if (wanted.empty()) return std::nullopt;
  for (const PageEntry& page : AllPages()) {
    // Aliases are stored normalised, but the display name is not, so it is normalised here. If
    // several entries matched, the first in table order would win.
    if (Normalise(page.name) == wanted || ListHas(page.aliases, wanted) ||
        NumberNames(page, wanted))
      return PageAccess::Make(page);
  }
  return std::nullopt;
}

std::string AcceptedNames() {
  std::string names;
  for (const PageEntry& page : AllPages()) {
    if (!names.empty()) names += ", ";
    names += page.name;
  }
  return names +
         " (or a page's number, as 437, cp437, ibm437, windows-1252; also latin1-latin10, "
         "kamenicky, mazovia; case, '-' and '_' do not matter)";
}

std::optional<CodePage> FromLanguageDriver(std::uint8_t driver) {
  const auto* found = std::find_if(std::begin(DriverPages), std::end(DriverPages),
                                   [driver](const DriverPage& d) { return d.driver == driver; });
  if (found == std::end(DriverPages)) return std::nullopt;
  // A listed byte still gives nullopt when its page number has no built-in entry.
  return FindByNumber(found->page);
}

std::optional<CodePage> FromDriverName(std::string_view name) {
  name = TrimBlanks(name.substr(0, name.find('\0')));
  std::string upper;
  for (const char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "DBWIN" + country: the Windows ANSI drivers; "DB" + an OEM page number + country.
  if (upper == "DBWINUS0" || upper == "DBWINWE0") return FindByNumber(1252);
  if (upper.size() >= 5 && upper.starts_with("DB")) {
    // Exactly three characters after "DB" are read: "DB437US0" gives "437" and page 437, while
    // another "DBWIN" name gives "WIN", which is no number, and ends as nullopt.
    const auto number = ParseNumber(std::string_view(upper).substr(2, 3));
    // Zero is refused because FindByNumber would take it as the number of the raw page.
    if (number && *number != 0) return FindByNumber(*number);
  }
  return std::nullopt;
}

std::optional<CodePage> FromCpgText(std::string_view text) {
  text = TrimBlanks(text);
  const std::string name = Normalise(text);
  // "8859-1", "88591": ISO-8859 by its part number alone.
  if (name.starts_with("8859")) return FindByName("iso8859" + name.substr(4));
  // "ANSI 1251": a Windows page by number.
  if (name.starts_with("ansi") && name.size() > 4) {
    // "ANSI 1251" has become "ansi1251", so the digits start at the fifth character. If they do
    // not parse, the lookup ends here instead of trying the text as a name; "ansi" alone is too
    // short for this branch and goes on to FindByName.
    const auto number = ParseNumber(std::string_view(name).substr(4));
    return number ? FindByNumber(*number) : std::nullopt;
  }
  return FindByName(text);
}

}  // namespace korvelin::codepage

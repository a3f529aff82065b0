/*
 * Settles a table's code page by trying its hints from the most to the least explicit and
 * returning at the first that resolves. A hint that is present but not recognised adds a clause to
 * a running text, which then goes in front of the reason for the later choice, so the reason also
 * tells what was passed over.
 */
#include <array>
#include <cstdio>
#include <string>

#include "codepage/page_table.h"

namespace korvelin::codepage {
namespace {

std::string Hex(std::uint8_t byte) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%02Xh", byte);
  return text.data();
}

std::string PageInWords(CodePage page) {
  return std::string(page.Name()) + ", " + std::string(page.Description());
}

// Up to 40 bytes of outside text for a message, without surrounding blanks, anything
// unprintable as '?'.
std::string Printable(std::string_view text) {
  text = TrimBlanks(text);
  std::string out;
  // Works byte by byte, so a two-byte UTF-8 letter shows as two question marks; where char is
  // signed, bytes above 7Fh are negative and fail the first test.
  for (const char c : text.substr(0, 40)) out += c >= ' ' && c <= '~' ? c : '?';
  return text.size() > 40 ? out + "..." : out;
}

// With no NUL in the field, find gives npos and the whole name is kept.
std::string_view TrimmedName(std::string_view name) {
  return TrimBlanks(name.substr(0, name.find('\0')));
}

}  // namespace

CodePageChoice ChooseCodePage(const TableEncodingHints& hints) {
  if (hints.option) return {*hints.option, ChoiceSource::Option, "given by --encoding"};
  // What was passed over, said before the choice that was made.
  std::string passed;
  if (hints.cpgText) {
    if (auto page = FromCpgText(*hints.cpgText)) {
      return {
          *page, ChoiceSource::CpgFile,
          "the .cpg file says \"" + Printable(*hints.cpgText) + "\" (" + PageInWords(*page) + ")"};
    }
    // A blank .cpg file lands here too: it is present but resolves to nothing, so it is reported
    // and the search goes on.
    passed = "the .cpg file's \"" + Printable(*hints.cpgText) + "\" names no known code page; ";
  }
  const std::string driver = "language driver " + Hex(hints.languageDriver);
  if (auto page = FromLanguageDriver(hints.languageDriver)) {
    return {*page, ChoiceSource::LanguageDriver, passed + driver + " (" + PageInWords(*page) + ")"};
  }
  // Zero gets its own wording because it is an ordinary header value that names no page, not an
  // unknown driver.
  passed += driver + (hints.languageDriver == 0 ? " names no code page; "
                                                : " is not one this program knows; ");
  if (const std::string_view name = TrimmedName(hints.driverName); !name.empty()) {
    if (auto page = FromDriverName(name)) {
      return {*page, ChoiceSource::DriverName,
              passed + "language driver name " + Printable(name) + " (" + PageInWords(*page) + ")"};
    }
    passed += "language driver name " + Printable(name) + " is not one this program knows; ";
  }
  // The guess returns a page for any sample, even an empty one, so the function always has a
  // choice to give.
  CodePageChoice guess = GuessCodePage(hints.sample);
  guess.reason = passed + guess.reason;
  return guess;
}

std::string_view SourceName(ChoiceSource source) {
  switch (source) {
    case ChoiceSource::Option:
      return "--encoding";
    case ChoiceSource::CpgFile:
      return ".cpg file";
    case ChoiceSource::LanguageDriver:
      return "language driver";
    case ChoiceSource::DriverName:
      return "language driver name";
    case ChoiceSource::Guess:
      return "guess";
  }
  return "guess";
}

}  // namespace korvelin::codepage

#include <array>
#include <string>

#include "codepage/page_table.h"

namespace korvelin::codepage {
namespace {

struct Utf8Census {
  std::size_t highBytes = 0;
  std::size_t sequences = 0;  // well-formed multi-byte sequences
  bool valid = true;
};

Utf8Census CountUtf8(std::string_view sample) {
  Utf8Census census;
  std::string scratch;
  for (const char c : sample) census.highBytes += static_cast<std::uint8_t>(c) >= 0x80;
  if (census.highBytes == 0) return census;
  census.valid = DecodeAppend(CodePage::Utf8(), sample, scratch) == 0;
  for (const char c : sample) census.sequences += (static_cast<std::uint8_t>(c) & 0xC0) == 0xC0;
  return census;
}

bool IsAsciiLetter(std::uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }
bool IsAsciiLower(std::uint8_t b) { return b >= 'a' && b <= 'z'; }

// Latin letters of Latin-1 and Latin Extended-A, where the Western pages put theirs.
bool IsLatinLetter(char16_t c) { return (c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7); }
bool IsUpperLatin(char16_t c) {
  if (c < 0x100) return c < 0xDF;
  // Latin Extended-A pairs capital and small, the capital even but in two runs.
  const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  return c == 0x178 || (c % 2 == 1) == oddCapitals;
}

// How well the sample reads in a page: a letter scores, more so beside the letters of its
// word, and less when it is a capital after a small letter; a symbol inside a word and a byte
// the page leaves undefined count against it.
long Score(const CodeTable& codes, std::string_view sample) {
  long score = 0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(sample[i]);
    if (byte < 0x80) continue;
    const auto before = i > 0 ? static_cast<std::uint8_t>(sample[i - 1]) : std::uint8_t{' '};
    const auto after =
        i + 1 < sample.size() ? static_cast<std::uint8_t>(sample[i + 1]) : std::uint8_t{' '};
    const int neighbours = IsAsciiLetter(before) + IsAsciiLetter(after);
    const char16_t code = codes[byte];
    if (code == UndefinedCode) {
      score -= 4;
    } else if (IsLatinLetter(code)) {
      score += 1 + (neighbours > 0);
      if (IsAsciiLower(before) && IsUpperLatin(code)) score -= 2;
    } else {
      score -= neighbours;
    }
  }
  return score;
}

std::string Count(std::size_t n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

}  // namespace

CodePageChoice GuessCodePage(std::string_view sample) {
  const Utf8Census census = CountUtf8(sample);
  const std::string guessed = "guessed from " + Count(sample.size(), "byte") + " of text: ";
  // Text of ASCII alone says nothing of its page. Bytes above 7Fh beyond the sample are read
  // in the PC's own page, which gives each of them a character: none is lost, as UTF-8 would
  // lose them.
  if (census.highBytes == 0) {
    return {*FindByNumber(437), ChoiceSource::Guess,
            guessed + "no byte above 7Fh, read as OEM (cp437)"};
  }
  if (census.valid) {
    return {CodePage::Utf8(), ChoiceSource::Guess,
            guessed + "valid UTF-8 with " + Count(census.sequences, "multi-byte sequence")};
  }
  // OEM or ANSI: on equal scores the earlier wins, the ANSI page, then the PC's own cp437.
  CodePage best = *FindByNumber(1252);
  long bestScore = Score(*PageAccess::Entry(best).codes, sample);
  for (const int number : {437, 850}) {
    const CodePage page = *FindByNumber(number);
    const long score = Score(*PageAccess::Entry(page).codes, sample);
    if (score > bestScore) {
      best = page;
      bestScore = score;
    }
  }
  const bool oem = best.Number() != 1252;
  return {best, ChoiceSource::Guess,
          guessed + "not UTF-8; its letters read best as " + (oem ? "OEM" : "ANSI") + " (" +
              std::string(best.Name()) + ")"};
}

}  // namespace korvelin::codepage

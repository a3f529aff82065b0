#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "codepage/page_table.h"

namespace korvelin::codepage {
namespace {

struct Utf8Census {
  std::size_t highBytes = 0;
  std::size_t distinctHighBytes = 0;
  std::size_t sequences = 0;  // well-formed multi-byte sequences
  bool valid = true;
};

Utf8Census CountUtf8(std::string_view sample) {
  Utf8Census census;
  std::array<bool, 256> seen{};
  for (const char c : sample) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) continue;
    ++census.highBytes;
    census.distinctHighBytes += !seen[b];
    seen[b] = true;
  }
  if (census.highBytes == 0) return census;
  std::string scratch;
  census.valid = DecodeAppend(CodePage::Utf8(), sample, scratch) == 0;
  for (const char c : sample) census.sequences += (static_cast<std::uint8_t>(c) & 0xC0) == 0xC0;
  return census;
}

// The detector's names of the pages it finds, as ours; the ones it names that are missing here
// (EUC-JP, EUC-TW, ISO-2022-*, HZ, VISCII, IBM855, UTF-16 and UTF-32) are read as could not tell.
// ISO-8859-1 reads as windows-1252, which only adds characters where ISO-8859-1 has controls;
// TIS-620 as windows-874, likewise; GB18030 as GBK, its two-byte part.
struct DetectedPage {
  std::string_view detected;
  int page;
};
constexpr DetectedPage DetectedPages[] = {
    {"UTF-8", 65001},
    {"BIG5", 950},
    {"GB18030", 936},
    {"EUC-KR", 949},
    {"UHC", 949},
    {"SHIFT_JIS", 932},
    {"TIS-620", 874},
    {"IBM852", 852},
    {"IBM866", 866},
    {"KOI8-R", 20866},
    {"MAC-CYRILLIC", 10007},
    {"WINDOWS-1250", 1250},
    {"MAC-CENTRALEUROPE", 10029},
    {"WINDOWS-1251", 1251},
    {"WINDOWS-1252", 1252},
    {"WINDOWS-1253", 1253},
    {"WINDOWS-1255", 1255},
    {"WINDOWS-1256", 1256},
    {"WINDOWS-1257", 1257},
    {"WINDOWS-1258", 1258},
    {"ISO-8859-1", 1252},
    {"ISO-8859-2", 28592},
    {"ISO-8859-3", 28593},
    {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},
    {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},
    {"ISO-8859-9", 28599},
    {"ISO-8859-10", 28600},
    {"ISO-8859-11", 874},
    {"ISO-8859-13", 28603},
    {"ISO-8859-15", 28605},
    {"ISO-8859-16", 28606},
};

// A detected ISO page and the Windows page of the same script, which differs from it in a few
// bytes the detector does not weigh (Greek capitals with tonos, the 80h-9Fh row): the letters
// decide between them.
constexpr std::pair<int, int> WindowsTwins[] = {
    {28592, 1250}, {28597, 1253}, {28598, 1255}, {28599, 1254}, {28596, 1256}, {28603, 1257},
};

// Pages of the Latin script. The detector knows none of the PC's own pages of it (cp437,
// cp850), which hold most older tables, and names some Latin page for their text; the
// letters then decide between its page and the Western ones.
constexpr int LatinPages[] = {1250,  1252,  1254,  1257,  1258,  28592, 28593, 28594,
                              28599, 28600, 28603, 28605, 28606, 852,   10029};

// The pages of Latin text the letters decide between, the detector knowing none of the DOS
// ones: on equal reading the earlier wins, so the Central European and Turkish DOS pages only
// where their letters read better than the Western pages'.
constexpr std::array WesternPages = {1252, 437, 850, 852, 857};

// An OEM page the detector has no model of, and the Windows page of the same script it does
// know: text the detector cannot place is tried again as read in the OEM page and written in
// the Windows one.
constexpr std::pair<int, int> OemTwins[] = {{737, 1253}};

bool IsAsciiLetter(char16_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsAsciiLower(char16_t c) { return c >= 'a' && c <= 'z'; }

// Letters beyond ASCII of the scripts the single-byte pages hold.
bool IsLetter(char16_t c) {
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;  // Latin
  return (c >= 0x386 && c <= 0x3CE) ||                         // Greek
         (c >= 0x400 && c <= 0x52F) ||                         // Cyrillic
         (c >= 0x5D0 && c <= 0x5EA) ||                         // Hebrew
         (c >= 0x621 && c <= 0x64A) ||                         // Arabic
         (c >= 0xE01 && c <= 0xE4E);                           // Thai
}
bool IsUpperLatin(char16_t c) {
  if (c >= 0x180) return false;
  if (c < 0x100) return c < 0xDF;
  // Latin Extended-A pairs capital and small, the capital even but in two runs.
  const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  return c == 0x178 || (c % 2 == 1) == oddCapitals;
}

// How well the sample reads in a page: a letter scores, more so beside the letters of its
// word, and less when it is a capital after a small letter; a symbol inside a word and a byte
// the page leaves undefined count against it.
long Score(const CodeTable& codes, std::string_view sample) {
  const auto code = [&](std::size_t i) {
    return i < sample.size() ? codes[static_cast<std::uint8_t>(sample[i])] : char16_t{' '};
  };
  long score = 0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    if (static_cast<std::uint8_t>(sample[i]) < 0x80) continue;
    const char16_t before = i > 0 ? code(i - 1) : char16_t{' '};
    const char16_t after = code(i + 1);
    const int neighbours =
        (IsAsciiLetter(before) || IsLetter(before)) + (IsAsciiLetter(after) || IsLetter(after));
    const char16_t c = code(i);
    if (c == UndefinedCode) {
      score -= 4;
    } else if (IsLetter(c)) {
      score += 1 + (neighbours > 0);
      if (IsAsciiLower(before) && IsUpperLatin(c)) score -= 2;
    } else {
      score -= neighbours;
    }
  }
  return score;
}

std::string Count(std::size_t n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

CodePage Page(int number) { return *FindByNumber(number); }
bool SingleByte(CodePage page) { return page.Kind() == PageKind::SingleByte; }

// The first of `candidates` (single-byte pages) the sample reads best in, and its score.
std::pair<CodePage, long> BestRead(const std::vector<int>& candidates, std::string_view sample) {
  CodePage best = Page(candidates.front());
  long bestScore = Score(*PageAccess::Entry(best).codes, sample);
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const CodePage page = Page(candidates[i]);
    const long score = Score(*PageAccess::Entry(page).codes, sample);
    if (score > bestScore) {
      best = page;
      bestScore = score;
    }
  }
  return {best, bestScore};
}

std::optional<CodePage> FromDetected(std::string_view detected) {
  for (const DetectedPage& d : DetectedPages) {
    if (d.detected == detected) return Page(d.page);
  }
  return std::nullopt;
}

// `sample` read in `from` and written in `to`; a character `to` lacks becomes '?'.
std::string Transcode(std::string_view sample, CodePage from, CodePage to) {
  const CodeTable& in = *PageAccess::Entry(from).codes;
  const CodeTable& out = *PageAccess::Entry(to).codes;
  std::array<char, 256> map{};
  for (std::size_t b = 0; b < 256; ++b) {
    const auto at = std::find(out.begin(), out.end(), in[b]);
    map[b] = at == out.end() || in[b] == UndefinedCode ? '?' : static_cast<char>(at - out.begin());
  }
  std::string text(sample);
  for (char& c : text) c = map[static_cast<std::uint8_t>(c)];
  return text;
}

// The page of a sample the detector cannot place, found through an OEM page's twin.
std::optional<CodePage> ThroughOemTwin(std::string_view sample) {
  for (const auto& [oem, windows] : OemTwins) {
    const std::string text = Transcode(sample, Page(oem), Page(windows));
    const std::optional<CodePage> found = FromDetected(DetectCharset(text));
    if (found && (found->Number() == windows || found->Number() == 28597)) return Page(oem);
  }
  return std::nullopt;
}

// Fewer distinct bytes beyond ASCII than this are too little for the detector to weigh.
constexpr std::size_t FewestDistinct = 2;
// Fewer bytes beyond ASCII than this are a few words: the detector's answer for them is
// checked against its answer for the words said again and again.
constexpr std::size_t FewBytes = 16;
constexpr int Repeats = 8;

// Whether every byte above 7Fh pairs as a Hangul syllable of the Korean page (lead B0h-C8h,
// trail A1h-FEh), and none as a Big5 trail below A1h: a few Korean words, which the detector
// takes for Big5 when it sees them again and again.
bool LooksLikeHangul(std::string_view sample) {
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const auto lead = static_cast<std::uint8_t>(sample[i]);
    if (lead < 0x80) continue;
    if (i + 1 >= sample.size()) return false;
    const auto trail = static_cast<std::uint8_t>(sample[++i]);
    if (lead < 0xB0 || lead > 0xC8 || trail < 0xA1 || trail == 0xFF) return false;
  }
  return true;
}

// What the detector finds in a few words of a double-byte page, which alone are too few for
// its confidence: the words said again and again. Only a double-byte answer counts.
std::optional<CodePage> FewWordsInDoubleBytes(std::string_view sample) {
  std::string repeated;
  for (int i = 0; i < Repeats; ++i) repeated.append(sample).append(" ");
  std::optional<CodePage> page = FromDetected(DetectCharset(repeated));
  if (!page || page->Kind() != PageKind::DoubleByte) return std::nullopt;
  if (page->Number() == 950 && LooksLikeHangul(sample)) return Page(949);
  return page;
}

// The pages the letters decide between when the detector names a single-byte page: its
// Windows twin first, the page, and for a Latin page the Western ones after.
std::vector<int> CandidatesFor(CodePage detected) {
  std::vector<int> candidates;
  for (const auto& [iso, windows] : WindowsTwins) {
    if (iso == detected.Number()) candidates.push_back(windows);
  }
  candidates.push_back(detected.Number());
  if (std::ranges::find(LatinPages, candidates.front()) != std::end(LatinPages)) {
    candidates.insert(candidates.end(), WesternPages.begin(), WesternPages.end());
  }
  return candidates;
}

}  // namespace

CodePageChoice GuessCodePage(std::string_view sample) {
  const Utf8Census census = CountUtf8(sample);
  const std::string guessed = "guessed from " + Count(sample.size(), "byte") + " of text";
  // Text of ASCII alone says nothing of its page. Bytes above 7Fh beyond the sample are read
  // in the PC's own page, which gives each of them a character: none is lost, as UTF-8 would
  // lose them.
  if (census.highBytes == 0) {
    return {Page(437), ChoiceSource::Guess, guessed + ": no byte above 7Fh, read as OEM (cp437)",
            GuessOutcome::AsciiOnly};
  }
  const auto found = [&](CodePage page, const std::string& how) {
    return CodePageChoice{page, ChoiceSource::Guess,
                          guessed + " (" + Count(census.highBytes, "byte") + " above 7Fh): " + how,
                          GuessOutcome::Found};
  };
  if (census.valid) {
    return found(CodePage::Utf8(),
                 "valid UTF-8 with " + Count(census.sequences, "multi-byte sequence"));
  }
  const std::string detected =
      census.distinctHighBytes >= FewestDistinct ? DetectCharset(sample) : std::string();
  std::optional<CodePage> page = FromDetected(detected);
  if (page && page->Number() == 65001) page.reset();  // not valid UTF-8, as found above
  if (census.highBytes < FewBytes * 4 &&
      (!page || (SingleByte(*page) && census.highBytes < FewBytes))) {
    if (const auto few = FewWordsInDoubleBytes(sample)) {
      return found(*few, "a few words the detector reads as " + std::string(few->Name()));
    }
  }
  std::vector<int> candidates;
  std::string how;
  if (page && SingleByte(*page)) {
    candidates = CandidatesFor(*page);
    how = "the detector reads it as " + detected;
    if (candidates.size() > 2) how += ", a Latin page";
  } else if (page) {
    return found(*page,
                 "the detector reads it as " + detected + " (" + std::string(page->Name()) + ")");
  } else if (const auto oem = ThroughOemTwin(sample)) {
    return found(*oem, "the detector reads its letters as " + std::string(oem->Name()));
  } else {
    // The Western rules alone: letters that read as letters in an OEM or ANSI page.
    candidates.assign(WesternPages.begin(), WesternPages.end());
    how = detected.empty() ? "the detector could not tell"
                           : "the detector reads it as " + detected + ", which this program lacks";
  }
  const auto [best, score] = BestRead(candidates, sample);
  if (score <= 0 && !page) {
    return {Page(437), ChoiceSource::Guess,
            guessed + ": " + how + ", nor do its letters read as OEM or ANSI; read as cp437",
            GuessOutcome::CouldNotTell};
  }
  how += candidates.size() > 1 ? "; its letters read best in " : ", read as ";
  return found(best, how + std::string(best.Name()));
}

}  // namespace korvelin::codepage

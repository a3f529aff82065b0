// Decoding speed of table text to UTF-8, in MB/s of input, beside glibc's iconv on the same
// bytes. Prints figures; passes or fails nothing.
//   code_page_bench [MiB]   (default 64)
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codepage/code_page.h"

namespace {

using korvelin::codepage::CodePage;
using korvelin::codepage::DecodeAppend;
using korvelin::codepage::FindByName;

// Table-like text: words of ASCII letters, one character in `highEvery` taken from `high`.
std::string MakeText(std::size_t size, int highEvery, const std::vector<std::string>& high) {
  // The seed is fixed, so every run of the program measures the same bytes.
  std::mt19937 random(7);
  std::string text;
  text.reserve(size);
  for (;;) {
    const auto r = random();
    // One random number picks both the kind of unit and the unit itself. With highEvery 20, r = 40
    // takes high[40 / 7 % 3] = high[2] from a list of three, while r = 15 gives 'a' + 1 = 'b'. At
    // 1 every unit comes from high, which must not be empty then; at 0 the first test keeps the
    // modulo from dividing by zero.
    const std::string unit =
        highEvery > 0 && r % static_cast<unsigned>(highEvery) == 0
            ? high[r / 7 % high.size()]
            : std::string(1, r % 7 == 0 ? ' ' : static_cast<char>('a' + r / 11 % 26));
    // A unit may be two bytes long. One that no longer fits is left out and the gap filled with a
    // blank, so the text never ends in half a character.
    if (text.size() + unit.size() > size) break;
    text += unit;
  }
  text.resize(size, ' ');
  return text;
}

// Median MB/s of five runs of `run` over `bytes` of input.
double MegabytesPerSecond(std::size_t bytes, const std::function<void()>& run) {
  std::vector<double> rates;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rates.push_back(static_cast<double>(bytes) / 1e6 / took.count());
  }
  std::sort(rates.begin(), rates.end());
  return rates[2];
}

// Decodes the text in one call. The output is reserved once and only emptied between runs, so the
// runs need no new memory as long as no input byte yields more than three bytes of UTF-8.
double Whole(CodePage page, const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3 + 8);
  return MegabytesPerSecond(text.size(), [&] {
    out.clear();
    DecodeAppend(page, text, out);
  });
}

// As a table reader calls it: one field of `width` bytes at a time, into a record's line.
double ByField(CodePage page, const std::string& text, std::size_t width) {
  std::string line;
  return MegabytesPerSecond(text.size(), [&] {
    // A remainder shorter than width is not decoded: 64 MiB in fields of 30 leaves 4 bytes out.
    // The cuts ignore character boundaries, which suits a single-byte page such as cp437.
    for (std::size_t at = 0; at + width <= text.size(); at += width) {
      if (line.size() > 4096) line.clear();
      DecodeAppend(page, std::string_view(text).substr(at, width), line);
    }
  });
}

double Iconv(const char* from, const std::string& text) {
  iconv_t cd = iconv_open("UTF-8", from);
  // A rate of 0 means that iconv has no converter for the name.
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  std::string out(text.size() * 3 + 8, '\0');
  const double rate = MegabytesPerSecond(text.size(), [&] {
    // Puts the descriptor back to its initial state, since all five runs share it.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv moves these pointers and counts down the lengths, so each run sets them afresh.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
      std::fprintf(stderr, "iconv %s stopped %zu bytes before the end\n", from, inLeft);
    }
  });
  iconv_close(cd);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64) << 20;
  std::vector<std::string> allHigh;
  for (int b = 0x80; b < 0x100; ++b) allHigh.emplace_back(1, static_cast<char>(b));
  const CodePage cp437 = *FindByName("cp437");

  std::printf("%zu MiB of text, MB/s of input (median of 5)\n\n", size >> 20);
  std::printf("%-44s %10s %10s\n", "", "korvelin", "iconv");
  struct Case {
    const char* what;
    const char* page;
    const char* iconvName;
    std::string text;
  };
  // All seven texts are built and held before the first timing, 448 MiB at the default size.
  const Case cases[] = {
      {"cp437, ASCII words, 1 byte in 20 above 7Fh", "cp437", "CP437", MakeText(size, 20, allHigh)},
      {"cp437, every byte above 7Fh", "cp437", "CP437", MakeText(size, 1, allHigh)},
      {"cp437, ASCII only", "cp437", "CP437", MakeText(size, 0, allHigh)},
      {"windows-1252, 1 in 20 accented", "1252", "CP1252",
       MakeText(size, 20, {"\xe9", "\xe8", "\xe3"})},
      {"utf-8, 1 in 20 a two-byte sequence", "utf-8", "UTF-8",
       MakeText(size, 20, {"\xc3\xa9", "\xc3\xa3"})},
      {"utf-8, ASCII only", "utf-8", "UTF-8", MakeText(size, 0, allHigh)},
      {"gbk, ASCII words, 1 in 20 a pair", "gbk", "GBK",
       MakeText(size, 20, {"\xd6\xd0", "\xce\xc4"})},
  };
  for (const Case& c : cases) {
    const CodePage page = *FindByName(c.page);
    std::printf("%-44s %10.0f %10.0f\n", c.what, Whole(page, c.text), Iconv(c.iconvName, c.text));
  }
  const std::string mixed = MakeText(size, 20, allHigh);
  std::printf("\ncp437 by field (as a table reader calls it):\n");
  for (const std::size_t width : {10, 30, 100}) {
    std::printf("  %3zu-byte fields %27s %10.0f\n", width, "", ByField(cp437, mixed, width));
  }
  return 0;
}

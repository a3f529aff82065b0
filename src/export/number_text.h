#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvelin::exporter {

// Numbers as text, written straight into a line: the writers' per-record work. Each returns
// the end of the text it wrote.

inline constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// n bytes, at most 32, with fixed-size moves (two overlapping ones): texts and fields are
// short, and a call of memcpy with a length known only at run time costs more than the copy.
inline void CopyShort(char* d, const char* s, std::uint32_t n) {
  if (n >= 16) {
    std::memcpy(d, s, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(d, s, 2);
    std::memcpy(d + n - 2, s + n - 2, 2);
  } else if (n == 1) {
    *d = *s;
  }
}

// n bytes of any length: the short ones as CopyShort moves them, a long one by memcpy, which
// is tested for only among the longer, so a short copy costs no more.
inline void CopyText(char* d, const char* s, std::uint32_t n) {
  if (n >= 16) {
    if (n > 32) {
      std::memcpy(d, s, n);
    } else {
      CopyShort(d, s, n);
    }
  } else {
    CopyShort(d, s, n);
  }
}

// Two decimal digits of `value` (below 100).
inline void PutTwoDigits(char* out, unsigned value) { std::memcpy(out, DigitPairs + value * 2, 2); }

// Exactly eight decimal digits of `value` (below 10^8), leading zeros included. The value is
// scaled once to a binary fraction whose whole part is the first pair; each further pair is
// the whole part of the fraction times 100, so no division is left (exact for every value
// below 10^8).
inline void PutEightDigits(char* out, std::uint32_t value) {
  constexpr std::uint64_t Scale = (std::uint64_t{1} << 51) / 1'000'000 + 2;
  constexpr std::uint64_t Fraction = 0xffff'ffff;
  std::uint64_t t = ((value * Scale) >> 19) + 4;
  PutTwoDigits(out, static_cast<unsigned>(t >> 32));
  t = (t & Fraction) * 100;
  PutTwoDigits(out + 2, static_cast<unsigned>(t >> 32));
  t = (t & Fraction) * 100;
  PutTwoDigits(out + 4, static_cast<unsigned>(t >> 32));
  t = (t & Fraction) * 100;
  PutTwoDigits(out + 6, static_cast<unsigned>(t >> 32));
}

// 10^0 to 10^19.
inline constexpr std::uint64_t PowersOfTen[] = {1,
                                                10,
                                                100,
                                                1000,
                                                10000,
                                                100000,
                                                1000000,
                                                10000000,
                                                100000000,
                                                1000000000,
                                                10000000000,
                                                100000000000,
                                                1000000000000,
                                                10000000000000,
                                                100000000000000,
                                                1000000000000000,
                                                10000000000000000,
                                                100000000000000000,
                                                1000000000000000000,
                                                10000000000000000000u};

// The number of decimal digits of `value` (1 to 20).
inline int DigitCount(std::uint64_t value) {
  // 1233 / 4096 is just above log10(2): the estimate is the count or one short of it.
  // Zero has a digit; setting the lowest bit changes no other value's count.
  value |= 1;
  const int estimate = static_cast<int>(std::bit_width(value)) * 1233 >> 12;
  return estimate + (value >= PowersOfTen[estimate] ? 1 : 0);
}

// The digits of `value` right-aligned so that they end at `end`, leading zeros included, in
// groups of eight and a last one of four: DigitCount(value) rounded up to 8, 16 or 20 bytes
// before `end`.
inline void PutDigitGroupsBefore(char* end, std::uint64_t value) {
  constexpr std::uint32_t Group = 100'000'000;
  PutEightDigits(end - 8, static_cast<std::uint32_t>(value % Group));
  if (value < Group) return;
  value /= Group;
  PutEightDigits(end - 16, static_cast<std::uint32_t>(value % Group));
  if (value < Group) return;
  const auto top = static_cast<unsigned>(value / Group);  // below 10^4 for 64 bits
  PutTwoDigits(end - 20, top / 100);
  PutTwoDigits(end - 18, top % 100);
}

// The decimal digits of `value`, '-' first when negative (at most 20 bytes).
char* PutInteger(char* out, std::int64_t value);
// The same text written backwards so that it ends just before `end`: its start.
char* PutIntegerBefore(char* end, std::int64_t value);
// Exactly the text of std::to_chars(out, out + 32, value): the fewest digits that read back as
// `value`, fixed or scientific, whichever is shorter (at most 24 bytes; `out` must have room
// for 40, which the text's pieces are moved in fixed sizes within).
char* PutShortest(char* out, double value);
// The same text right-aligned in the 24 bytes at `out`, blanks before it.
void PutShortestRight(char* out, double value);
// The digits of `value` written backwards so that they end just before `end`: their start.
char* PutDigitsBefore(char* end, std::uint64_t value);
inline constexpr std::size_t ShortestWidthMost = 24;

// The magnitude of `value` as unsigned: the most negative value has no positive counterpart,
// so it is taken one short and the one added back, with no wrap-around.
inline std::uint64_t Magnitude(std::int64_t value) {
  return value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1
                   : static_cast<std::uint64_t>(value);
}

}  // namespace korvelin::exporter

/*
 * Compares the hand-written number formatting with the standard library's text for the same
 * values. Small helpers turn each routine's buffer output into a string, and the tests feed them
 * chosen edge values, pseudo-random doubles and long integer ranges. Some routines write forward
 * from a pointer and return a length, while those ending in Before write backward from an end
 * pointer, so the buffer must have room on the matching side.
 */
#include "export/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace korvelin::exporter {
namespace {

std::string Shortest(double value) {
  char text[40];
  // PutShortest returns a length and writes into a buffer that is never terminated here, so the
  // string is built from pointer and count.
  return {text, PutShortest(text, value)};
}

std::string Standard(double value) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// PutShortestRight's 24 bytes, and the standard library's text right-aligned in them.
std::string ShortestRight(double value) {
  char text[ShortestWidthMost];
  PutShortestRight(text, value);
  return {text, sizeof text};
}
std::string StandardRight(double value) {
  const std::string text = Standard(value);
  // The subtraction is unsigned and would wrap for a text longer than the field. The longest
  // shortest form has 24 characters, such as -2.2250738585072014e-308, and just fits.
  return std::string(ShortestWidthMost - text.size(), ' ') + text;
}

// The writers' text of a double must stay that of the standard library: every layout (fixed,
// scientific, the ties between them, exact large integers) against it.
TEST(NumberText, ShortestMatchesTheStandardLibrary) {
  // The fixed seed repeats the same bit sequence on every run, so a mismatch can be reproduced.
  std::mt19937_64 random(11);
  std::uniform_int_distribution<int> exponents(-30, 30);
  // Among these, 9007199254740993 is 2^53 + 1, which a double cannot hold and stores as ...992.
  // 5e-324 is the smallest subnormal and 2.2250738585072014e-308 the smallest normal value.
  const double edges[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          0.1,
                          0.0001,
                          0.00012,
                          1e-5,
                          1.5e-5,
                          123456.,
                          1e15,
                          1e16,
                          1e17,
                          1e21,
                          1e22,
                          9007199254740993.0,
                          5e-324,
                          1e308,
                          1.7976931348623157e308,
                          2.2250738585072014e-308,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::nan("")};
  for (double value : edges) {
    EXPECT_EQ(Shortest(value), Standard(value)) << Standard(value);
    EXPECT_EQ(ShortestRight(value), StandardRight(value)) << Standard(value);
  }
  int mismatches = 0;
  // Stops after about ten mismatches, so a broken routine does not flood the log.
  for (int i = 0; i < 400000 && mismatches < 10; ++i) {
    const std::uint64_t bits = random();
    // Raw bits reach every exponent, including NaN and infinity. The others are integers of up to
    // 43 bits scaled by a power of ten, sevenths whose digits do not end early, and amounts with
    // two decimals from -10000.00 to 9999.99.
    const double values[] = {
        std::bit_cast<double>(bits),
        static_cast<double>(static_cast<std::int64_t>(bits >> 20) - (std::int64_t{1} << 43)) /
            std::pow(10.0, exponents(random)),
        static_cast<double>(bits % 100000000) / 7.0,
        static_cast<double>(static_cast<std::int64_t>(bits % 2000000) - 1000000) / 100.0};
    for (double value : values) {
      // Comparing text rather than values lets NaN match itself and tells -0 from 0.
      if (Shortest(value) != Standard(value) || ShortestRight(value) != StandardRight(value)) {
        ++mismatches;
        ADD_FAILURE() << Shortest(value) << " and '" << ShortestRight(value) << "' for "
                      << Standard(value);
      }
    }
  }
}

TEST(NumberText, IntegersAsTheirDigits) {
  const std::int64_t values[] = {0,
                                 7,
                                 -7,
                                 10,
                                 99,
                                 100,
                                 -2147483648,
                                 2147483647,
                                 std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t value : values) {
    char text[24];
    EXPECT_EQ(std::string(text, PutInteger(text, value)), std::to_string(value));
    // The digits end right at the given pointer and the return value is where they begin, so the
    // length is the distance between the two.
    const char* first = PutIntegerBefore(text + sizeof text, value);
    EXPECT_EQ(std::string(first, static_cast<std::size_t>(text + sizeof text - first)),
              std::to_string(value));
  }
}

// The fixed eight digits, their groups and the digit count, against the standard library's digits:
// every value up to 10^6, then a stride through the rest of the eight digits' range and the powers
// of ten with their neighbours.
TEST(NumberText, EightDigitsAndDigitCounts) {
  std::vector<std::uint64_t> values;
  for (std::uint64_t v = 0; v < 1'000'000; ++v) values.push_back(v);
  for (std::uint64_t v = 1'000'000; v < 100'000'000; v += 997) values.push_back(v);
  values.push_back(99'999'999);
  // The last step makes power 10^19, which still fits in 64 unsigned bits and ends the loop. A
  // higher bound would let the next multiplication wrap.
  for (std::uint64_t power = 1; power <= 1'000'000'000'000'000'000u; power *= 10) {
    values.insert(values.end(), {power - 1, power, power + 1});
  }
  values.push_back(std::numeric_limits<std::uint64_t>::max());
  for (const std::uint64_t v : values) {
    const std::string text = std::to_string(v);
    ASSERT_EQ(DigitCount(v), static_cast<int>(text.size())) << v;
    // The eight-digit routine has no room for more, so larger values skip it. Shorter ones are
    // filled with zeros: 42 becomes 00000042.
    if (v < 100'000'000) {
      char eight[8];
      PutEightDigits(eight, static_cast<std::uint32_t>(v));
      ASSERT_EQ(std::string(eight, 8), std::string(8 - text.size(), '0') + text) << v;
    }
    char groups[20];
    PutDigitGroupsBefore(groups + sizeof groups, v);
    // Digits are laid in blocks of 8, 16 or 20, filled with zeros on the left: the nine digits of
    // 123456789 come out as 0000000123456789. Bytes before the block may be unset, so only the
    // block is compared.
    const std::size_t laid = text.size() <= 8 ? 8 : text.size() <= 16 ? 16 : 20;
    ASSERT_EQ(std::string(groups + sizeof groups - laid, laid),
              std::string(laid - text.size(), '0') + text)
        << v;
  }
}

}  // namespace
}  // namespace korvelin::exporter

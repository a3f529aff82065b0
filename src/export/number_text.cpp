#include "export/number_text.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cstring>

namespace korvelin::exporter {

namespace {

// The digits of `value` ending just before `end`; their start.
char* DigitsBefore(char* end, std::uint64_t value) {
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, DigitPairs + value % 100 * 2, 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, DigitPairs + value * 2, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

constexpr std::uint64_t SignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t ExponentBits = std::uint64_t{0x7ff} << 52;
// Below this every integer is a double exactly, so its shortest digits are its exact value.
constexpr std::uint64_t ExactIntegers = std::uint64_t{1} << 53;

}  // namespace

char* PutIntegerBefore(char* end, std::int64_t value) {
  // The magnitude as unsigned: the most negative value has no positive counterpart, so it is
  // taken one short and the one added back, with no wrap-around.
  const std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
  char* first = DigitsBefore(end, magnitude);
  if (value < 0) *--first = '-';
  return first;
}

char* PutInteger(char* out, std::int64_t value) {
  char text[24];
  const char* first = PutIntegerBefore(text + sizeof text, value);
  const auto size = static_cast<std::size_t>(text + sizeof text - first);
  std::memcpy(out, first, size);
  return out + size;
}

// The shortest digits come from the library's shortest-decimal search; laying them out is
// ours. Only the fixed layouts with no digit beyond the shortest ones are laid here (fractions
// and exact integers); the scientific layout and large integers, rare in tables, are left to
// the standard library, whose text this must match byte for byte.
char* PutShortest(char* out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits & ~SignBit) == 0 || (bits & ExponentBits) == ExponentBits) {
    return std::to_chars(out, out + 32, value).ptr;
  }
  const auto decimal = fmt::detail::dragonbox::to_decimal(value);
  const std::uint64_t significand = decimal.significand;
  const int exponent = decimal.exponent;
  if (exponent > 0 || (exponent == 0 && significand >= ExactIntegers)) {
    return std::to_chars(out, out + 32, value).ptr;
  }
  // At most 17 digits, with room after them so that they move in fixed sizes.
  char digits[40];
  char* const digitsEnd = digits + 20;
  const char* first = DigitsBefore(digitsEnd, significand);
  const int count = static_cast<int>(digitsEnd - first);
  const int whole = count + exponent;  // digits before the point
  const int fixed = exponent == 0 ? count : whole > 0 ? count + 1 : 2 - exponent;
  const int scientificExponent = whole - 1 < 0 ? 1 - whole : whole - 1;
  const int scientific = count + (count > 1 ? 1 : 0) + 2 + (scientificExponent >= 100 ? 3 : 2);
  if (fixed > scientific) return std::to_chars(out, out + 32, value).ptr;
  if ((bits & SignBit) != 0) *out++ = '-';
  if (whole > 0) {
    // Whole part, point, fraction: the fraction's move lays its digits over the surplus.
    std::memcpy(out, first, 17);
    out += whole;
    if (exponent == 0) return out;
    *out++ = '.';
    std::memcpy(out, first + whole, 17);
    return out - exponent;
  }
  // 0.000ddd: at most 3 zeros, or the scientific text would have been shorter.
  std::memcpy(out, "0.000", 5);
  out += 2 - whole;
  std::memcpy(out, first, 17);
  return out + count;
}

}  // namespace korvelin::exporter

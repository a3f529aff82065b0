#include "export/number_text.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace korvelin::exporter {

namespace {

constexpr std::uint64_t SignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t ExponentBits = std::uint64_t{0x7ff} << 52;
// Below this every integer is a double exactly, so its shortest digits are its exact value.
constexpr std::uint64_t ExactIntegers = std::uint64_t{1} << 53;

// The shortest digits of a double: significand and decimal exponent; false for zero, infinity
// and NaN, which have none.
struct Decimal {
  std::uint64_t significand;
  int exponent;
};

bool ShortestDecimal(double value, Decimal& decimal) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits & ~SignBit) == 0 || (bits & ExponentBits) == ExponentBits) return false;
  const auto d = fmt::detail::dragonbox::to_decimal(value);
  decimal = {d.significand, d.exponent};
  return true;
}

}  // namespace

char* PutDigitsBefore(char* end, std::uint64_t value) {
  while (value > std::numeric_limits<std::uint32_t>::max()) {
    end -= 2;
    PutTwoDigits(end, static_cast<unsigned>(value % 100));
    value /= 100;
  }
  // The rest in 32 bits, whose division by 100 is cheaper.
  auto rest = static_cast<std::uint32_t>(value);
  while (rest >= 100) {
    end -= 2;
    PutTwoDigits(end, rest % 100);
    rest /= 100;
  }
  if (rest >= 10) {
    end -= 2;
    PutTwoDigits(end, rest);
  } else {
    *--end = static_cast<char>('0' + rest);
  }
  return end;
}

char* PutIntegerBefore(char* end, std::int64_t value) {
  char* first = PutDigitsBefore(end, Magnitude(value));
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
  Decimal decimal{};
  if (!ShortestDecimal(value, decimal)) return std::to_chars(out, out + 32, value).ptr;
  const std::uint64_t significand = decimal.significand;
  const int exponent = decimal.exponent;
  if (exponent > 0 || (exponent == 0 && significand >= ExactIntegers)) {
    return std::to_chars(out, out + 32, value).ptr;
  }
  // At most 17 digits, ending at digitsEnd, with room after them so that they move in fixed
  // sizes.
  char digits[48];
  char* const digitsEnd = digits + 24;
  PutDigitGroupsBefore(digitsEnd, significand);
  const int count = DigitCount(significand);
  const char* first = digitsEnd - count;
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

void PutShortestRight(char* out, double value) {
  std::memset(out, ' ', ShortestWidthMost);
  Decimal decimal{};
  // A whole part and a fraction or an exact integer, the usual layouts, moved straight into
  // place: the fraction's digits, the point, the whole part's digits. PutShortest lays the
  // others.
  if (ShortestDecimal(value, decimal) && decimal.exponent <= 0 &&
      (decimal.exponent < 0 || decimal.significand < ExactIntegers)) {
    const int fraction = -decimal.exponent;
    const int count = DigitCount(decimal.significand);
    if (count > fraction) {
      char digits[24];
      char* const digitsEnd = digits + sizeof digits;
      PutDigitGroupsBefore(digitsEnd, decimal.significand);
      char* end = out + ShortestWidthMost;
      if (fraction > 0) {
        CopyShort(end - fraction, digitsEnd - fraction, static_cast<std::uint32_t>(fraction));
        end -= fraction + 1;
        *end = '.';
      }
      const int whole = count - fraction;
      CopyShort(end - whole, digitsEnd - count, static_cast<std::uint32_t>(whole));
      if (std::signbit(value)) end[-whole - 1] = '-';
      return;
    }
  }
  char text[ShortestWidthMost + 40];
  const char* end = PutShortest(text, value);
  const auto size = static_cast<std::size_t>(end - text);
  std::memcpy(out + ShortestWidthMost - size, text, size);
}

}  // namespace korvelin::exporter

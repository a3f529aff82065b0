/*
 * Runs typed text through trimming, number parsing, date and time checks and conversion to
 * sortable numbers, and compares the results with literals. Larger groups of inputs sit in tables
 * walked by one loop, so a new case is one more row. The decimal character or date layout goes in
 * with each call, so the tests share no state and can run in any order. TimeValid differs from the
 * other calls: it also rewrites the string it is given.
 */
#include "entry/typed_values.h"

#include <gtest/gtest.h>

#include <string>

#include "entry/text_ops.h"

namespace korvelin::entry {
namespace {

TEST(TextOps, TrimsBlanksAndRepeatsWithinTextLimits) {
  EXPECT_EQ(LTrim("  a b "), "a b ");
  EXPECT_EQ(RTrim("  a b "), "  a b");
  EXPECT_EQ(LTrim("   "), "");
  EXPECT_EQ(RTrim(""), "");
  EXPECT_EQ(Spaces(3), "   ");
  EXPECT_EQ(Spaces(-2), "");
  EXPECT_EQ(ReplicateChar('*', 0), "");
  EXPECT_EQ(ReplicateChar('*', 300).size(), 255u);
}

struct IntegerCase {
  const char* text;
  char decimalChar;
  std::int16_t expected;
};

TEST(ParseInteger, ReadsSignsSeparatorsAndClamps) {
  // The clamp to 16 bits works only for values that fit in 32 bits: 40000 gives 32767, but
  // 99999999999 gives 0. A blank after the first digit ends the number, while a minus sign there
  // makes the result 0.
  const IntegerCase cases[] = {
      {"1,234", '.', 1234},  {"40000", '.', 32767}, {"-40000", '.', -32768},
      {"  + 12", '.', 12},   {"12 34", '.', 12},    {"1-2", '.', 0},
      {"", '.', 0},          {"-", '.', 0},         {"12.7", '.', 12},
      {"1.234", ',', 1234},  {"12,7", ',', 12},     {"99999999999", '.', 0},
      {"  -5", '.', -5},     {"abc", '.', 0},       {"000000000042", '.', 42},
      {"-0000000000007", '.', -7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInteger(c.text, c.decimalChar), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(ParseWideInteger("40000", '.'), 40000);
  EXPECT_EQ(ParseWideInteger("-2147483648", '.'), -2147483647 - 1);
  // One above the largest 32-bit value gives 0, where ParseLong would clamp.
  EXPECT_EQ(ParseWideInteger("2147483648", '.'), 0);
}

struct RealCase {
  const char* text;
  char decimalChar;
  double expected;
};

TEST(ParseReal, ReadsDecimalTextOfEitherPunctuation) {
  // The punctuation that is not the decimal character is skipped, so 1.2.3 is 123 when the comma
  // is decimal. When the point is decimal, the second one makes the result 0.
  const RealCase cases[] = {
      {"-,5", ',', -0.5},     {"1.2.3", '.', 0.0},   {"1.2.3", ',', 123.0},
      {"  3.25", '.', 3.25},  {"- 5", '.', -5.0},    {".5", '.', 0.5},
      {"12.", '.', 12.0},     {"1,234.5", '.', 1234.5}, {"12 .5", '.', 12.0},
      {"1-2", '.', 1.0},      {"", '.', 0.0},        {"+7", '.', 7.0},
      {"   12,00", ',', 12.0}, {"-", '.', 0.0},      {"*****", '.', 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ParseReal(c.text, c.decimalChar), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseLong, ClampsThenDropsTheFraction) {
  EXPECT_EQ(ParseLong("99999999999", '.'), 2147483647);
  EXPECT_EQ(ParseLong("-99999999999", '.'), -2147483647 - 1);
  EXPECT_EQ(ParseLong("-12.9", '.'), -12);
  EXPECT_EQ(ParseLong("123456", '.'), 123456);
}

TEST(FormatReal, RightAlignsFixedPointAndNeverCuts) {
  EXPECT_EQ(FormatReal(3.14159, 8, 2, '.'), "    3.14");
  EXPECT_EQ(FormatReal(3.14159, 8, 2, ','), "    3,14");
  // -2.5 is exact in binary, so this is a true tie, and it goes to the even neighbour.
  EXPECT_EQ(FormatReal(-2.5, 6, 0, '.'), "    -2");  // rounds the binary value
  EXPECT_EQ(FormatReal(123.4, 4, 2, '.'), "123.40");
  // A value that rounds to zero loses its minus sign.
  EXPECT_EQ(FormatReal(-0.001, 6, 2, '.'), "  0.00");
  EXPECT_EQ(FormatReal(42, 6, 0, ','), "    42");
}

struct DateCase {
  const char* text;
  std::uint8_t dateFormat;
  bool valid;
};

TEST(DateValid, FollowsMonthLengthsLeapYearsAndCountryOrder) {
  // A wholly blank date is valid, but a partly filled one needs every part: 12/  /89 fails. One
  // digit and a blank are enough for a day, as in 12/3 /89.
  const DateCase cases[] = {
      {"02/29/88", 0, true},    {"02/29/89", 0, false},   {"04/31/89", 0, false},
      {"13/01/89", 0, false},   {"  /  /  ", 0, true},    {"02/29/2000", 0, true},
      {"02/29/1900", 0, false}, {"31/12/89", 2, true},    {"12/31/89", 2, false},
      {"12/  /89", 0, false},   {"12/3 /89", 0, true},    {"12/01/  ", 0, false},
      {"00/10/89", 0, false},   {"89.12.31", 1, true},    {"1989.02.30", 1, false},
      {"31.01.89", 4, true},    {"  /  /    ", 0, true},  {"06/31/89", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTextValid(c.text, c.dateFormat), c.valid)
        << c.text << " with DateFormat " << int(c.dateFormat);
  }
}

TEST(NormalizeDate, RewritesEveryLayoutAsMonthDayYear) {
  EXPECT_EQ(NormalizeDate("12/31/89", 0), "12/31/89");
  EXPECT_EQ(NormalizeDate("89.12.31", 1), "12/31/89");
  EXPECT_EQ(NormalizeDate("1989.12.31", 1), "12/31/1989");
  EXPECT_EQ(NormalizeDate("31-12-89", 3), "12/31/89");
  EXPECT_EQ(NormalizeDate("31.12.1989", 5), "12/31/1989");
}

TEST(TimeValid, ZeroFillsBlanksAndLimitsMinutesAndSeconds) {
  // Blanks turn into zeros where they stand, so a 1 followed by a blank becomes 10, not 01.
  std::string typed = "1 :3 ";
  EXPECT_TRUE(TimeValid(typed));
  EXPECT_EQ(typed, "10:30");
  std::string tooLate = "10:60";
  EXPECT_FALSE(TimeValid(tooLate));
  std::string longHours = "99:59:59";
  EXPECT_TRUE(TimeValid(longHours));
  std::string badSeconds = "10:00:61";
  EXPECT_FALSE(TimeValid(badSeconds));
  // With two parts the first must stay below 60, although 99 passes in the three-part form above.
  std::string badHours = "60:00";
  EXPECT_FALSE(TimeValid(badHours));
}

TEST(DateToNumber, OrdersDatesAsNumbersForEachLayout) {
  EXPECT_DOUBLE_EQ(DateToNumber("12/31/89", 8, 0), 891231);
  // The parts are weighted year * 10000 + month * 100 + day, here 890000 + 1200 + 31. A four-digit
  // year gives a larger number, so only dates of equal year length compare correctly.
  EXPECT_DOUBLE_EQ(DateToNumber("31/12/1989", 10, 2), 19891231);
  EXPECT_DOUBLE_EQ(DateToNumber("1989.12.31", 10, 1), 19891231);
  EXPECT_DOUBLE_EQ(DateToNumber("89.01.02", 8, 1), 890102);
  EXPECT_LT(DateToNumber("12/31/88", 8, 0), DateToNumber("01/01/89", 8, 0));
  EXPECT_DOUBLE_EQ(TimeToNumber("10:30:15"), 103015);
  EXPECT_DOUBLE_EQ(TimeToNumber("10:30"), 1030);
}

}  // namespace
}  // namespace korvelin::entry

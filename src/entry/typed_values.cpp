/*
 * Turns edit text into numbers, dates and times and formats reals back into text, without any
 * state of its own. The number parsers strip signs, blanks and thousands marks, cut the text where
 * it stops being a number and check the rest before converting; unreadable text gives 0. Date
 * functions first bring the parts into a fixed order, then test or compare them.
 */
#include "entry/typed_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "entry/text_ops.h"

namespace korvelin::entry {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks, one '+', leading blanks again.
std::string DropSign(std::string_view text) {
  // " + 5" becomes "5"; a minus sign is left for the caller.
  std::string s = LTrim(text);
  if (!s.empty() && s.front() == '+') s = LTrim(std::string_view(s).substr(1));
  return s;
}

// The decimal character decides which mark groups digits: with ',' as decimal, '.' is the
// thousands mark.
char ThousandsChar(char decimalChar) { return decimalChar == '.' ? ',' : '.'; }

void RemoveAll(std::string& s, char c) { s.erase(std::remove(s.begin(), s.end(), c), s.end()); }

void CutAtBlank(std::string& s) {
  const auto blank = s.find(' ');
  if (blank != std::string::npos) s.resize(blank);
}

// An optional minus sign and digits; anything else does not read as an integer.
bool ReadsAsInteger(std::string_view s) {
  const std::size_t start = (!s.empty() && s.front() == '-') ? 1 : 0;
  // Catches both empty text and a lone minus sign.
  if (start == s.size()) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(start), s.end(), IsDigit);
}

// An optional minus sign, digits and at most one point with digits on both sides.
bool ReadsAsDecimal(std::string_view s) {
  const std::size_t start = (!s.empty() && s.front() == '-') ? 1 : 0;
  const std::string_view body = s.substr(start);
  const auto point = body.find('.');
  // Without a point, substr takes the entire body. Both ".5" and "5." fail here, which is why
  // ParseReal repairs them beforehand.
  const std::string_view whole = body.substr(0, point);
  if (whole.empty() || !std::all_of(whole.begin(), whole.end(), IsDigit)) return false;
  if (point == std::string_view::npos) return true;
  const std::string_view fraction = body.substr(point + 1);
  return !fraction.empty() && std::all_of(fraction.begin(), fraction.end(), IsDigit);
}

// Takes count characters from a 1-based position and fills with blanks past the end, so the length
// is fixed: Part("12/3", 4, 2) gives "3 ".
std::string Part(std::string_view text, std::size_t from1, std::size_t count) {
  std::string part(count, ' ');
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = from1 - 1 + i;
    if (at < text.size()) part[i] = text[at];
  }
  return part;
}

}  // namespace

std::int32_t ParseWideInteger(std::string_view text, char decimalChar) {
  std::string s = DropSign(text);
  // Grouping goes before the cuts, or "1,234" would end at the comma and read as 1.
  RemoveAll(s, ThousandsChar(decimalChar));
  CutAtBlank(s);
  const auto bad = s.find_first_not_of("0123456789-");
  // Cuts at the first foreign character, so "12.5" reads as 12 with '.' as decimal. A minus sign
  // survives the cut, so "12-3" then fails as a whole and gives 0.
  if (bad != std::string::npos) s.resize(bad);
  if (s.empty() || !ReadsAsInteger(s)) return 0;
  // Leading zeros count for nothing; only a value beyond 32 bits fails to read.
  const bool negative = s.front() == '-';
  long long value = 0;
  for (std::size_t i = negative ? 1 : 0; i < s.size(); ++i) {
    value = value * 10 + (s[i] - '0');
    // The limit is 2147483648, one above the positive maximum, because the smallest negative value
    // needs it. Stopping here also keeps long digit strings from overflowing value.
    if (value > -static_cast<long long>(std::numeric_limits<std::int32_t>::min())) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(value);
}

// "40000" gives 32767, but "3000000000" gives 0, since the wide parser has already refused it.
std::int16_t ParseInteger(std::string_view text, char decimalChar) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(ParseWideInteger(text, decimalChar),
                                                            -32768, 32767));
}

double ParseReal(std::string_view text, char decimalChar) {
  std::string s = DropSign(text);
  if (!s.empty() && s.front() == '-') {
    // Allows blanks after the minus sign and supplies the missing zero: "- ,5" becomes "-0,5" when
    // ',' is the decimal character.
    s = LTrim(std::string_view(s).substr(1));
    if (!s.empty() && s.front() == decimalChar) s.insert(0, "0");
    s.insert(0, "-");
  }
  if (decimalChar == '.') {
    RemoveAll(s, ',');
  } else {
    // Thousands points must go before the decimal character turns into a point: "1.234,5" becomes
    // "1234,5" and then "1234.5".
    RemoveAll(s, '.');
    const auto first = s.find(decimalChar);
    if (first != std::string::npos) s[first] = '.';
  }
  if (!s.empty() && s.front() == '.') s.insert(0, "0");
  CutAtBlank(s);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // A minus sign counts only in front, so "12-3" is cut to "12" and reads as 12 here.
    if (!(IsDigit(c) || c == '-' || c == '.') || (c == '-' && i > 0)) {
      s.resize(i);
      break;
    }
  }
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A second point is still possible at this stage: "1.2.3" fails the test and gives 0.
  if (s.empty() || !ReadsAsDecimal(s)) return 0.0;
  return std::strtod(s.c_str(), nullptr);
}

std::int32_t ParseLong(std::string_view text, char decimalChar) {
  // Clamped before the cast, because casting a double outside the range is undefined. "3000000000"
  // gives 2147483647, and "-2.9" gives -2.
  const double value = std::clamp(ParseReal(text, decimalChar), -2147483648.0, 2147483647.0);
  return static_cast<std::int32_t>(std::trunc(value));
}

// Rounds to the given places and fills with blanks on the left: 3.14159 with width 8 and 2 places
// gives "    3.14". A text longer than width comes back whole. Infinity and NaN format as zero.
std::string FormatReal(double value, int width, int decimals, char decimalChar) {
  const int places = std::clamp(decimals, 0, 30);
  if (!std::isfinite(value)) value = 0.0;
  // Wide enough for any double in fixed notation (about 310 integer digits).
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", places, value);
  std::string text(buffer);
  // Tests the rounded text, not the value: -0.001 with 2 places prints as "-0.00" and loses its
  // sign.
  if (text.starts_with("-") && std::strtod(buffer, nullptr) == 0.0) text.erase(0, 1);  // no "-0"
  if (places > 0 && decimalChar != '.') std::replace(text.begin(), text.end(), '.', decimalChar);
  if (static_cast<int>(text.size()) < width) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  return text;
}

// Gives month/day/year order. Format 1 has the year first, so "2024.03.15" becomes "03/15/2024";
// formats other than 0 and 1 have the day first, so "15.03.24" becomes "03/15/24".
std::string NormalizeDate(std::string_view text, std::uint8_t dateFormat) {
  const bool fourDigitYear = text.size() >= 10;
  std::string month, day, year;
  if (dateFormat == 0) return std::string(text);
  if (dateFormat == 1) {
    month = fourDigitYear ? Part(text, 6, 2) : Part(text, 4, 2);
    day = fourDigitYear ? Part(text, 9, 2) : Part(text, 7, 2);
    year = fourDigitYear ? Part(text, 1, 4) : Part(text, 1, 2);
  } else {
    month = Part(text, 4, 2);
    day = Part(text, 1, 2);
    year = Part(text, 7, fourDigitYear ? 4 : 2);
  }
  return month + "/" + day + "/" + year;
}

bool DateTextValid(std::string_view text, std::uint8_t dateFormat) {
  const std::string date = NormalizeDate(text, dateFormat);
  // An untouched date is valid with either year length.
  if (date == "  /  /  " || date == "  /  /    ") return true;
  const std::string month = Part(date, 1, 2);
  const std::string day = Part(date, 4, 2);
  const std::string year = date.size() > 6 ? date.substr(6) : std::string();
  if (year.find_first_not_of(' ') == std::string::npos) return false;
  if (month == "  " || day == "  ") return false;
  // Two-character texts compare like numbers here; a leading blank sorts below '0', so " 3" is
  // refused.
  if (month < "01" || month > "12" || day < "01" || day > "31") return false;
  if (month == "02" && day > "29") return false;
  const bool shortMonth = month == "04" || month == "06" || month == "09" || month == "11";
  if (day > "30" && shortMonth) return false;
  // The year is taken as written: "00" is year 0, divisible by 400, so February 29 passes. With
  // four digits 2000 passes and 1900 does not.
  const std::int32_t yearNumber = ParseWideInteger(year, '.');
  const bool leap = (yearNumber % 4 == 0 && yearNumber % 100 != 0) || yearNumber % 400 == 0;
  return !(month == "02" && day > "28" && !leap);
}

bool TimeValid(std::string& text) {
  // Changes the caller's text: "1 :30" becomes "10:30".
  std::replace(text.begin(), text.end(), ' ', '0');
  if (text.size() == 5) return Part(text, 4, 2) <= "59" && Part(text, 1, 2) <= "59";
  if (text.size() == 8) return Part(text, 4, 2) <= "59" && Part(text, 7, 2) <= "59";
  return true;
}

// Puts year, month and day together: "03/15/2024" in format 0 gives 20240315, and with width 8
// "03/15/24" gives 240315. The width, not the text's length, decides where the year is read, so
// both bounds and entry must use the same one.
double DateToNumber(std::string_view text, std::uint8_t width, std::uint8_t dateFormat) {
  const bool wide = width == 10;
  std::string digits;
  if (dateFormat == 0) {
    digits = Part(text, 7, wide ? 4 : 2) + Part(text, 1, 2) + Part(text, 4, 2);
  } else if (dateFormat == 1) {
    digits = wide ? Part(text, 1, 4) + Part(text, 6, 2) + Part(text, 9, 2)
                  : Part(text, 1, 2) + Part(text, 4, 2) + Part(text, 7, 2);
  } else {
    digits = Part(text, 7, wide ? 4 : 2) + Part(text, 4, 2) + Part(text, 1, 2);
  }
  return ParseReal(digits, '.');
}

// "12:34:56" gives 123456 and "12:34" gives 1234, so only times of the same form can be compared.
double TimeToNumber(std::string_view text) {
  const std::string seconds = text.size() >= 8 ? Part(text, 7, 2) : std::string();
  return ParseReal(Part(text, 1, 2) + Part(text, 4, 2) + seconds, '.');
}

}  // namespace korvelin::entry

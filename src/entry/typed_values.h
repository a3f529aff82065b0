#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Number, date and time texts as data entry reads and writes them. These depend only on the
// country punctuation passed in, so the rules can be used and tested without a screen.
namespace korvelin::entry {

// Decimal text to numbers. Thousands separators (',' when the decimal character is '.',
// else '.') are allowed; a text that does not read as a number gives 0.
std::int32_t ParseWideInteger(std::string_view text, char decimalChar);  // 32-bit, unclamped
std::int16_t ParseInteger(std::string_view text, char decimalChar);      // clamped to 16 bits
double ParseReal(std::string_view text, char decimalChar);
std::int32_t ParseLong(std::string_view text, char decimalChar);

// Fixed-point text, right-aligned in width characters and never cut (callers decide what a
// longer text means); decimalChar replaces the point.
std::string FormatReal(double value, int width, int decimals, char decimalChar);

// Date text of 8 or 10 characters, in the layout DateFormat gives, rewritten as
// month/day/year.
std::string NormalizeDate(std::string_view text, std::uint8_t dateFormat);
// The date rules without the bell: the blank date is valid.
bool DateTextValid(std::string_view text, std::uint8_t dateFormat);
// Blanks become '0' in the text itself; then minutes and seconds (and, in a 5-character
// time, the first part) may not exceed 59.
bool TimeValid(std::string& text);
// Year, month and day digits joined, so dates compare as numbers.
double DateToNumber(std::string_view text, std::uint8_t width, std::uint8_t dateFormat);
// Hours, minutes and seconds digits joined (hhmmss).
double TimeToNumber(std::string_view text);

}  // namespace korvelin::entry

#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "dbf/field_decode.h"
#include "export/number_text.h"

// Dates and date-times as every text format but prn writes them (ISO 8601), straight into a
// line: the rule of a date and of a date-time, once.
namespace korvelin::exporter {

// Days in each month of a leap year; 29 February is checked apart.
inline constexpr std::uint8_t MonthDays[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A stored date YYYYMMDD of a day that exists, in the years 1 to 9999, as YYYY-MM-DD: false
// for anything else.
[[gnu::always_inline]] inline bool PutStoredDate(char* out, const std::uint8_t* p) {
  constexpr std::uint64_t Ones = 0x0101010101010101u;
  const std::uint64_t w = dbf::LittleEndian(p, 8);
  constexpr std::uint64_t Tens = 0xF0F0F0F0F0F0F0F0u;
  if ((w & Tens) != Ones * 0x30 || ((w + Ones * 6) & Tens) != Ones * 0x30) return false;
  if ((w & 0xFFFFFFFFu) == (Ones & 0xFFFFFFFFu) * '0') return false;  // year 0
  const unsigned month = (p[4] - '0') * 10u + (p[5] - '0');
  const unsigned day = (p[6] - '0') * 10u + (p[7] - '0');
  if (month < 1 || month > 12 || day < 1 || day > MonthDays[month]) return false;
  if (month == 2 && day == 29) {
    const unsigned year =
        (p[0] - '0') * 1000u + (p[1] - '0') * 100u + (p[2] - '0') * 10u + (p[3] - '0');
    if (year % 4 != 0 || (year % 100 == 0 && year % 400 != 0)) return false;
  }
  // YYYY-MM- in one move, then DD.
  const std::uint64_t head = (w & 0xFFFFFFFFu) | (std::uint64_t{'-'} << 32) |
                             ((w >> 32 & 0xFFFF) << 40) | (std::uint64_t{'-'} << 56);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &head, 8);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(head >> (8 * i));
  }
  std::memcpy(out + 8, p + 6, 2);
  return true;
}

// A date-time of the years 1 to 9999 as YYYY-MM-DDTHH:MM:SS, and .mmm when the milliseconds
// are not 0.
inline char* PutDateTime(char* p, const dbf::StoredTime& time) {
  const auto year = static_cast<unsigned>(time.date.year);
  PutTwoDigits(p, year / 100);
  PutTwoDigits(p + 2, year % 100);
  p[4] = '-';
  PutTwoDigits(p + 5, time.date.month);
  p[7] = '-';
  PutTwoDigits(p + 8, time.date.day);
  p[10] = 'T';
  const std::uint32_t seconds = time.millisecond / 1000;
  PutTwoDigits(p + 11, seconds / 3600);
  p[13] = ':';
  PutTwoDigits(p + 14, seconds / 60 % 60);
  p[16] = ':';
  PutTwoDigits(p + 17, seconds % 60);
  const std::uint32_t millisecond = time.millisecond % 1000;
  if (millisecond == 0) return p + 19;
  p[19] = '.';
  p[20] = static_cast<char>('0' + millisecond / 100);
  PutTwoDigits(p + 21, millisecond % 100);
  return p + 23;
}

}  // namespace korvelin::exporter

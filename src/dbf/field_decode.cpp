/*
 * Turns the stored bytes of one field into a FieldValue, choosing the steps by codec. DecodeField
 * cuts the field out of the record and settles null before looking at the bytes. Text forms are
 * handled there or by their own helpers, and fixed-width binary forms go to DecodeBinary, which
 * checks the width first. Bad content does not stop the decoding: the value is marked `invalid`
 * or, for a date or time that cannot be written, becomes Null with `outOfRange`.
 */
#include "dbf/field_decode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

namespace korvelin::dbf {

namespace {

// dBASE 7 timestamps count days from 0001-01-01 as day 1.
constexpr std::int64_t Timestamp7JulianOffset = 1'721'425;

// True for an empty span as well, so a date field of width 0 decodes as Empty.
bool AllOf(std::span<const std::uint8_t> bytes, std::uint8_t a, std::uint8_t b) {
  return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t c) { return c == a || c == b; });
}

bool Blank(std::span<const std::uint8_t> bytes) { return AllOf(bytes, ' ', ' '); }

std::string_view View(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// `month` must be 1 to 12, since it indexes the table; DecodeDate tests it before calling.
int DaysInMonth(std::int32_t year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// A date or date-time that no output can write as one.
void OutOfRange(FieldValue& v) {
  v.kind = ValueKind::Null;
  v.outOfRange = true;
}

void DecodeDate(std::span<const std::uint8_t> s, FieldValue& v) {
  if (AllOf(s, ' ', '0') || AllOf(s, ' ', 0)) {
    v.kind = ValueKind::Empty;
    return;
  }
  v.kind = ValueKind::Date;
  if (s.size() != 8 || !std::all_of(s.begin(), s.end(), IsDigit)) {
    v.invalid = true;
    return;
  }
  auto number = [&](int from, int count) {
    int n = 0;
    for (int i = from; i < from + count; ++i) n = n * 10 + (s[static_cast<std::size_t>(i)] - '0');
    return n;
  };
  const int year = number(0, 4);
  const int month = number(4, 2);
  const int day = number(6, 2);
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    v.invalid = true;
    return;
  }
  v.date = {year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
  // The text 00000101 is a well-formed date of year 0: it passes the checks above and becomes Null
  // with outOfRange set, not invalid.
  if (!InWrittenYears(v.date)) OutOfRange(v);
}

void DecodeLogical(std::span<const std::uint8_t> s, FieldValue& v) {
  v.kind = ValueKind::Logical;
  const std::uint8_t c = s.empty() ? ' ' : s[0];
  v.logical = StoredLogical(c);
  // A question mark or a blank is a proper unknown; another unrecognised byte, say X, is unknown
  // and invalid.
  v.invalid = v.logical == Logical::Unknown && c != '?' && c != ' ';
}

void DecodeMemoDigits(std::span<const std::uint8_t> s, FieldValue& v) {
  std::int64_t block = 0;
  bool digits = false;
  for (std::uint8_t c : s) {
    if (c == ' ' || c == 0) continue;
    // The limit is tested before the multiplication: block is then at most 2^40, so the next value
    // stays near 1.1e13, far inside 64 bits.
    if (!IsDigit(c) || block > (std::int64_t{1} << 40)) {
      v.kind = ValueKind::Memo;
      v.invalid = true;
      return;
    }
    digits = true;
    block = block * 10 + (c - '0');
  }
  v.kind = digits && block != 0 ? ValueKind::Memo : ValueKind::Empty;
  v.integer = block;
}

void SetDateTime(const StoredTime& time, FieldValue& v) {
  v.kind = ValueKind::DateTime;
  v.date = time.date;
  v.millisecond = time.millisecond;
}

// A fixed-width binary value whose field is not as wide as its type needs stays bytes.
bool Fits(std::span<const std::uint8_t> s, std::size_t width, FieldValue& v) {
  if (s.size() == width) return true;
  v.kind = ValueKind::Text;
  v.bytes = View(s);
  v.invalid = true;
  return false;
}

void DecodeBinary(Codec codec, std::span<const std::uint8_t> s, FieldValue& v) {
  const std::uint8_t* p = s.data();
  switch (codec) {
    case Codec::MemoLe32:
      if (!Fits(s, 4, v)) return;
      v.integer = static_cast<std::int64_t>(LittleEndian(p, 4));
      // Four blanks read as the number 538976288, so they are tested for apart from block 0.
      v.kind = v.integer == 0 || Blank(s) ? ValueKind::Empty : ValueKind::Memo;
      return;
    case Codec::IntLe:
    case Codec::IntBe7:
      if (!Fits(s, 4, v)) return;
      v.kind = ValueKind::Integer;
      v.integer = StoredInteger(codec, p);
      return;
    case Codec::DoubleLe:
      if (!Fits(s, 8, v)) return;
      v.kind = ValueKind::Double;
      v.real = StoredDouble(p);
      return;
    case Codec::DoubleBe7: {
      if (!Fits(s, 8, v)) return;
      const std::uint64_t bits = BigEndian(p, 8);
      // Inverted, all-zero bits would be a NaN, so treating them as empty costs no number.
      if (bits == 0) {
        v.kind = ValueKind::Empty;
        return;
      }
      constexpr std::uint64_t sign = std::uint64_t{1} << 63;
      v.kind = ValueKind::Double;
      // Positive values are stored with the sign bit set and negative ones with every bit
      // inverted: 1.0 is stored as BFF0000000000000 and loses its top bit, -1.0 as
      // 400FFFFFFFFFFFFF and is inverted back.
      v.real = std::bit_cast<double>((bits & sign) != 0 ? bits & ~sign : ~bits);
      return;
    }
    case Codec::Timestamp7: {
      if (!Fits(s, 8, v)) return;
      const double ms = std::bit_cast<double>(BigEndian(p, 8));
      if (ms == 0) {
        v.kind = ValueKind::Empty;
        return;
      }
      // Beyond 1e17 ms (over three million years) the count no longer fits the arithmetic.
      if (!std::isfinite(ms) || std::fabs(ms) > 1e17) return OutOfRange(v);
      // A count of 86400000 ms is one whole day, which gives Julian day 1721426, or 0001-01-01; a
      // smaller count falls before year 1 and is out of range.
      const StoredTime time =
          DateTimeOf(Timestamp7JulianOffset, static_cast<std::int64_t>(std::llround(ms)));
      if (!InWrittenYears(time.date)) return OutOfRange(v);
      SetDateTime(time, v);
      return;
    }
    case Codec::DateTime: {
      if (!Fits(s, 8, v)) return;
      StoredTime time;
      switch (StoredDateTime(p, time)) {
        case StoredKind::Empty:
          v.kind = ValueKind::Empty;
          return;
        case StoredKind::OutOfRange:
          return OutOfRange(v);
        case StoredKind::InRange:
          SetDateTime(time, v);
          return;
      }
      return;
    }
    case Codec::Currency:
      if (!Fits(s, 8, v)) return;
      v.kind = ValueKind::Currency;
      // Stays a whole number of ten-thousandths, so 12.34 arrives as 123400 with no rounding.
      v.integer = StoredInteger(codec, p);
      return;
    default:
      return;
  }
}

}  // namespace

FieldValue DecodeField(const FieldInfo& field, Codec codec, std::span<const std::uint8_t> record,
                       std::span<const std::uint8_t> nullFlags) {
  const std::span<const std::uint8_t> s = record.subspan(field.offset, field.width);
  FieldValue v;
  v.raw = View(s);
  v.binary = field.binary;
  // Null is settled first: the bytes of a null field are not decoded, though `raw` still shows
  // them.
  if (field.nullable && FlagBit(nullFlags, field.nullBit)) {
    v.kind = ValueKind::Null;
    return v;
  }
  switch (codec) {
    case Codec::Text:
      v.kind = ValueKind::Text;
      v.bytes = v.raw;
      return v;
    case Codec::Varchar: {
      v.kind = ValueKind::Text;
      v.bytes = v.raw;
      // With its varlength bit set, the last byte holds the length of a shorter value.
      if (FlagBit(nullFlags, field.varlengthBit) && !s.empty()) {
        // In a field 10 wide whose last byte is 4, the value is the first 4 bytes. The min caps a
        // larger length at the 9 bytes before the length byte.
        v.bytes = v.raw.substr(0, std::min<std::size_t>(s.back(), s.size() - 1));
      }
      return v;
    }
    case Codec::Number:
      v.kind = Blank(s) ? ValueKind::Empty : ValueKind::Number;
      v.bytes = v.raw;
      return v;
    case Codec::Date:
      // Set before decoding, so that a date found invalid still carries its text.
      v.bytes = v.raw;
      DecodeDate(s, v);
      return v;
    case Codec::Logical:
      DecodeLogical(s, v);
      return v;
    case Codec::MemoDigits:
      DecodeMemoDigits(s, v);
      return v;
    case Codec::NullFlags:
      v.kind = ValueKind::Text;
      v.bytes = v.raw;
      v.binary = true;
      return v;
    default:
      DecodeBinary(codec, s, v);
      return v;
  }
}

}  // namespace korvelin::dbf

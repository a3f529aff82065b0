#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "dbf/field_value.h"
#include "dbf/table_header.h"

namespace korvelin::dbf {

// Decodes one field of a record (the whole record, the deletion flag at 0; the field lies
// inside it, as ParseHeader makes sure). `nullFlags` holds the record's _NullFlags bytes, or
// nothing. A memo field comes back as Memo with the block number in `integer` and no bytes
// (the memo file fills them in), or Empty for block 0 or blanks.
FieldValue DecodeField(const FieldInfo& field, Codec codec, std::span<const std::uint8_t> record,
                       std::span<const std::uint8_t> nullFlags);

// Bit `bit` (from 0, the low bit of the first byte) of a record's _NullFlags bytes; false for
// -1 (no bit) and for a bit beyond them.
inline bool FlagBit(std::span<const std::uint8_t> flags, int bit) {
  if (bit < 0) return false;
  const auto byte = static_cast<std::size_t>(bit / 8);
  return byte < flags.size() && (flags[byte] >> (bit % 8) & 1) != 0;
}

// The _NullFlags bytes of a record, or nothing when the table has none.
inline std::span<const std::uint8_t> NullFlagsOf(const TableHeader& header,
                                                 std::span<const std::uint8_t> record) {
  if (header.nullFlagsField < 0) return {};
  const FieldInfo& f = header.fields[static_cast<std::size_t>(header.nullFlagsField)];
  return record.subspan(f.offset, f.width);
}

// The civil date of a Julian day number.
inline CivilDate FromJulianDay(std::int64_t julianDay) {
  // The days from 1 March of year 0 to 1 March of year 10000 (Neri and Schneider's
  // calendar of years that begin in March, in 32-bit steps) cover the usual dates; others,
  // and the January and February of year 0, by Richards' algorithm.
  constexpr std::int64_t March0 = 1'721'120;
  constexpr std::int64_t MarchDays = 3'652'425;
  if (julianDay >= March0 && julianDay < March0 + MarchDays) {
    const auto n1 = 4 * static_cast<std::uint32_t>(julianDay - March0) + 3;
    const std::uint32_t century = n1 / 146'097;
    const std::uint32_t n2 = n1 % 146'097 / 4 * 4 + 3;
    const std::uint64_t p2 = std::uint64_t{2'939'745} * n2;
    const auto yearOfCentury = static_cast<std::uint32_t>(p2 >> 32);
    const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p2) / 2'939'745 / 4;
    const std::uint32_t n3 = 2141 * dayOfYear + 197'913;
    const bool january = dayOfYear >= 306;  // or February: the next civil year
    const std::uint32_t month = (n3 >> 16) - (january ? 12 : 0);
    const std::uint32_t day = (n3 & 0xffff) / 2141 + 1;
    const std::uint32_t year = 100 * century + yearOfCentury + (january ? 1 : 0);
    return {static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
            static_cast<std::uint8_t>(day)};
  }
  const std::int64_t f = julianDay + 1401 + (((4 * julianDay + 274277) / 146097) * 3) / 4 - 38;
  const std::int64_t e = 4 * f + 3;
  const std::int64_t g = (e % 1461) / 4;
  const std::int64_t h = 5 * g + 2;
  const auto day = static_cast<std::uint8_t>((h % 153) / 5 + 1);
  const auto month = static_cast<std::uint8_t>((h / 153 + 2) % 12 + 1);
  const auto year = static_cast<std::int32_t>(e / 1461 - 4716 + (12 + 2 - month) / 12);
  return {year, month, day};
}

// The pieces of DecodeField for the fixed-width binary codecs, for callers that lay the fields
// of many records straight from their bytes. `p` points at a field exactly as wide as its
// codec needs (4 bytes for IntLe and IntBe7, 8 for the others); DecodeField makes a field of
// another width Text with `invalid` set.

inline std::uint64_t LittleEndian(const std::uint8_t* p, int count) {
  // On a little-endian host the usual widths are one load.
  if constexpr (std::endian::native == std::endian::little) {
    if (count == 4) {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    if (count == 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
  std::uint64_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline std::uint64_t BigEndian(const std::uint8_t* p, int count) {
  std::uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | p[i];
  return v;
}

// IntLe, IntBe7 and Currency (the value times 10,000).
inline std::int64_t StoredInteger(Codec codec, const std::uint8_t* p) {
  switch (codec) {
    case Codec::IntLe:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian(p, 4)));
    case Codec::IntBe7:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(BigEndian(p, 4)) ^ 0x80000000u);
    default:
      return static_cast<std::int64_t>(LittleEndian(p, 8));
  }
}

// DoubleLe.
inline double StoredDouble(const std::uint8_t* p) {
  return std::bit_cast<double>(LittleEndian(p, 8));
}

// A date-time of the civil date and the millisecond of its day.
struct StoredTime {
  CivilDate date;
  std::uint32_t millisecond = 0;
};

// A Julian day and a count of milliseconds from its start (any, even negative) as a date-time.
inline StoredTime DateTimeOf(std::int64_t julianDay, std::int64_t ms) {
  constexpr std::int64_t MillisecondsPerDay = 86'400'000;
  julianDay += ms / MillisecondsPerDay;
  ms %= MillisecondsPerDay;
  if (ms < 0) {
    ms += MillisecondsPerDay;
    --julianDay;
  }
  return {FromJulianDay(julianDay), static_cast<std::uint32_t>(ms)};
}

// A stored logical: T, t, Y and y are true, F, f, N and n false, anything else (? and blank)
// unknown.
inline Logical StoredLogical(std::uint8_t c) {
  static constexpr auto Logicals = [] {
    std::array<Logical, 256> table{};
    table.fill(Logical::Unknown);
    for (const char t : {'T', 't', 'Y', 'y'}) table[static_cast<std::uint8_t>(t)] = Logical::True;
    for (const char f : {'F', 'f', 'N', 'n'}) table[static_cast<std::uint8_t>(f)] = Logical::False;
    return table;
  }();
  return Logicals[c];
}

// Whether a date's year is one every output can write: four digits, from year 1.
inline bool InWrittenYears(const CivilDate& date) { return date.year >= 1 && date.year <= 9999; }

// What a stored date-time holds: nothing, a date-time, or one outside the years written.
enum class StoredKind : std::uint8_t { Empty, InRange, OutOfRange };

// DateTime: Empty for day 0 or blanks.
inline StoredKind StoredDateTime(const std::uint8_t* p, StoredTime& time) {
  const auto day = static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian(p, 4)));
  const auto ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian(p + 4, 4)));
  constexpr std::uint64_t Blanks = 0x2020202020202020u;
  if (day == 0 || LittleEndian(p, 8) == Blanks) return StoredKind::Empty;
  // Date-times are kept to the second; stored times are often 1 ms short of one.
  constexpr std::int32_t LastRoundedDown = 86'399'499;  // later ones round to the next day
  if (ms >= 0 && ms <= LastRoundedDown) {
    time = {FromJulianDay(day), static_cast<std::uint32_t>((ms + 500) / 1000 * 1000)};
  } else {
    time = DateTimeOf(day, (std::int64_t{ms} + 500) / 1000 * 1000);
  }
  return InWrittenYears(time.date) ? StoredKind::InRange : StoredKind::OutOfRange;
}

}  // namespace korvelin::dbf

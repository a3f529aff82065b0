#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvelin::dbf {

// One field of a table as every flavour describes it, after the header is parsed.
struct FieldInfo {
  std::string name;          // up to the first NUL of the stored name
  char type = 'C';           // the type letter as stored (C N F D L M B G P W I + O @ T Y V Q 0)
  std::uint32_t offset = 0;  // in the record, the deletion flag being byte 0
  std::uint32_t width = 0;   // long character fields already widened
  std::uint8_t decimals = 0;
  bool nullable = false;      // VFP flag 02h, and only when the table has a _NullFlags field
  bool binary = false;        // VFP flag 04h on a type other than C, V, M, or binary by nature
  bool untranslated = false;  // VFP flag 04h on C, V or M: text as typed, decoded all the same
  bool autoincrement = false;
  bool system = false;    // _NullFlags: never shown
  int nullBit = -1;       // its bit in _NullFlags, or -1
  int varlengthBit = -1;  // V and Q: the bit that says the last byte holds the length
};

enum class ValueKind : std::uint8_t {
  Null,      // the field's null bit is set
  Empty,     // stored blank: blank number, date, logical or date-time, memo pointer 0
  Text,      // C, V (and binary C, V, Q when FieldInfo::binary): `bytes`, untrimmed, as stored
  Number,    // N and F: `bytes` as stored (right-justified text, may be "*****" or "1.2e+010")
  Integer,   // I and +: `integer`
  Double,    // B (VFP), O: `real`
  Currency,  // Y: `integer` holds the value times 10,000, exactly
  Date,      // D: `date`; an impossible date stays Text-like in `bytes` with `invalid` set
             // (a date or date-time outside the years 1 to 9999 is Null with `outOfRange` set)
  DateTime,  // T and @: `date` and `millisecond` of the day
  Logical,   // L: `logical`
  Memo,      // M, G, P, W and dBASE IV/7 B: `bytes` hold the memo's content, `binary` says which
};

enum class Logical : std::uint8_t { False, True, Unknown };

struct CivilDate {
  std::int32_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// A decoded field. `raw` always holds the field's bytes in the record; `bytes` views either
// those bytes or the memo's content, valid until the next record is read.
struct FieldValue {
  ValueKind kind = ValueKind::Empty;
  std::string_view raw;
  std::string_view bytes;
  std::int64_t integer = 0;
  double real = 0;
  CivilDate date;
  std::uint32_t millisecond = 0;
  Logical logical = Logical::Unknown;
  bool binary = false;   // bytes are not text in the table's code page
  bool invalid = false;  // stored bytes that do not decode (a date of 20231341): kept in `bytes`
  // A date or date-time outside the years 1 to 9999, which no output can write as one: Null.
  bool outOfRange = false;
};

}  // namespace korvelin::dbf

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dbf/field_value.h"
#include "dbf/flavour.h"
#include "errors/error_codes.h"

namespace korvelin::dbf {

// How a field's stored bytes turn into a FieldValue; fixed per field when the header is read.
enum class Codec : std::uint8_t {
  Text,        // C, binary C
  Number,      // N, F
  Date,        // D: YYYYMMDD
  Logical,     // L
  MemoDigits,  // M G P, dBASE IV/7 B: a block number in ASCII digits
  MemoLe32,    // VFP M G P W: a block number as u32 LE
  IntLe,       // VFP I
  IntBe7,      // dBASE 7 I and +: big-endian, sign bit inverted
  DoubleLe,    // VFP B
  DoubleBe7,   // dBASE 7 O
  Timestamp7,  // dBASE 7 @
  DateTime,    // T: Julian day and milliseconds, u32 LE each
  Currency,    // Y: int64 LE, value x 10,000
  Varchar,     // V, Q
  NullFlags,   // _NullFlags
};

// The numbers of the table engine's refusals, and those this reader adds, as every subsystem
// numbers them.
inline constexpr int NotATable = errors::code::NotATable;
inline constexpr int InvalidFieldType = errors::code::InvalidFieldType;
inline constexpr int TableCutShort = errors::code::UnexpectedEndOfFile;
inline constexpr int MemoError = errors::code::MemoFileDamaged;
inline constexpr int EncryptedTable = errors::code::EncryptedTable;

// The host call a failure came from, so the caller can number it as the table engine does.
enum class HostCall : std::uint8_t { None, Open, Read, Stat };

// Why a table cannot be read: a table-engine number (210, 211, 213) with its context as the
// table engine words it, or a failed host call with its errno. `flavour` names the flavour and
// says what to do where that helps.
struct TableError {
  int number = 0;  // 0 for a failed host call
  HostCall call = HostCall::None;
  int hostError = 0;
  std::string context;
  std::string flavour;
  bool allTypesReads = false;  // refused by the interactive program's rules only
};

// Which tables and fields are admitted: the interactive program's (versions 02h, 03h, 83h,
// fields C D L M N, at most 128 fields, a 0Dh terminator inside a header of at most 4129
// bytes), or every flavour.
struct HeaderRules {
  bool allTypes = false;
};

struct TableHeader {
  std::uint8_t version = 0;
  Flavour flavour;
  std::uint8_t year = 0;  // as stored: years since 1900, or 0-99 in dBASE II
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::string lastUpdate;  // MM/DD/YY, as the interactive program shows it
  std::uint32_t recordCount = 0;
  std::uint32_t headerLength = 0;
  std::uint32_t recordLength = 0;
  bool incompleteTransaction = false;  // byte 14
  bool encrypted = false;              // byte 15
  std::uint8_t tableFlags = 0;         // byte 28 (VFP: 01h index, 02h memo, 04h database)
  std::uint8_t languageDriver = 0;     // byte 29
  std::string driverName;              // dBASE 7: the language driver's name at 32
  std::string backlink;           // Visual FoxPro: the database container it belongs to, or empty
  std::vector<FieldInfo> fields;  // every field, _NullFlags included (system = true)
  std::vector<Codec> codecs;      // one per field
  int nullFlagsField = -1;        // its index in fields, or -1

  bool HasMemoFields() const;
};

// Everything the interactive program reads of a header is at most this long.
constexpr std::size_t DialogueHeaderLimit = 32 + 128 * 32 + 1;

// Reads the header from the first bytes of a file (at least min(file size, 65535) of them, or
// all there are) and checks it as the table engine does, in its order: an unknown layout or
// a file shorter than the header (210), a record length of 0 (210), an invalid field type
// (211), a descriptor list without terminator inside the header or too many fields (210),
// fields wider than the record (210). Never reads outside `bytes`.
std::variant<TableHeader, TableError> ParseHeader(std::span<const std::uint8_t> bytes,
                                                  std::string_view fileName, HeaderRules rules);

// The type letter in words: "Character", "Integer", "Currency", ...
std::string_view TypeWords(char type, Layout layout);

// How a field of `type` and `width` is stored in tables of `layout`.
Codec CodecOf(char type, std::uint32_t width, Layout layout);

}  // namespace korvelin::dbf

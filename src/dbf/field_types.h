#pragma once

#include <cstdint>
#include <string_view>

#include "dbf/field_value.h"
#include "dbf/flavour.h"
#include "dbf/table_header.h"

namespace korvelin::dbf {

// The column type a field takes in an SQL table.
enum class SqlType : std::uint8_t {
  Integer,
  Real,
  Text,
  Blob,
  ByDecimals,  // N, F: INTEGER without decimals, else REAL
  ByBinary,    // C, V, M: TEXT, or BLOB when the field is marked binary
};

// The column type a field takes in PostgreSQL.
enum class PgType : std::uint8_t {
  Varchar,    // varchar(width)
  ByDigits,   // N, F: bigint without decimals up to 18 digits, else numeric (unconstrained)
  Integer,    // integer
  Currency,   // numeric(19,4)
  Double,     // double precision
  Date,       // date
  Timestamp,  // timestamp
  Boolean,    // boolean
  ByBinary,   // M: text, or bytea when the field is marked binary
  Bytea,      // bytea
};

// The widths the fixed-width text gives the types the interactive program does not know.
inline constexpr std::uint32_t StoredWidth = 0xFFFFFFFF;  // the field's own width
inline constexpr std::uint32_t DateTextWidth = 10;        // MM/DD/YYYY
inline constexpr std::uint32_t IntegerTextWidth = 11;     // sign and ten digits of 32 bits
inline constexpr std::uint32_t CurrencyTextWidth = 20;
inline constexpr std::uint32_t DoubleTextWidth = 24;
inline constexpr std::uint32_t DateTimeTextWidth = 19;  // MM/DD/YYYY HH:MM:SS

// Everything a writer needs to know of a field type, in one place: how it is stored, the kind
// of value it decodes to, how wide its fixed-width text is (0: memos, their padding alone),
// its SQL column types (SQLite's, PostgreSQL's), and whether it holds text of the table's code
// page or bytes.
struct FieldType {
  std::string_view words;  // "Character", "Integer", ...
  Codec codec;
  ValueKind kind;  // of a value neither blank nor null
  std::uint32_t textWidth;
  SqlType sql;
  bool text;    // text of the table's code page (unless marked binary)
  bool binary;  // bytes, whatever the field's flags
  PgType pg;
};

// The type of a field of letter `type` and `width` in tables of `layout`: B is a double in
// Visual FoxPro (and wherever it is 8 bytes wide), a binary memo elsewhere; a memo is a
// 4-byte block number in Visual FoxPro, ten digits elsewhere; I and + are big-endian in
// dBASE 7. An unknown letter is _NullFlags'.
FieldType TypeOf(char type, std::uint32_t width, Layout layout);

}  // namespace korvelin::dbf

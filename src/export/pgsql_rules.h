#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/field_value.h"

// The rules of the pgsql format, one function each: the column type of a field, the text of
// a value in COPY's text format, and the quoting of names and literals in SQL.
namespace korvelin::exporter::pgsql {

// What a column holds, by the field's type.
enum class Column : std::uint8_t {
  Varchar,    // C, V: varchar(width)
  BigInt,     // N, F without decimals, up to 18 digits
  Numeric,    // other N and F: numeric, unconstrained
  Integer,    // I, +
  Currency,   // Y: numeric(19,4)
  Double,     // VFP B, O: double precision
  Date,       // D
  Timestamp,  // T, @
  Boolean,    // L
  Text,       // M
  Bytea,      // binary memos, G, P, Q, W
};

// By the field-type table (dbf/field_types.h), with the field's width, decimals and flags.
Column ColumnOf(const dbf::FieldInfo& field);

// The column's type as CREATE TABLE names it ("varchar(10)") and as the catalog shows it
// (format_type: "character varying(10)"), for the check of an existing table.
std::string TypeName(const dbf::FieldInfo& field);
std::string CatalogTypeName(const dbf::FieldInfo& field);

// The field as the table declares it, for the column's comment: "N(19,11)", "C(40)", "D".
std::string FieldComment(const dbf::FieldInfo& field);

// PostgreSQL's longest name, in bytes; longer ones are cut by the server without a word.
constexpr std::size_t MaxName = 63;

// `name` cut to at most MaxName bytes at a character's end (UTF-8).
std::string CutName(std::string_view name);

// `text` in COPY's text format, appended: backslash, tab, LF and CR escaped. NUL, which a
// PostgreSQL text cannot hold, is left out: the count of those left out.
std::size_t AppendCopyText(std::string_view text, std::string& out);
// Bytes as a bytea in COPY's text format: \\x and two hex digits a byte.
void AppendCopyBytea(std::string_view bytes, std::string& out);
// The text COPY reads as null.
constexpr std::string_view CopyNull = "\\N";

// A stored number as a bigint: false when it is not a whole number in 64 bits ("*****",
// "1.5", "1e999"). An exponent is worked out exactly ("1.2e+010": 12000000000).
bool AppendBigInt(std::string_view number, std::string& out);
// Whether the server's numeric takes `number` exactly as it stands: digits with an optional
// point, sign and exponent (not "*****", "NaN" or an exponent past 1000).
bool IsNumeric(std::string_view number);

// A date as the server reads it (ISO, "BC" for years before 1): false when outside the
// server's dates (4713 BC to 5874897).
bool AppendDate(const dbf::CivilDate& date, std::string& out);
// A date and the millisecond of its day as a timestamp: false outside the server's
// timestamps (4713 BC to 294276).
bool AppendTimestamp(const dbf::CivilDate& date, std::uint32_t millisecond, std::string& out);

// `text` as an SQL string literal: in single quotes, quotes doubled (standard strings).
std::string Literal(std::string_view text);
// `body` in dollar quotes whose tag the body does not hold: $k$...$k$, $k1$...$k1$, ...
std::string DollarQuoted(std::string_view body);

}  // namespace korvelin::exporter::pgsql

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/runtime/heap.h"
#include "table/dbf_table.h"

namespace korvelin::table {

// One field's typed value: text for C and D fields, a logical for L, a real for N fields with
// decimals, a 32-bit integer for N fields without decimals and for M (the memo block number).
using FieldValue = std::variant<std::string, bool, double, std::int32_t>;

// The unpacked current record of a work area.
struct FieldBuffer {
  bool deleted = false;
  std::vector<FieldValue> values;  // one per field, in field order
  platform::HeapBlock storage;     // the buffer's share of the heap, FieldBufferSize bytes
};

// How dates become text: the country's date format and whether years have four digits.
struct DateStyle {
  std::uint8_t dateFormat = 0;
  bool centuryOn = false;
};

// Bytes the field buffer of a table takes: the deletion flag, then per field C width + 1,
// D width + 3, L 1, N with decimals 6, N without and M 4.
std::uint32_t FieldBufferSize(std::span<const DbfField> fields);

// A stored YYYYMMDD date as text in the style (8 or 10 characters). Missing bytes count as
// blanks, so a blank or short date gives blanks between the separators.
std::string DateText(std::span<const std::uint8_t> stored, DateStyle style);

// Fills the buffer from the table's record buffer. Bytes outside the record count as blanks.
void UnpackRecord(const DbfTable& table, DateStyle style, FieldBuffer& buffer);
// Blank values: no deletion, C blanks, D the blank date text, L false, N and M zero.
void ClearFields(const DbfTable& table, DateStyle style, FieldBuffer& buffer);

}  // namespace korvelin::table

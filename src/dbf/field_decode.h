#pragma once

#include <cstdint>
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

// The _NullFlags bytes of a record, or nothing when the table has none.
inline std::span<const std::uint8_t> NullFlagsOf(const TableHeader& header,
                                                 std::span<const std::uint8_t> record) {
  if (header.nullFlagsField < 0) return {};
  const FieldInfo& f = header.fields[static_cast<std::size_t>(header.nullFlagsField)];
  return record.subspan(f.offset, f.width);
}

// The civil date of a Julian day number.
CivilDate FromJulianDay(std::int64_t julianDay);

}  // namespace korvelin::dbf

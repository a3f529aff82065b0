/*
 * Converts the record last read into typed values, one per field and in field order. UnpackRecord
 * finds each field's bytes through StoredBytes and converts them by type letter, while ClearFields
 * produces blanks of the same types without looking at the record. Unpacked and Blank must
 * therefore keep matching cases. Bytes missing from a short record end up as spaces, false or
 * zero.
 */
#include "table/field_buffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace korvelin::table {

namespace {

// The field's stored bytes, cut to what the record holds.
std::span<const std::uint8_t> StoredBytes(const DbfTable& table, const DbfField& field) {
  const std::span<const std::uint8_t> record = table.Record();
  // Without this test the unsigned subtraction below could wrap. A field at offset 11 with width 8
  // in a 15-byte record yields its first 4 bytes.
  if (field.fieldOffset >= record.size()) return {};
  const std::size_t available = record.size() - field.fieldOffset;
  return record.subspan(field.fieldOffset, std::min<std::size_t>(field.fieldWidth, available));
}

std::string_view Trimmed(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
  // from_chars does not accept a leading plus sign, so it is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return text;
}

// Text that does not convert as a whole gives 0. A numeric field holds digits, so the
// words "inf" and "nan" that the parser would take are not numbers either.
template <typename Number>
Number ParseNumber(std::span<const std::uint8_t> bytes) {
  const std::string_view text = Trimmed(bytes);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must consume the whole text: "12 3" stops after 12 and gives 0, as do an all-blank
  // field and a number too large for the type.
  if (error != std::errc() || end != text.data() + text.size()) return Number{};
  if constexpr (std::is_floating_point_v<Number>) {
    if (!std::isfinite(value)) return Number{};
  }
  return value;
}

bool IsTrue(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  const std::uint8_t c = bytes[0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

FieldValue Unpacked(const DbfTable& table, const DbfField& field, DateStyle style) {
  const std::span<const std::uint8_t> stored = StoredBytes(table, field);
  switch (field.typeLetter) {
    case 'C': {
      std::string text(reinterpret_cast<const char*>(stored.data()), stored.size());
      // Pads a field cut short by the record, so the text is fieldWidth characters long either
      // way.
      text.resize(field.fieldWidth, ' ');
      return text;
    }
    case 'D':
      return DateText(stored, style);
    case 'L':
      return IsTrue(stored);
    case 'N':
      // The declared decimals, not the stored text, choose between double and 32-bit integer;
      // Blank makes the same choice.
      if (field.fieldDecimals > 0) return ParseNumber<double>(stored);
      return ParseNumber<std::int32_t>(stored);
    default:  // M: the memo block number
      return ParseNumber<std::int32_t>(stored);
  }
}

FieldValue Blank(const DbfField& field, DateStyle style) {
  switch (field.typeLetter) {
    case 'C':
      return std::string(field.fieldWidth, ' ');
    case 'D':
      // No stored bytes means blanks around the separators, giving the same length as a filled
      // date in this style.
      return DateText({}, style);
    case 'L':
      return false;
    case 'N':
      if (field.fieldDecimals > 0) return 0.0;
      return std::int32_t{0};
    default:
      return std::int32_t{0};
  }
}

}  // namespace

// Adds up a size per field on top of a starting 1: a C field of width 10, an N field with decimals
// and an L field give 1 + 11 + 6 + 1 = 19.
std::uint32_t FieldBufferSize(std::span<const DbfField> fields) {
  std::uint32_t size = 1;
  for (const DbfField& f : fields) {
    switch (f.typeLetter) {
      case 'C': size += f.fieldWidth + 1u; break;
      case 'D': size += f.fieldWidth + 3u; break;
      case 'L': size += 1; break;
      case 'N': size += f.fieldDecimals > 0 ? 6u : 4u; break;
      default: size += 4; break;
    }
  }
  return size;
}

// Expects year, month and day as eight characters: 20240315 becomes 03/15/24 in the default format
// and 2024.03.15 in format 1 with the century on. Starting from eight spaces keeps the substr
// calls in range for short input; the characters are not checked to be digits.
std::string DateText(std::span<const std::uint8_t> stored, DateStyle style) {
  std::string date(8, ' ');
  for (std::size_t i = 0; i < date.size() && i < stored.size(); ++i) {
    date[i] = static_cast<char>(stored[i]);
  }
  const std::string year = style.centuryOn ? date.substr(0, 4) : date.substr(2, 2);
  const std::string month = date.substr(4, 2);
  const std::string day = date.substr(6, 2);
  switch (style.dateFormat) {
    case 1: return year + '.' + month + '.' + day;
    case 2: return day + '/' + month + '/' + year;
    case 3: return day + '-' + month + '-' + year;
    case 4:
    case 5:
    case 6: return day + '.' + month + '.' + year;
    default: return month + '/' + day + '/' + year;
  }
}

void UnpackRecord(const DbfTable& table, DateStyle style, FieldBuffer& buffer) {
  const std::span<const std::uint8_t> record = table.Record();
  buffer.deleted = !record.empty() && record[0] == '*';
  // Clearing first lets one buffer be reused for record after record without values piling up.
  buffer.values.clear();
  for (const DbfField& field : table.fields) buffer.values.push_back(Unpacked(table, field, style));
}

void ClearFields(const DbfTable& table, DateStyle style, FieldBuffer& buffer) {
  buffer.deleted = false;
  buffer.values.clear();
  for (const DbfField& field : table.fields) buffer.values.push_back(Blank(field, style));
}

}  // namespace korvelin::table

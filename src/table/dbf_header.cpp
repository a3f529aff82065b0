/*
 * Turns the leading bytes of a table file into a DbfHeader and decides whether the table is
 * accepted. ReadDbfHeader picks the layout from the version byte, decodes the fixed part and
 * passes exactly headerLength bytes to ReadDescriptors, which lets ScanDescriptors judge the list
 * before it builds a field. Faults are recorded in the result rather than thrown, and
 * HeaderRefusal maps them to one error code, so it has to be consulted before the fields are
 * relied on.
 */
#include "table/dbf_header.h"

#include <algorithm>

#include "errors/error_codes.h"

namespace korvelin::table {

namespace {

constexpr std::uint8_t Terminator = 0x0D;

std::uint8_t Byte(std::span<const std::uint8_t> bytes, std::size_t at) {
  return at < bytes.size() ? bytes[at] : 0;
}

// Works from the highest byte down, so the byte at `at` ends up least significant: 21h 02h gives
// 0221h, or 545. Bytes past the end read as 0.
std::uint32_t Little(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | Byte(bytes, at + static_cast<std::size_t>(i));
  }
  return value;
}

bool ValidType(char letter) {
  return letter == 'C' || letter == 'D' || letter == 'L' || letter == 'M' || letter == 'N';
}

std::string TwoColumns(std::uint8_t number) {
  std::string text = std::to_string(number);
  if (text.size() == 1) text.insert(0, 1, '0');
  return text.substr(0, 2);
}

DbfField Descriptor(std::span<const std::uint8_t> d, bool dbase2) {
  DbfField field;
  // The name stops at the first zero byte or after 10 bytes, so a full-length name needs no
  // terminator.
  const auto nameEnd = std::find(d.begin(), d.begin() + 10, std::uint8_t{0});
  field.fieldName.assign(d.begin(), nameEnd);
  field.typeLetter = static_cast<char>(d[11]);
  field.fieldWidth = dbase2 ? d[12] : d[16];
  field.fieldDecimals = dbase2 ? d[15] : d[17];
  return field;
}

// Walks the descriptors inside the header (`header` is its first headerLength bytes) until
// the terminator or the first fault; field offsets are the running sum of the widths.
void ReadDescriptors(std::span<const std::uint8_t> header, DbfHeader& h) {
  const DescriptorScan scan = ScanDescriptors(header, h.dbase2);
  const std::size_t size = h.dbase2 ? 16 : 32;
  std::size_t position = h.dbase2 ? 8 : 32;
  // Byte 0 of a record is its deletion mark, so fields start at 1: widths 10 and 8 give offsets 1
  // and 11.
  std::uint32_t offset = 1;
  // An invalid type adds one more descriptor, the bad one: with two valid fields before it, three
  // are decoded and the third goes to badField. The other faults come with a count of 0 and leave
  // fields empty.
  const std::size_t described = scan.count + (scan.fault == DescriptorFault::InvalidType);
  for (std::size_t i = 0; i < described; ++i, position += size) {
    DbfField field = Descriptor(header.subspan(position, size), h.dbase2);
    // Offsets stay below 1 + 128 * 255, so 16 bits always hold them.
    field.fieldOffset = static_cast<std::uint16_t>(offset);
    offset += field.fieldWidth;
    if (i == scan.count) {
      h.badField = std::move(field);
    } else {
      h.fields.push_back(std::move(field));
    }
  }
  h.fault = scan.fault;
}

}  // namespace

std::uint32_t DbfHeader::FieldsLength() const {
  std::uint32_t length = 1;
  for (const DbfField& f : fields) length += f.fieldWidth;
  return length;
}

std::string UpdateText(std::uint8_t month, std::uint8_t day, std::uint8_t year) {
  return TwoColumns(month) + '/' + TwoColumns(day) + '/' + TwoColumns(year);
}

DbfHeader ReadDbfHeader(std::span<const std::uint8_t> bytes) {
  bytes = bytes.first(std::min(bytes.size(), TableHeaderBufferSize));
  DbfHeader h;
  h.version = Byte(bytes, 0);
  h.dbase2 = h.version == 0x02;
  h.knownLayout = h.dbase2 || h.version == 0x03 || h.version == 0x83;
  if (!h.knownLayout) return h;
  for (std::size_t i = 0; i < h.header.size(); ++i) h.header[i] = Byte(bytes, i);
  if (h.dbase2) {
    h.lastUpdate = UpdateText(Byte(bytes, 3), Byte(bytes, 4), Byte(bytes, 5));
    h.recordCount = Little(bytes, 1, 2);
    h.headerLength = 521;
    h.recordLength = static_cast<std::uint16_t>(Little(bytes, 6, 2));
  } else {
    h.hasMemo = h.version == 0x83;
    h.lastUpdate = UpdateText(Byte(bytes, 2), Byte(bytes, 3), Byte(bytes, 1));
    h.recordCount = Little(bytes, 4, 4);
    h.headerLength = static_cast<std::uint16_t>(Little(bytes, 8, 2));
    h.recordLength = static_cast<std::uint16_t>(Little(bytes, 10, 2));
  }
  // A 03h header needs its 32 fixed bytes whatever length it claims.
  h.tooShort = bytes.size() < h.headerLength || bytes.size() < (h.dbase2 ? 8u : 32u);
  // Returning here keeps first() below within the bytes available.
  if (h.tooShort) return h;
  // Nothing past the header length is header: the bytes after it are records.
  ReadDescriptors(bytes.first(h.headerLength), h);
  return h;
}

DescriptorScan ScanDescriptors(std::span<const std::uint8_t> header, bool dbase2) {
  const std::size_t size = dbase2 ? 16 : 32;
  const std::size_t first = dbase2 ? 8 : 32;
  // The terminator first: without one inside the header there is no list to judge.
  std::size_t count = 0;
  // The bound is tested before the byte is read. In a 521-byte header the last position is 520,
  // which leaves room for 32 descriptors of 16 bytes.
  while (first + count * size < header.size() && header[first + count * size] != Terminator) {
    ++count;
  }
  if (first + count * size >= header.size()) return {DescriptorFault::NoTerminator, 0};
  if (count > MaxFields) return {DescriptorFault::TooManyFields, 0};
  for (std::size_t i = 0; i < count; ++i) {
    if (!ValidType(static_cast<char>(header[first + i * size + 11]))) {
      return {DescriptorFault::InvalidType, i};
    }
  }
  return {DescriptorFault::None, count};
}

std::uint16_t HeaderRefusal(const DbfHeader& h) {
  // An unknown layout or short header still has fault None, so these flags must be tested as well
  // as the fault.
  if (!h.knownLayout || h.tooShort || h.recordLength == 0) return errors::code::NotATable;
  if (h.fault == DescriptorFault::InvalidType) return errors::code::InvalidFieldType;
  // Equality is accepted: widths 10 and 8 need 19 bytes, so a record length of 19 passes and 18 is
  // refused.
  if (h.fault != DescriptorFault::None || h.FieldsLength() > h.recordLength) {
    return errors::code::NotATable;
  }
  return 0;
}

}  // namespace korvelin::table

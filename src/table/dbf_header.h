#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "table/dbf_table.h"

namespace korvelin::table {

// What is wrong with a descriptor list, if anything; the first fault found ends the list.
enum class DescriptorFault {
  None,
  InvalidType,    // a type letter other than C, D, L, M, N (badField holds the field)
  NoTerminator,   // no 0Dh among the bytes read
  TooManyFields,  // more than 128 descriptors before the 0Dh
};

// A table header as read from the start of the file, before any of it is trusted.
struct DbfHeader {
  std::uint8_t version = 0;
  bool knownLayout = false;  // version 02h, 03h or 83h
  bool dbase2 = false;       // version 02h: 8-byte header, 16-byte descriptors, 521-byte area
  bool hasMemo = false;
  std::string lastUpdate;
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
  std::array<std::uint8_t, 32> header{};
  std::vector<DbfField> fields;  // the fields before the fault, if any
  DescriptorFault fault = DescriptorFault::None;
  DbfField badField;
  // The file holds fewer bytes than the header needs (the header length, 521 for 02h).
  bool tooShort = false;

  // 1 + the sum of the widths: a record must hold at least this much.
  std::uint32_t FieldsLength() const;
};

// Reads a header from the bytes at the start of a file (at most TableHeaderBufferSize are
// looked at). Never reads outside `bytes`.
DbfHeader ReadDbfHeader(std::span<const std::uint8_t> bytes);

// Month, day and year of the last update as MM/DD/YY: two columns each, a leading blank as
// '0', a number of 100 or more cut to its first two digits.
std::string UpdateText(std::uint8_t month, std::uint8_t day, std::uint8_t year);

}  // namespace korvelin::table

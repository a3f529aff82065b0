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
  NoTerminator,   // no 0Dh at a descriptor position inside the header length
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
// looked at). Never reads outside `bytes`, nor past the header length.
DbfHeader ReadDbfHeader(std::span<const std::uint8_t> bytes);

// The descriptor list of a header, found by the header-length rule.
struct DescriptorScan {
  DescriptorFault fault = DescriptorFault::None;
  // The descriptors before the terminator; for InvalidType, the valid ones before the bad one.
  std::size_t count = 0;
};

// The header-length rule. `header` is exactly the header: its first header-length bytes
// (521 for version 02h). Descriptors are 16 bytes from offset 8 for 02h, else 32 bytes from
// offset 32; the terminator is the first descriptor position p (8, 24, 40, ... or 32, 64,
// 96, ...) with p < header length whose byte is 0Dh. In this order: no such position:
// NoTerminator; more than 128 descriptors before it: TooManyFields; a descriptor before it
// whose type letter (byte 11) is not C, D, L, M or N: InvalidType (the first such). So the
// descriptors and the terminator all lie inside the header length, and no byte after it is
// ever taken for a descriptor.
DescriptorScan ScanDescriptors(std::span<const std::uint8_t> header, bool dbase2);

// The error a table with this header is refused with, or 0: 210 for an unknown version, a
// file shorter than its header, a record length of 0, a descriptor list that breaks the
// header-length rule or fields wider than the record; 211 for an invalid type letter.
std::uint16_t HeaderRefusal(const DbfHeader& h);

// Month, day and year of the last update as MM/DD/YY: two columns each, a leading blank as
// '0', a number of 100 or more cut to its first two digits.
std::string UpdateText(std::uint8_t month, std::uint8_t day, std::uint8_t year);

}  // namespace korvelin::table

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/runtime/heap.h"

namespace korvelin::table {

// One field of an open table.
struct DbfField {
  std::string fieldName;      // up to 10 characters
  char typeLetter = ' ';      // C, D, L, M or N
  std::uint8_t fieldWidth = 0;
  std::uint8_t fieldDecimals = 0;
  std::uint16_t fieldOffset = 0;  // first byte in the record; 1 for the first field
};

// What one field record costs on the heap (the field array's share of the budget).
constexpr std::uint32_t FieldRecordBytes = 16;
constexpr std::size_t MaxFields = 128;
// A 03h header with 128 descriptors and its terminator: all OpenDbf ever reads of a header.
constexpr std::size_t TableHeaderBufferSize = 32 + MaxFields * 32 + 1;

// The state of one table: the caller sets fileName, OpenDbf fills the rest, CloseDbf empties it.
struct DbfTable {
  std::string fileName;
  platform::ByteFile tableFile;
  std::array<std::uint8_t, 32> header{};
  bool hasMemo = false;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
  std::uint8_t fieldCount = 0;
  std::vector<DbfField> fields;  // fieldCount entries; fieldsBlock holds their heap share
  platform::HeapBlock fieldsBlock;
  std::uint8_t openState = 0;  // 0 closed, 1 open
  std::string lastUpdate;      // MM/DD/YY
  platform::HeapBlock recordBuffer;  // recordLength bytes: the record last read
  // Read as unsigned: a damaged count with its top bit set must not make a table look empty.
  std::uint32_t recordCount = 0;
  std::int64_t recNo = 0;
  bool atEof = false;
  bool atBof = false;
  bool inUse = false;

  // Where the file stands after the last complete record read, so reading records in order
  // needs no repositioning; NoPosition when unknown.
  static constexpr std::uint64_t NoPosition = ~std::uint64_t{0};
  std::uint64_t filePosition = NoPosition;

  std::span<const std::uint8_t> Record() const {
    return {recordBuffer.data(), recordBuffer.size()};
  }
};

}  // namespace korvelin::table

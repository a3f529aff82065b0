// Opening, reading and closing one table: OpenDbf, GetDbfRecord, CloseDbf.
#include <algorithm>
#include <string>
#include <vector>

#include "table/dbf_header.h"
#include "table/table_engine.h"

namespace korvelin::table {

namespace {

constexpr std::size_t MaxFileName = 64;

// The record number as the message shows it: at most six characters.
std::string RecordNumberText(std::int64_t n) { return std::to_string(n).substr(0, 6); }

}  // namespace

void TableEngine::Raise(std::uint16_t number, std::string context) {
  errors_.Raise(static_cast<std::int16_t>(number), std::move(context));
}

// Releases what a failed open holds, so a caller that goes on (HaltOnError off) is left with
// a closed table and its heap given back.
void TableEngine::AbandonOpen(DbfTable& table) {
  if (table.tableFile.IsOpen()) {
    dos_.Close(table.tableFile);
    runtime_.TakeIoResult();
  }
  table.recordBuffer.Release();
  table.fieldsBlock.Release();
  table.fields.clear();
  table.openState = 0;
}

void TableEngine::NotATable(DbfTable& table) {
  dos_.Close(table.tableFile);
  runtime_.IoCheck();
  Raise(errors::code::NotATable,
        errors::Errors::RTrim(table.fileName) + " is not a dBASE database.");
  AbandonOpen(table);
}

bool TableEngine::AllocateRecordBuffer(DbfTable& table) {
  if (table.recordLength < runtime_.LargestFreeBlock()) {
    table.recordBuffer = runtime_.GetMem(table.recordLength);
    return true;
  }
  table.recordBuffer.Release();
  Raise(errors::code::InsufficientMemory, "Not enough memory to open " + table.fileName);
  AbandonOpen(table);
  return false;
}

void TableEngine::OpenDbf(DbfTable& table) {
  // Success leaves ErrorNumber 0, whatever an earlier operation left there.
  errors_.ErrorNumber = 0;
  // Host paths (the tests and fuzzers that open host files) name the file exactly; DOS names
  // without a point get the table extension.
  if (dos_.Paths == platform::PathMode::Dos && table.fileName.find('.') == std::string::npos) {
    table.fileName += ".DBF";
    if (table.fileName.size() > MaxFileName) table.fileName.resize(MaxFileName);
  }
  table.filePosition = DbfTable::NoPosition;
  dos_.Assign(table.tableFile, table.fileName);
  dos_.Reset(table.tableFile, 1);
  if (const std::uint16_t result = runtime_.TakeIoResult(); result != 0) {
    Raise(result, "Failure to open " + table.fileName + " [OpenDbf]");
    AbandonOpen(table);
    return;
  }
  std::vector<std::uint8_t> headerBuffer(TableHeaderBufferSize);
  std::uint32_t bytesRead = 0;
  dos_.BlockRead(table.tableFile, headerBuffer, static_cast<std::uint32_t>(headerBuffer.size()),
                 &bytesRead);
  if (const std::uint16_t result = runtime_.TakeIoResult(); result != 0) {
    Raise(result, "Error reading " + table.fileName);
    AbandonOpen(table);
    return;
  }
  headerBuffer.resize(std::min<std::size_t>(bytesRead, headerBuffer.size()));
  if (!ReadHeader(table, headerBuffer)) return;

  table.atBof = false;
  table.atEof = false;
  if (table.recordCount > 0) {
    table.recNo = 1;
  } else {
    table.recNo = 0;
    table.atBof = true;
    table.atEof = true;
  }
}

// Checks and takes the header in the order the errors are reported: not a table, no room for
// the record, a bad descriptor list, fields that do not fit the record, no room for the fields.
bool TableEngine::ReadHeader(DbfTable& table, std::span<const std::uint8_t> bytes) {
  DbfHeader h = ReadDbfHeader(bytes);
  // A record of no bytes has not even its deletion flag.
  if (!h.knownLayout || h.tooShort || h.recordLength == 0) {
    NotATable(table);
    return false;
  }
  table.hasMemo = h.hasMemo;
  table.lastUpdate = h.lastUpdate;
  table.recordCount = h.recordCount;
  table.headerLength = h.headerLength;
  table.recordLength = h.recordLength;
  if (!AllocateRecordBuffer(table)) return false;
  table.openState = 1;
  table.header = h.header;
  const std::uint16_t refusal = HeaderRefusal(h);
  table.fieldCount = static_cast<std::uint8_t>(h.fields.size() +
                                               (refusal == errors::code::InvalidFieldType ? 1 : 0));
  if (refusal == errors::code::InvalidFieldType) {
    Raise(refusal, "Field: " + h.badField.fieldName + " [" + h.badField.typeLetter + "] in " +
                       table.fileName + " is not a valid field type.");
    dos_.Close(table.tableFile);
    runtime_.IoCheck();
    AbandonOpen(table);
    return false;
  }
  // Descriptors outside the header length, or fields the record cannot hold.
  if (refusal != 0) {
    NotATable(table);
    return false;
  }
  const std::uint32_t fieldsBytes = table.fieldCount * FieldRecordBytes;
  if (fieldsBytes >= runtime_.LargestFreeBlock()) {
    Raise(errors::code::InsufficientMemory, "Not enough memory to open " + table.fileName);
    AbandonOpen(table);
    return false;
  }
  table.fieldsBlock = runtime_.GetMem(fieldsBytes);
  table.fields = std::move(h.fields);
  return true;
}

void TableEngine::GetDbfRecord(DbfTable& table, std::int64_t n) {
  if (n > table.recordCount || n < 1) {
    Raise(errors::code::RequestBeyondRange, "Invalid record number = " + RecordNumberText(n) +
                                                " (" + table.fileName + ")  [GetDbfRecord]");
    return;
  }
  table.atEof = false;
  table.atBof = false;
  // 64 bits: a large count times a large record length must not wrap around.
  const std::uint64_t position =
      static_cast<std::uint64_t>(n - 1) * table.recordLength + table.headerLength;
  // Records read in order follow each other: the file already stands at the next one.
  if (position != table.filePosition) {
    table.filePosition = DbfTable::NoPosition;
    dos_.Seek(table.tableFile, position);
  }
  errors_.ErrorContext.clear();
  std::uint16_t result = runtime_.TakeIoResult();
  if (result == 0) {
    if (table.recordBuffer.size() < table.recordLength) {
      result = platform::io::FileNotOpen;  // closed: there is no buffer to read into
    } else {
      std::uint32_t done = 0;
      dos_.BlockRead(table.tableFile, {table.recordBuffer.data(), table.recordLength},
                     table.recordLength, &done);
      result = runtime_.TakeIoResult();
      if (result == 0 && done < table.recordLength) result = errors::code::UnexpectedEndOfFile;
    }
    table.filePosition = result == 0 ? position + table.recordLength : DbfTable::NoPosition;
    table.recNo = n;
  } else {
    table.atEof = true;
  }
  errors_.ErrorNumber = static_cast<std::int16_t>(result);
  if (result != 0) Raise(result, "File:  " + table.fileName + "  [GetDbfRecord]");
}

void TableEngine::CloseDbf(DbfTable& table) {
  errors_.ErrorNumber = 0;
  dos_.Close(table.tableFile);
  const std::uint16_t result = runtime_.TakeIoResult();
  if (result != 0) {
    Raise(result, "File:  " + table.fileName + " [CloseDbf]");
    return;
  }
  table.openState = 0;
  table.filePosition = DbfTable::NoPosition;
  table.recordBuffer.Release();
  table.fieldsBlock.Release();
  table.fields.clear();
}

}  // namespace korvelin::table

#include "converter/record_export.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace korvelin::converter {

namespace {

// Enough blanks for the widest padding: a 10-character name on a field of width 0.
constexpr std::string_view Blanks = "                ";

std::string_view Bytes(const std::uint8_t* data, std::size_t count) {
  return {reinterpret_cast<const char*>(data), count};
}

}  // namespace

std::uint32_t FieldPadding(const table::DbfField& field) {
  const std::size_t name = field.fieldName.size();
  if (field.fieldWidth > name) return 1;
  return static_cast<std::uint32_t>(name - field.fieldWidth + 1);
}

RecordExport::RecordExport(platform::Dos& dos, platform::Runtime& runtime,
                           errors::Errors& errors, table::TableEngine& tables,
                           platform::Console* console)
    : dos_(dos), runtime_(runtime), errors_(errors), tables_(tables), console_(console) {}

// Takes the pending I/O result into StatusCode; true when it is 0.
bool RecordExport::Take() {
  StatusCode = runtime_.TakeIoResult();
  return StatusCode == 0;
}

void RecordExport::ExportRecords(table::DbfTable& sourceTable, platform::TextFile& outputFile) {
  StatusCode = 0;
  RecordsWritten = 0;
  if (console_ != nullptr) {
    console_->ClearWindow();
    console_->ConsoleOutLine();
    runtime_.IoCheck();
    console_->ConsoleOut("Working . . .");
    runtime_.IoCheck();
    console_->ConsoleOutLine();
    runtime_.IoCheck();
  }
  for (std::uint32_t n = 1; n <= sourceTable.recordCount && n != 0; ++n) {
    tables_.GetDbfRecord(sourceTable, n);
    if (errors_.ErrorNumber != 0) return;
    const std::uint8_t* record = sourceTable.recordBuffer.data();
    dos_.Write(outputFile, static_cast<char>(record[0]));
    if (!Take()) return;
    for (const table::DbfField& field : sourceTable.fields) {
      WriteField(record + field.fieldOffset, field, outputFile);
      if (StatusCode != 0) return;
    }
    dos_.Write(outputFile, std::string_view("\r\n"));
    if (!Take()) return;
    ++RecordsWritten;
    if (Progress && RecordsWritten % ProgressInterval == 0) Progress(RecordsWritten);
  }
  StatusCode = 0;
}

void RecordExport::WriteField(const std::uint8_t* data, const table::DbfField& field,
                              platform::TextFile& outputFile) {
  switch (field.typeLetter) {
    case 'C':
    case 'N':
    case 'L':
      dos_.Write(outputFile, Bytes(data, field.fieldWidth));
      break;
    case 'D': {
      // YYYYMMDD as MM/DD/YYYY; a field narrower than 8 counts blanks for the missing bytes.
      std::array<char, 8> stored;
      stored.fill(' ');
      for (std::size_t i = 0; i < stored.size() && i < field.fieldWidth; ++i) {
        stored[i] = static_cast<char>(data[i]);
      }
      const std::array<char, 10> text{stored[4], stored[5], '/', stored[6], stored[7], '/',
                                       stored[0], stored[1], stored[2],  stored[3]};
      dos_.Write(outputFile, std::string_view(text.data(), text.size()));
      break;
    }
    case 'M':
      if (console_ != nullptr) console_->ConsoleOut("Memo field");
      break;
    default:
      break;
  }
  if (!Take()) return;
  std::uint32_t padding = FieldPadding(field);
  while (padding > 0) {
    const std::uint32_t run = std::min<std::uint32_t>(padding, Blanks.size());
    dos_.Write(outputFile, Blanks.substr(0, run));
    padding -= run;
  }
  Take();
}

}  // namespace korvelin::converter

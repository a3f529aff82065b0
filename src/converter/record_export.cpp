#include "converter/record_export.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace korvelin::converter {

// YYYYMMDD as MM/DD/YYYY; a field narrower than 8 counts blanks for the missing bytes.
void PutDate(char* out, const std::uint8_t* data, std::uint8_t width) {
  char stored[8];
  std::memset(stored, ' ', sizeof stored);
  std::memcpy(stored, data, std::min<std::size_t>(width, sizeof stored));
  const char text[DateTextLength] = {stored[4], stored[5], '/',       stored[6], stored[7],
                                     '/',       stored[0], stored[1], stored[2], stored[3]};
  std::memcpy(out, text, sizeof text);
}

std::uint32_t FieldPadding(const table::DbfField& field) {
  const std::size_t name = field.fieldName.size();
  if (field.fieldWidth > name) return 1;
  return static_cast<std::uint32_t>(name - field.fieldWidth + 1);
}

RecordExport::RecordExport(platform::Dos& dos, platform::Runtime& runtime, errors::Errors& errors,
                           table::TableEngine& tables, platform::Console* console)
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
  // Each line is put together here and handed to the text file's buffer in one write: the
  // same bytes and the same I/O results as writing it piece by piece, since the buffer only
  // fails when it is flushed, without a call per field.
  PlanLine(sourceTable);
  const std::size_t lineLength = line_.size();
  for (std::uint32_t n = 1; n <= sourceTable.recordCount && n != 0; ++n) {
    tables_.GetDbfRecord(sourceTable, n);
    if (errors_.ErrorNumber != 0) return;
    const std::uint8_t* record = sourceTable.recordBuffer.data();
    char* line = line_.data();
    line[0] = static_cast<char>(record[0]);
    for (const Slot& slot : slots_) {
      PutText(line + slot.linePosition, record + slot.recordOffset, slot.type, slot.width);
    }
    dos_.Write(outputFile, std::string_view(line, lineLength));
    if (!Take()) return;
    ++RecordsWritten;
    if (Progress && RecordsWritten % ProgressInterval == 0) Progress(RecordsWritten);
    if (console_ != nullptr) console_->Attend();
  }
  StatusCode = 0;
}

void RecordExport::PlanLine(const table::DbfTable& table) {
  slots_.clear();
  line_.assign(1, ' ');
  for (const table::DbfField& field : table.fields) {
    const auto position = static_cast<std::uint32_t>(line_.size());
    const std::size_t text = TextLength(field.typeLetter, field.fieldWidth);
    slots_.push_back({position, field.fieldOffset, field.fieldWidth, field.typeLetter});
    line_.append(text + FieldPadding(field), ' ');
  }
  line_ += "\r\n";
}

std::size_t RecordExport::TextLength(char type, std::uint8_t width) {
  switch (type) {
    case 'C':
    case 'N':
    case 'L':
      return width;
    case 'D':
      return DateTextLength;
    default:
      return 0;  // a memo field, or a letter OpenDbf does not admit: its padding alone
  }
}

void RecordExport::PutText(char* out, const std::uint8_t* data, char type, std::uint8_t width) {
  switch (type) {
    case 'C':
    case 'N':
    case 'L':
      std::memcpy(out, data, width);
      break;
    case 'D':
      PutDate(out, data, width);
      break;
    case 'M':
      if (console_ != nullptr) console_->ConsoleOut("Memo field");
      break;
    default:
      break;
  }
}

void RecordExport::WriteField(const std::uint8_t* data, const table::DbfField& field,
                              platform::TextFile& outputFile) {
  std::string text(TextLength(field.typeLetter, field.fieldWidth) + FieldPadding(field), ' ');
  PutText(text.data(), data, field.typeLetter, field.fieldWidth);
  dos_.Write(outputFile, text);
  Take();
}

}  // namespace korvelin::converter

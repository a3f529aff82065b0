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
  const char text[DateTextLength] = {stored[4], stored[5], '/', stored[6], stored[7], '/',
                                     stored[0], stored[1], stored[2], stored[3]};
  std::memcpy(out, text, sizeof text);
}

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
      const std::uint8_t* data = record + slot.recordOffset;
      char* out = line + slot.linePosition;
      switch (slot.type) {
        case 'C':
        case 'N':
        case 'L':
          std::memcpy(out, data, slot.width);
          break;
        case 'D':
          PutDate(out, data, slot.width);
          break;
        case 'M':
          if (console_ != nullptr) console_->ConsoleOut("Memo field");
          break;
        default:
          break;
      }
    }
    dos_.Write(outputFile, std::string_view(line, lineLength));
    if (!Take()) return;
    ++RecordsWritten;
    if (Progress && RecordsWritten % ProgressInterval == 0) Progress(RecordsWritten);
  }
  StatusCode = 0;
}

void RecordExport::PlanLine(const table::DbfTable& table) {
  slots_.clear();
  line_.assign(1, ' ');
  for (const table::DbfField& field : table.fields) {
    const auto position = static_cast<std::uint32_t>(line_.size());
    std::size_t text = 0;
    switch (field.typeLetter) {
      case 'C':
      case 'N':
      case 'L':
        text = field.fieldWidth;
        break;
      case 'D':
        text = DateTextLength;
        break;
      default:
        break;  // a memo field, or a letter OpenDbf does not admit: its padding alone
    }
    slots_.push_back({position, field.fieldOffset, field.fieldWidth, field.typeLetter});
    line_.append(text + FieldPadding(field), ' ');
  }
  line_ += "\r\n";
}

char* RecordExport::PutField(char* out, const std::uint8_t* data, const table::DbfField& field) {
  switch (field.typeLetter) {
    case 'C':
    case 'N':
    case 'L':
      std::memcpy(out, data, field.fieldWidth);
      out += field.fieldWidth;
      break;
    case 'D':
      PutDate(out, data, field.fieldWidth);
      out += DateTextLength;
      break;
    case 'M':
      if (console_ != nullptr) console_->ConsoleOut("Memo field");
      break;
    default:
      break;
  }
  const std::uint32_t padding = FieldPadding(field);
  std::memset(out, ' ', padding);
  return out + padding;
}

void RecordExport::WriteField(const std::uint8_t* data, const table::DbfField& field,
                              platform::TextFile& outputFile) {
  std::string text(std::max<std::size_t>(field.fieldWidth, 10) + FieldPadding(field), ' ');
  char* end = PutField(text.data(), data, field);
  dos_.Write(outputFile, std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
  Take();
}

}  // namespace korvelin::converter

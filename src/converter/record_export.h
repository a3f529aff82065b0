#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "table/dbf_table.h"
#include "table/table_engine.h"

namespace korvelin::converter {

// Writes an open table as text, one line per record: the deletion flag, each field's text and
// its padding, CR LF. The interactive program gives it the console, for the "Working . . ."
// notice and the "Memo field" text; the batch command gives none and may watch the progress.
class RecordExport {
 public:
  RecordExport(platform::Dos& dos, platform::Runtime& runtime, errors::Errors& errors,
               table::TableEngine& tables, platform::Console* console);

  // 0 after the last line, or the I/O result of the write that failed.
  std::uint16_t StatusCode = 0;
  // Complete lines written by the last ExportRecords.
  std::uint32_t RecordsWritten = 0;
  // Called with RecordsWritten after every ProgressInterval lines.
  std::function<void(std::uint32_t)> Progress;
  std::uint32_t ProgressInterval = 1u << 14;

  // Records 1 to the record count of sourceTable, into outputFile (already created). A failed
  // record read raises through the error state; with HaltOnError off the export stops there.
  void ExportRecords(table::DbfTable& sourceTable, platform::TextFile& outputFile);
  // One field's text and padding; data is the field's first byte in the record buffer, and
  // the field lies inside the record (OpenDbf makes sure of it).
  void WriteField(const std::uint8_t* data, const table::DbfField& field,
                  platform::TextFile& outputFile);

 private:
  bool Take();
  // The room a field's text takes in the line, its padding apart: 0 for a memo field.
  static std::size_t TextLength(char type, std::uint8_t width);
  // Puts a field's text (without padding) at out, TextLength bytes; a memo field puts none
  // there and writes its "Memo field" notice to the console instead.
  void PutText(char* out, const std::uint8_t* data, char type, std::uint8_t width);
  // Where each field's text goes in the line. Widths and padding are fixed per table, so the
  // blanks of the padding are laid once and each record only fills in its field texts.
  struct Slot {
    std::uint32_t linePosition;
    std::uint16_t recordOffset;
    std::uint8_t width;
    char type;
  };
  void PlanLine(const table::DbfTable& table);
  std::vector<Slot> slots_;

  std::string line_;  // the line being written, kept for its capacity

  platform::Dos& dos_;
  platform::Runtime& runtime_;
  errors::Errors& errors_;
  table::TableEngine& tables_;
  platform::Console* console_;
};

// The padding after a field: one blank when the width exceeds the name's length, else the
// name's length - width + 1 blanks.
std::uint32_t FieldPadding(const table::DbfField& field);

// A date's text: MM/DD/YYYY.
constexpr std::size_t DateTextLength = 10;
void PutDate(char* out, const std::uint8_t* data, std::uint8_t width);

}  // namespace korvelin::converter

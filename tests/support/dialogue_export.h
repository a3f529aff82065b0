#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "converter/record_export.h"
#include "errors/errors.h"
#include "platform/dos/dos.h"
#include "support/headless_machine.h"
#include "table/table_engine.h"

namespace korvelin::testing {

// What the interactive program's table engine and export make of a table: the error number
// it ends with (0 for none) and the text written before it, if an output was created.
struct DialogueResult {
  int errorNumber = 0;
  bool opened = false;
  std::string text;
};

// Runs OpenDbf, ExportRecords and CloseDbf on a host path, writing to `output`.
inline DialogueResult DialogueExport(const std::string& table, const std::string& output) {
  HeadlessMachine m;
  platform::Dos dos{m.runtime, platform::DriveTable{}};
  errors::Errors errors{m.runtime, m.console};
  table::TableEngine tables{dos, m.runtime, errors};
  converter::RecordExport exporter{dos, m.runtime, errors, tables, nullptr};
  errors.HaltOnError = false;
  dos.Paths = platform::PathMode::Host;
  dos.FileMode = 0;
  DialogueResult result;
  table::DbfTable source;
  source.fileName = table;
  tables.OpenDbf(source);
  if (errors.ErrorNumber != 0) {
    result.errorNumber = errors.ErrorNumber;
    return result;
  }
  result.opened = true;
  platform::TextFile file;
  dos.Assign(file, output);
  dos.Rewrite(file);
  m.runtime.TakeIoResult();
  if (source.recordCount > 0) exporter.ExportRecords(source, file);
  result.errorNumber = errors.ErrorNumber != 0 ? errors.ErrorNumber : exporter.StatusCode;
  dos.Close(file);
  m.runtime.TakeIoResult();
  tables.CloseDbf(source);
  std::ifstream in(output, std::ios::binary);
  result.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

}  // namespace korvelin::testing

// The xlsx module's entry, which the program looks up by name.
#include <memory>
#include <string>

#include "export/module_entries.h"
#include "export/xlsx/xlsx_writer.h"

namespace {

std::unique_ptr<korvelin::exporter::RecordWriter> NewWriter(
    korvelin::host::HostIo& io, const std::string& path, const std::string& sheetName,
    const korvelin::exporter::WriterOptions& options) {
  // Passes no record limit, so the constructor's default for a sheet applies.
  return std::make_unique<korvelin::exporter::XlsxWriter>(io, path, sheetName, options);
}

}  // namespace

extern "C" {
// A const at namespace scope is internal to its file unless declared extern, so without this
// declaration the lookup would not find the symbol.
__attribute__((
    visibility("default"))) extern const korvelin::exporter::XlsxEntry korvelin_xlsx_entry;
const korvelin::exporter::XlsxEntry korvelin_xlsx_entry = {KORVELIN_VERSION, &NewWriter};
}

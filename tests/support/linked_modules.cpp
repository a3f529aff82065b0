// The test programs link the modules' code in: the loader hands out their entries without
// loading a file, so the tests run the batch command in-process over any HostIo.
#include "export/module_entries.h"
#include "modules/module_loader.h"

extern "C" {
extern const korvelin::exporter::XlsxEntry korvelin_xlsx_entry;
extern const korvelin::exporter::PgsqlEntry korvelin_pgsql_entry;
}

namespace {

const bool provided = [] {
  using namespace korvelin;
  modules::ProvideObject(exporter::XlsxModule, exporter::XlsxEntryName, &korvelin_xlsx_entry);
  modules::ProvideObject(exporter::PgsqlModule, exporter::PgsqlEntryName, &korvelin_pgsql_entry);
  return true;
}();

}  // namespace

/*
 * Creates the xlsx writer and the PostgreSQL connection through entries fetched from loadable
 * modules. Both functions look up the entry by module and symbol name, then call its function
 * pointer.
 */
#include "export/loaded_modules.h"

#include <cerrno>

#include "export/module_entries.h"
#include "export/output_file.h"
#include "modules/module_loader.h"

namespace korvelin::exporter {

namespace {

// The entry of module `name`; a module that fails to load fails like an output.
template <typename Entry>
const Entry& EntryOf(const char* name, const char* symbol) {
  try {
    // Only the lookup is inside the try: what the entry's function throws later reaches the caller
    // unchanged.
    return modules::EntryOf<Entry>(name, symbol);
  } catch (const modules::ModuleError& failure) {
    throw OutputError(failure.missing ? ENOENT : ELIBBAD, failure.what());
  }
}

}  // namespace

std::unique_ptr<RecordWriter> NewXlsxWriter(host::HostIo& io, const std::string& path,
                                            const std::string& sheetName,
                                            const WriterOptions& options) {
  return EntryOf<XlsxEntry>(XlsxModule, XlsxEntryName).newWriter(io, path, sheetName, options);
}

std::unique_ptr<PgsqlConnection> ConnectPgsql(const std::string& uri) {
  return EntryOf<PgsqlEntry>(PgsqlModule, PgsqlEntryName).connect(uri);
}

}  // namespace korvelin::exporter

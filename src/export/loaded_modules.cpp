#include "export/loaded_modules.h"

#include <cerrno>
#include <cstring>

#include "export/module_entries.h"
#include "export/output_file.h"
#include "modules/module_loader.h"

namespace korvelin::exporter {

namespace {

// The entry of module `name`, checked to be of this program's version.
template <typename Entry>
const Entry& EntryOf(const char* name, const char* symbol) {
  const Entry* entry = nullptr;
  try {
    entry = static_cast<const Entry*>(modules::ModuleObject(name, symbol));
  } catch (const modules::ModuleError& failure) {
    throw OutputError(failure.missing ? ENOENT : ELIBBAD, failure.what());
  }
  if (std::strcmp(entry->version, KORVELIN_VERSION) != 0) {
    throw OutputError(ELIBBAD, std::string("the ") + name + " module is of version " +
                                   entry->version + ", not " + KORVELIN_VERSION);
  }
  return *entry;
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

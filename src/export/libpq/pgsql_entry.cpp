// The pgsql module's entry, which the program looks up by name.
#include <memory>
#include <string>

#include "export/libpq/libpq_connection.h"
#include "export/module_entries.h"

namespace {

std::unique_ptr<korvelin::exporter::PgsqlConnection> Connect(const std::string& uri) {
  return std::make_unique<korvelin::exporter::LibpqConnection>(uri);
}

}  // namespace

extern "C" {
__attribute__((
    visibility("default"))) extern const korvelin::exporter::PgsqlEntry korvelin_pgsql_entry;
const korvelin::exporter::PgsqlEntry korvelin_pgsql_entry = {KORVELIN_VERSION, &Connect};
}

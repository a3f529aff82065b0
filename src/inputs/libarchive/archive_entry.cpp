// The archive module's entry, which the program looks up by name.
#include <memory>

#include "inputs/archive_stream.h"
#include "inputs/libarchive/libarchive_stream.h"

namespace {

std::unique_ptr<korvelin::inputs::ArchiveStream> NewStream() {
  return std::make_unique<korvelin::inputs::LibarchiveStream>();
}

}  // namespace

extern "C" {
__attribute__((
    visibility("default"))) extern const korvelin::inputs::ArchiveEntry korvelin_archive_entry;
const korvelin::inputs::ArchiveEntry korvelin_archive_entry = {KORVELIN_VERSION, &NewStream};
}

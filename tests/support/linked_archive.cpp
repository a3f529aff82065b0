// The test programs of inputs link the archive module's code in: the loader hands out its
// entry without loading a file.
#include "inputs/archive_stream.h"
#include "modules/module_loader.h"

extern "C" {
extern const korvelin::inputs::ArchiveEntry korvelin_archive_entry;
}

namespace {

const bool provided = [] {
  using namespace korvelin;
  modules::ProvideObject(inputs::ArchiveModule, inputs::ArchiveEntryName, &korvelin_archive_entry);
  return true;
}();

}  // namespace

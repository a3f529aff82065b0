#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// The parts of the program whose libraries are heavy (the PostgreSQL client, the workbook
// writer, the archive reader) are shared modules, loaded when a run first needs one: a run that
// does not pays neither their start-up time nor their memory. A module NAME is the file NAME.so,
// looked for only in the program's own folders, never where the current directory or the
// environment would point.
namespace korvelin::modules {

// A module that is not installed or cannot be loaded: where it was looked for, or what the
// dynamic loader said.
class ModuleError : public std::runtime_error {
 public:
  ModuleError(const std::string& message, bool notInstalled)
      : std::runtime_error(message), missing(notInstalled) {}
  bool missing;  // no file of the module in any of its folders
};

// The folders a module is looked for in, first to last: the one at the install layout's place
// beside the running program (found from /proc/self/exe, so a build tree and a relocated
// install find their own), then the one of the install prefix the program was built for.
std::vector<std::string> ModuleFolders();

// The object `symbol` of module `name`, loaded on first use and kept until the process ends.
// Safe to call from any thread. Throws ModuleError.
const void* ModuleObject(const std::string& name, const char* symbol);

// Throws ModuleError when module `name`, which says it was built by the program of `version`,
// is not of this program's version: a module is only ever loaded by the program it was built
// with.
void CheckVersion(const std::string& name, const char* version);

// The entry of module `name`: its object `symbol`, whose `version` is checked. Throws
// ModuleError.
template <typename Entry>
const Entry& EntryOf(const std::string& name, const char* symbol) {
  const Entry& entry = *static_cast<const Entry*>(ModuleObject(name, symbol));
  CheckVersion(name, entry.version);
  return entry;
}

// Makes `object` module `name`'s `symbol` without a file: for programs that link a module's
// code in (the tests).
void ProvideObject(const std::string& name, const char* symbol, const void* object);

}  // namespace korvelin::modules

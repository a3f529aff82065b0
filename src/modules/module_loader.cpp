#include "modules/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

namespace korvelin::modules {

namespace {

// The objects found so far, by module and symbol; the modules themselves stay loaded.
struct Loaded {
  std::mutex lock;
  std::map<std::pair<std::string, std::string>, const void*> objects;
  std::map<std::string, void*> handles;
};

Loaded& State() {
  static Loaded loaded;
  return loaded;
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/'));
}

// Every symbol bound now: a module that does not fit the program fails here, not mid-table.
void* Load(const std::string& name, const std::string& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* cause = dlerror();
    throw ModuleError("cannot load the " + name + " module: " + (cause ? cause : file), false);
  }
  return handle;
}

// NAME.so from the first folder that holds it.
void* Open(const std::string& name) {
  std::string places;
  for (const std::string& folder : ModuleFolders()) {
    const std::string file = folder + "/" + name + ".so";
    if (access(file.c_str(), F_OK) == 0) return Load(name, file);
    places += (places.empty() ? "" : ", ") + folder;
  }
  throw ModuleError(
      "the " + name + " module is not installed (no " + name + ".so in " + places + ")", true);
}

}  // namespace

std::vector<std::string> ModuleFolders() {
  std::vector<std::string> folders;
  const std::string program = ProgramFolder();
  if (!program.empty()) {
    const std::filesystem::path folder =
        std::filesystem::path(program) / KORVELIN_MODULE_RELATIVE_DIR;
    folders.push_back(folder.lexically_normal().string());
  }
  if (folders.empty() || folders.front() != KORVELIN_MODULE_INSTALL_DIR) {
    folders.emplace_back(KORVELIN_MODULE_INSTALL_DIR);
  }
  return folders;
}

const void* ModuleObject(const std::string& name, const char* symbol) {
  Loaded& state = State();
  std::lock_guard hold(state.lock);
  const auto key = std::pair(name, std::string(symbol));
  if (const auto found = state.objects.find(key); found != state.objects.end()) {
    return found->second;
  }
  void*& handle = state.handles[name];
  if (handle == nullptr) handle = Open(name);
  dlerror();
  const void* object = dlsym(handle, symbol);
  if (object == nullptr) {
    const char* cause = dlerror();
    throw ModuleError(
        "the " + name + " module has no " + symbol + (cause ? ": " + std::string(cause) : ""),
        false);
  }
  state.objects[key] = object;
  return object;
}

void CheckVersion(const std::string& name, const char* version) {
  if (std::strcmp(version, KORVELIN_VERSION) != 0) {
    throw ModuleError(
        "the " + name + " module is of version " + version + ", not " + KORVELIN_VERSION, false);
  }
}

void ProvideObject(const std::string& name, const char* symbol, const void* object) {
  Loaded& state = State();
  std::lock_guard hold(state.lock);
  state.objects[std::pair(name, std::string(symbol))] = object;
}

}  // namespace korvelin::modules

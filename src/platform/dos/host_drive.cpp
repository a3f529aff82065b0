#include "platform/dos/host_drive.h"

#include <algorithm>

#include "platform/dos/dos_path.h"
#include "platform/dos/short_names.h"
#include "platform/frontend/cp437.h"
#include "platform/runtime/runtime.h"

namespace korvelin::platform {

namespace fs = std::filesystem;

namespace {

bool IsPrefixOf(const fs::path& root, const fs::path& path) {
  auto [rootEnd, pathEnd] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A trailing separator of root ("/srv/x/") shows as one empty last element.
  return rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());
}

const HostEntry* FindDosName(const std::vector<HostEntry>& entries, const std::string& name) {
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const HostEntry& entry) { return entry.dosName == name; });
  return it == entries.end() ? nullptr : &*it;
}

}  // namespace

DosResult<std::vector<HostEntry>> ListHostDirectory(const fs::path& directory) {
  std::error_code error;
  fs::directory_iterator it(directory, error);
  std::vector<std::string> hostNames;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    hostNames.push_back(it->path().filename().string());
  }
  if (error) return DosError{DosErrorFromHost(error, IoOperation::FindPath)};
  std::sort(hostNames.begin(), hostNames.end());
  auto dosNames = DosNamesOf(hostNames);
  std::vector<HostEntry> entries(hostNames.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i] = {std::move(hostNames[i]), std::move(dosNames[i])};
  }
  return entries;
}

bool StaysInside(const fs::path& path, const fs::path& root) {
  std::error_code error;
  // A link to nothing yet cannot be checked (weakly_canonical keeps the link's own name), and
  // creating through it would make the file wherever it points.
  if (fs::is_symlink(path, error) && !fs::exists(path, error)) return false;
  auto real = fs::weakly_canonical(path, error);
  return !error && IsPrefixOf(root, real);
}

DosResult<ResolvedName> ResolveOnDrive(const fs::path& root, const std::vector<std::string>& names,
                                       Lookup lookup) {
  ResolvedName resolved{root, {}, true};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    auto listing = ListHostDirectory(resolved.host);
    if (!listing.Ok()) return DosError{listing.Error()};
    const HostEntry* entry = FindDosName(*listing, names[i]);
    if (entry == nullptr) {
      if (!last || lookup == Lookup::Directory) return DosError{io::PathNotFound};
      if (lookup == Lookup::Existing) return DosError{io::FileNotFound};
      if (!IsValidDosName(names[i])) return DosError{io::PathNotFound};
      resolved.host /= Cp437ToUtf8(names[i]);
      resolved.names.push_back(names[i]);
      resolved.exists = false;
      return resolved;
    }
    fs::path next = resolved.host / entry->hostName;
    if (!StaysInside(next, root)) return DosError{io::AccessDenied};
    std::error_code error;
    if ((!last || lookup == Lookup::Directory) && !fs::is_directory(next, error)) {
      return DosError{io::PathNotFound};
    }
    resolved.host = std::move(next);
    resolved.names.push_back(entry->dosName);
  }
  return resolved;
}

std::optional<std::vector<std::string>> DosNamesBelow(const fs::path& root,
                                                      const fs::path& directory) {
  std::vector<std::string> names;
  fs::path current = root;
  for (const auto& part : directory.lexically_relative(root)) {
    if (part.empty() || part == ".") continue;
    auto listing = ListHostDirectory(current);
    if (!listing.Ok()) return std::nullopt;
    auto it = std::find_if(listing->begin(), listing->end(),
                           [&](const HostEntry& entry) { return entry.hostName == part.string(); });
    if (it == listing->end()) return std::nullopt;
    names.push_back(it->dosName);
    current /= part;
  }
  return names;
}

}  // namespace korvelin::platform

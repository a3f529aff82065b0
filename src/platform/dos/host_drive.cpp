/*
 * Turns DOS names into a host path below a drive's root, and host names back into DOS names.
 * ResolveOnDrive goes down one directory at a time: it lists the open directory through the
 * NameCache, finds the DOS name there and adds its host name to the relative path. The next
 * directory is opened from the drive's root with that whole path, not from the descriptor before
 * it. DosNamesBelow makes the same descent, but looks up host names and collects the DOS names
 * they show under.
 */
#include "platform/dos/host_drive.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/dos/dos_path.h"
#include "platform/frontend/cp437.h"
#include "platform/runtime/runtime.h"

namespace korvelin::platform {

namespace fs = std::filesystem;

namespace {

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opening a directory on the way failed: a link out of the drive is refused, anything that
// is not a directory there is a path not found.
std::uint16_t DirectoryError(int error) {
  if (error == EXDEV) return io::AccessDenied;
  if (error == ENOENT || error == ENOTDIR || error == ELOOP) return io::PathNotFound;
  return DosErrorFromHost({error, std::generic_category()}, IoOperation::FindPath);
}

}  // namespace

std::string JoinHostNames(std::string_view relative, std::string_view name) {
  std::string joined(relative);
  if (!joined.empty()) joined += '/';
  joined += name;
  return joined;
}

DosResult<ResolvedName> ResolveOnDrive(const DriveRoot& root, NameCache& cache,
                                       const std::vector<std::string>& dosNames, Lookup lookup) {
  ResolvedName resolved;
  Descriptor directory(root.Io(), root.Open("", DirectoryFlags));
  if (!directory.Valid()) return DosError{DirectoryError(errno)};
  for (std::size_t i = 0; i < dosNames.size(); ++i) {
    const bool last = i + 1 == dosNames.size();
    auto listing = cache.List(directory.Fd());
    if (!listing.Ok()) return DosError{listing.Error()};
    const auto entry = (*listing)->Find(dosNames[i]);
    if (!entry || (last && lookup == Lookup::ForCreate && entry->aliased)) {
      // The order of these checks picks the error. With A\B\C and no B, i is 1 and last is false,
      // so even an Existing lookup gives path not found; only a missing C gives file not found.
      if (!last || lookup == Lookup::Directory) return DosError{io::PathNotFound};
      if (lookup == Lookup::Existing) return DosError{io::FileNotFound};
      if (!IsValidDosName(dosNames[i])) return DosError{io::PathNotFound};
      // A name that is only another file's alias is made as a file of its own: written
      // there, the text would land in that other file.
      resolved.relative = JoinHostNames(resolved.relative, Cp437ToUtf8(dosNames[i]));
      resolved.names.push_back(dosNames[i]);
      resolved.exists = false;
      resolved.aliasOnly = entry.has_value();
      return resolved;
    }
    resolved.relative = JoinHostNames(resolved.relative, entry->hostName);
    resolved.names.push_back(entry->dosName);
    // The last name is returned without being opened, so for Existing and ForCreate it may be a
    // file or a directory.
    if (last && lookup != Lookup::Directory) return resolved;
    directory = Descriptor(root.Io(), root.Open(resolved.relative, DirectoryFlags));
    if (!directory.Valid()) return DosError{DirectoryError(errno)};
  }
  if (lookup != Lookup::Directory) return resolved;  // no name given: the root
  auto listing = cache.List(directory.Fd());
  if (!listing.Ok()) return DosError{listing.Error()};
  resolved.listing = *listing;
  resolved.directory = std::move(directory);
  return resolved;
}

std::optional<std::vector<std::string>> DosNamesBelow(host::HostIo& io, const fs::path& root,
                                                      const fs::path& directory) {
  DriveRoot drive(io, root);
  NameCache cache(io);
  std::vector<std::string> names;
  std::string relative;
  for (const auto& part : directory.lexically_relative(root)) {
    // The root itself comes out as ".", so its result is an empty list rather than nullopt.
    if (part.empty() || part == ".") continue;
    Descriptor here(io, drive.Open(relative, DirectoryFlags));
    if (!here.Valid()) return std::nullopt;
    auto listing = cache.List(here.Fd());
    if (!listing.Ok()) return std::nullopt;
    const auto& entries = (*listing)->Entries();
    // Host names are compared exactly, case included. A ".." part is in no listing and so ends in
    // nullopt.
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const HostEntry& entry) { return entry.hostName == part.string(); });
    if (it == entries.end()) return std::nullopt;
    names.push_back(it->dosName);
    relative = JoinHostNames(relative, part.string());
  }
  return names;
}

}  // namespace korvelin::platform

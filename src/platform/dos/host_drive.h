#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"

namespace korvelin::platform {

// One entry of a host directory and the name DOS shows for it.
struct HostEntry {
  std::string hostName;
  std::string dosName;
};

// The entries of a host directory with their DOS names, in the byte order of the host names.
DosResult<std::vector<HostEntry>> ListHostDirectory(const std::filesystem::path& directory);

// Whether path, with every link in it followed, lies in root or below it (root canonical).
bool StaysInside(const std::filesystem::path& path, const std::filesystem::path& root);

// What a DOS path names on a drive: its host path and the DOS names it was found under.
struct ResolvedName {
  std::filesystem::path host;
  std::vector<std::string> names;
  bool exists = true;  // false: a new file would be made at host
};

enum class Lookup { Existing, Directory, ForCreate };

// Finds names (below the drive's root, normalised) on the host, one listing per name. Every
// name but the last must be a directory; with Directory the last must be one too; with
// ForCreate a missing last name is a valid DOS name to make. Errors: 2 no such file, 3 no
// such path (or a name to make that DOS does not allow), 5 a directory that cannot be read
// or a link that leads out of the drive.
DosResult<ResolvedName> ResolveOnDrive(const std::filesystem::path& root,
                                       const std::vector<std::string>& names, Lookup lookup);

// The DOS names of a host directory below root, found as ResolveOnDrive would find them back;
// nullopt when a directory on the way cannot be listed.
std::optional<std::vector<std::string>> DosNamesBelow(const std::filesystem::path& root,
                                                      const std::filesystem::path& directory);

}  // namespace korvelin::platform

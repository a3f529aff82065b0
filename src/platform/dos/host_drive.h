#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/short_names.h"
#include "platform/host/host_io.h"

namespace korvelin::platform {

// A host descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(host::HostIo& io, int fd) : io_(&io), fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : io_(other.io_), fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  int Fd() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset();

 private:
  host::HostIo* io_ = nullptr;
  int fd_ = -1;
};

// The host directory a drive is mounted on, held open. Every path on the drive is opened
// from this descriptor: links are followed only while they stay below it, so swapping a
// directory for a link while a path is opened cannot lead out of the drive.
class DriveRoot {
 public:
  DriveRoot(host::HostIo& io, const std::filesystem::path& directory);
  DriveRoot(const DriveRoot&) = delete;
  DriveRoot& operator=(const DriveRoot&) = delete;

  bool Ok() const { return fd_.Valid(); }
  host::HostIo& Io() const { return io_; }
  const std::filesystem::path& Directory() const { return given_; }
  const std::string& HostPath() const { return hostPath_; }  // canonical where known

  // Opens `relative` (host names joined by '/'; empty for the root itself) below the root:
  // a descriptor, or -1 and errno (EXDEV for a link that leads out of the drive). A link at
  // the last name is opened through, but never created through (EACCES).
  int Open(std::string_view relative, int flags, mode_t mode = 0) const;

 private:
  int Walk(std::string_view relative, int flags, mode_t mode) const;

  host::HostIo& io_;
  std::filesystem::path given_;
  std::string hostPath_;
  Descriptor fd_;
  mutable bool kernelBeneath_ = true;  // openat2 with RESOLVE_BENEATH is there
};

// The DOS names of host directories, worked out once per listing and kept while the directory
// is unchanged: same device and inode, same modification and change times.
class NameCache {
 public:
  explicit NameCache(host::HostIo& io) : io_(io) {}

  DosResult<std::shared_ptr<const Listing>> List(int directoryFd);

 private:
  struct Kept {
    timespec modified{};
    timespec changed{};
    std::shared_ptr<const Listing> listing;
  };
  DosResult<std::shared_ptr<const Listing>> Read(int directoryFd);

  host::HostIo& io_;
  std::map<std::pair<dev_t, ino_t>, Kept> kept_;
};

// What a DOS path names on a drive: its host path below the root and the DOS names it was
// found under. For Lookup::Directory also the directory itself, open, and its listing.
struct ResolvedName {
  std::string relative;
  std::vector<std::string> names;
  bool exists = true;      // false: a new file would be made at `relative`
  bool aliasOnly = false;  // the name is another file's alias: make a new file of its own
  Descriptor directory;
  std::shared_ptr<const Listing> listing;
};

enum class Lookup : int { Existing, Directory, ForCreate };

// Finds names (below the drive's root, normalised) on the host. Every name but the last must
// be a directory; with Directory the last must be one too; with ForCreate a missing last name
// is a valid DOS name to make. Errors: 2 no such file, 3 no such path (or a name to make that
// DOS does not allow), 5 a directory that cannot be read or a link that leads out of the drive.
DosResult<ResolvedName> ResolveOnDrive(const DriveRoot& root, NameCache& names,
                                       const std::vector<std::string>& dosNames, Lookup lookup);

// The DOS names of a host directory below root, found as ResolveOnDrive would find them back;
// nullopt when a directory on the way cannot be listed.
std::optional<std::vector<std::string>> DosNamesBelow(host::HostIo& io,
                                                      const std::filesystem::path& root,
                                                      const std::filesystem::path& directory);

// "a/b" joined with "c".
std::string JoinHostNames(std::string_view relative, std::string_view name);

}  // namespace korvelin::platform

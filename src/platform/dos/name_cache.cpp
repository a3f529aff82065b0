/*
 * Reads the names in a host directory and keeps the listing while the directory's status shows no
 * change. List answers from kept_ when device, inode and both times match, and otherwise calls
 * Read. The status is taken before the reading, so a change made meanwhile leaves the older times
 * stored and the next List reads again. Listings are shared pointers, so one still in use outlives
 * its place in the cache.
 */
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/dos/host_drive.h"

namespace korvelin::platform {

namespace {

// A listing is kept only once its directory's times lie this far behind the reading: a change
// in the same tick of the file system's clock (up to 2 s on some) would not move them.
constexpr std::chrono::seconds SettleTime{2};
constexpr std::size_t MaxKept = 256;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::chrono::system_clock::time_point TimeOf(const timespec& t) {
  return std::chrono::system_clock::time_point{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds{t.tv_sec} + std::chrono::nanoseconds{t.tv_nsec})};
}

bool Settled(const struct stat& status, std::chrono::system_clock::time_point readAt) {
  // With a last change at second 5, a reading at second 6 is not kept (5 + 2 > 6), one at second 7
  // is.
  auto latest = std::max(TimeOf(status.st_mtim), TimeOf(status.st_ctim));
  return latest + SettleTime <= readAt;
}

}  // namespace

DosResult<std::shared_ptr<const Listing>> NameCache::List(int directoryFd) {
  struct stat status {};
  if (host::StatRetrying(io_, directoryFd, status) != 0) {
    return DosError{DosErrorFromHost({errno, std::generic_category()}, IoOperation::FindPath)};
  }
  const std::pair key{status.st_dev, status.st_ino};
  auto kept = kept_.find(key);
  if (kept != kept_.end() && SameTime(kept->second.modified, status.st_mtim) &&
      SameTime(kept->second.changed, status.st_ctim)) {
    return kept->second.listing;
  }
  // Taken before Read, so a slow reading cannot make a recent change look settled.
  const auto readAt = std::chrono::system_clock::now();
  auto listing = Read(directoryFd);
  if (!listing.Ok()) return listing;
  if (Settled(status, readAt)) {
    // A full cache is emptied whole; `kept` is invalid from here on.
    if (kept_.size() >= MaxKept) kept_.clear();
    kept_[key] = Kept{status.st_mtim, status.st_ctim, *listing};
  } else if (kept != kept_.end()) {
    kept_.erase(kept);
  }
  return listing;
}

DosResult<std::shared_ptr<const Listing>> NameCache::Read(int directoryFd) {
  auto failed = [](int error) {
    return DosError{DosErrorFromHost({error, std::generic_category()}, IoOperation::FindPath)};
  };
  int fd = host::OpenRetrying(io_, directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  DIR* directory;
  do {
    directory = io_.OpenDir(fd);
  } while (directory == nullptr && errno == EINTR);
  if (directory == nullptr) {
    // Saved first, as closing may change errno.
    const int error = errno;
    host::CloseOnce(io_, fd);
    return failed(error);
  }
  std::vector<std::string> hostNames;
  while (dirent* entry = host::ReadDirRetrying(io_, directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") hostNames.emplace_back(name);
  }
  // A null entry means the end or a failure, and only errno tells which; after a failure the names
  // read so far are dropped.
  const int error = errno;
  io_.CloseDir(directory);
  if (error != 0) return failed(error);
  return std::make_shared<const Listing>(std::move(hostNames));
}

}  // namespace korvelin::platform

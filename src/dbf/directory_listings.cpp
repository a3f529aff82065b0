/*
 * Reads directories through the host and keeps each result under its path for the threads of a
 * run. ListDirectory fills a Listing or leaves just its errno, For hands out shared listings, and
 * Matching looks names up by the lower-case key that ListDirectory stored.
 */
#include "dbf/directory_listings.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>

namespace korvelin::dbf {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const std::vector<std::string>* Listing::Matching(std::string_view name) const {
  const auto found = byLower.find(LowerAscii(name));
  return found == byLower.end() ? nullptr : &found->second;
}

Listing ListDirectory(host::HostIo& io, const std::string& directory) {
  Listing listing;
  const int fd =
      host::OpenRetrying(io, AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    listing.error = errno;
    return listing;
  }
  DIR* dir = io.OpenDir(fd);
  while (dir == nullptr && errno == EINTR) dir = io.OpenDir(fd);
  if (dir == nullptr) {
    // errno is saved before CloseOnce, which could change it. Once OpenDir succeeds, closing is
    // left to CloseDir.
    listing.error = errno;
    host::CloseOnce(io, fd);
    return listing;
  }
  // A null entry means either the end or a failure, so errno must be 0 before each read; the loop
  // clears it again because its own work may set it.
  errno = 0;
  while (dirent* entry = host::ReadDirRetrying(io, dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") {
      listing.byLower[LowerAscii(name)].push_back(name);
      listing.names.push_back(std::move(name));
    }
    errno = 0;
  }
  // The end of the listing leaves errno 0; a failed read sets it.
  if (errno != 0) {
    listing.error = errno;
    listing.names.clear();
    listing.byLower.clear();
  }
  io.CloseDir(dir);
  return listing;
}

std::shared_ptr<const Listing> DirectoryListings::For(host::HostIo& io,
                                                      const std::string& directory) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (const auto found = listed_.find(directory); found != listed_.end()) return found->second;
  }
  // Listed outside the lock: two threads may list one directory at once, and the first kept
  // wins; neither waits on the other's reads.
  auto listing = std::make_shared<const Listing>(ListDirectory(io, directory));
  const std::lock_guard<std::mutex> hold(lock_);
  // emplace leaves an existing entry alone, so a thread that lost the race gets the first listing.
  // Failed listings are kept too and are not retried.
  return listed_.emplace(directory, std::move(listing)).first->second;
}

}  // namespace korvelin::dbf

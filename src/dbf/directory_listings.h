#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/host_io.h"

namespace korvelin::dbf {

// The names in one directory, as it was listed (. and .. left out).
struct Listing {
  std::vector<std::string> names;  // in the order the host gave them
  // Every name by its lower-case form, the names in listing order.
  std::unordered_map<std::string, std::vector<std::string>> byLower;
  int error = 0;  // the errno of a listing that failed (names empty), else 0

  // The names that equal `name` without regard to case (ASCII letters), in listing order.
  const std::vector<std::string>* Matching(std::string_view name) const;
};

// Lists a directory: every name but . and .., or the errno of the failure.
Listing ListDirectory(host::HostIo& io, const std::string& directory);

// The directories of a run, each listed once when it is first asked for: the files beside a
// table (memo, .cpg, database container) are looked up in the listing, so that a directory of
// N tables costs N lookups, not N listings. Safe to share among threads. A listing is not
// listed again, so files made in the directory after it are not seen: the run only reads.
class DirectoryListings {
 public:
  // The listing of `directory` (a path as given, "." for the current one).
  std::shared_ptr<const Listing> For(host::HostIo& io, const std::string& directory);

 private:
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<const Listing>> listed_;
};

std::string LowerAscii(std::string_view text);

}  // namespace korvelin::dbf

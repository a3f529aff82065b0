#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvelin::platform {

// One entry of a host directory and the name DOS shows for it.
struct HostEntry {
  std::string hostName;
  std::string dosName;
  bool aliased = false;  // shown only under an alias, never under a name of its own
};

// Every entry of a host directory with its DOS name, in the byte order of the host names. A
// host name that is a valid DOS name once converted to code page 437 shows upper-cased; every
// other one (too long, a leading point, a character DOS does not allow in names or one with no
// code page 437 form) shows only under an alias NAME~N.EXT. Numbers are given in the byte order
// of the host names, so the names do not depend on the order the listing came in.
class DosNameTable {
 public:
  explicit DosNameTable(std::vector<std::string> hostNames);

  const std::vector<HostEntry>& Entries() const { return entries_; }
  const HostEntry* Find(std::string_view dosName) const;

 private:
  struct Pending;
  std::size_t SlotOf(std::string_view dosName) const;
  bool Take(std::size_t index);  // false: another entry shows under that name already
  void NameValidOnes(std::vector<Pending>& pending);
  void NameAliases(const std::vector<Pending>& pending);

  std::vector<HostEntry> entries_;
  std::vector<std::uint32_t> slots_;  // open addressing by DOS name: entry index + 1, 0 free
};

// A host directory's names as read. Its DOS name table is made when first needed: a name
// without '~' (which no alias lacks) is found by one look at every host name instead, so a
// path through a big directory costs no more than reading it.
class Listing {
 public:
  explicit Listing(std::vector<std::string> hostNames) : hostNames_(std::move(hostNames)) {}

  const std::vector<HostEntry>& Entries() const { return Table().Entries(); }
  std::optional<HostEntry> Find(std::string_view dosName) const;

 private:
  const DosNameTable& Table() const;

  // Listings are used by one thread only: the table is made in place, at most once.
  mutable std::vector<std::string> hostNames_;  // moved into the table once it is made
  mutable std::unique_ptr<const DosNameTable> table_;
};

// The DOS name of every host name of one directory listing, in the order given.
std::vector<std::string> DosNamesOf(const std::vector<std::string>& hostNames);

}  // namespace korvelin::platform

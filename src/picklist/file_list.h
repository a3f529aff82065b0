#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/heap.h"

namespace korvelin::picklist {

// The directory entries of one file picker call. Each entry counts as its own 21-byte heap
// block (a name of up to 12 characters and two links) against the program's heap, so a
// directory too large for memory fails as it would with linked nodes; the names themselves
// live in one vector, so reaching entry n and sorting cost no link walking.
class FileList {
 public:
  static constexpr std::uint32_t EntryBytes = 21;
  static constexpr std::size_t MaxName = 12;
  // Item numbers of a pick list are 16-bit signed: more entries could not be chosen.
  static constexpr std::size_t MaxEntries = 32767;

  explicit FileList(platform::Heap& heap) : heap_(heap) {}
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;
  ~FileList() { Clear(); }

  // Whether the heap has room for one more entry (its largest block larger than an entry).
  bool HasRoom() const { return heap_.LargestFreeBlock() > EntryBytes; }
  bool Full() const { return names_.size() >= MaxEntries; }
  // Appends a name (cut to 12 characters); false (nothing appended) when the list is full
  // or the heap has no room.
  bool Add(std::string_view name);
  // Ascending by byte value; a name that is a prefix of another comes first.
  void Sort();
  void Clear();

  std::size_t Count() const { return names_.size(); }
  // Entry n, counted from 1 as the pick list counts items.
  const std::string& Name(std::size_t n) const { return names_[n - 1]; }

 private:
  platform::Heap& heap_;
  std::vector<std::string> names_;
};

}  // namespace korvelin::picklist

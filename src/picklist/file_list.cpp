#include "picklist/file_list.h"

#include <algorithm>

namespace korvelin::picklist {

bool FileList::Add(std::string_view name) {
  if (Full() || !HasRoom() || !heap_.TryTake(EntryBytes)) return false;
  names_.emplace_back(name.substr(0, MaxName));
  return true;
}

void FileList::Sort() {
  // std::string compares its characters as unsigned bytes, which is the order wanted.
  std::sort(names_.begin(), names_.end());
}

void FileList::Clear() {
  heap_.Give(static_cast<std::uint32_t>(names_.size()) * EntryBytes);
  names_.clear();
}

}  // namespace korvelin::picklist

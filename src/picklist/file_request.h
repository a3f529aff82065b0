#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvelin::picklist {

// What a file picker's spec asks for: where to look, which names, which attributes.
struct FileRequest {
  std::string directoryPrefix;  // up to and including the last backslash (or a bare "C:")
  std::string pattern;          // the name pattern after the prefix, e.g. "*.DBF"
  std::string extensionText;    // with noExtension: the pattern from its first point on
  std::uint8_t attributeMask = 0;
  bool normal = false;       // also list entries without attribute bits
  bool noExtension = false;  // list names without their extension
};

// Reads a spec that is already trimmed and upper-cased: the pattern, then, after the first
// blank, keywords anywhere as substrings (NOEXTENSION, READONLY, HIDDEN, DIRECTORY, SYSTEM,
// ANYFILE, NORMAL). ANYFILE overrides the single attribute bits.
FileRequest ParseFileRequest(std::string_view spec);

// Whether a directory entry with this attribute belongs on the list. The archive bit never
// matters; without keywords only entries with no attribute bits are listed.
bool TakesEntry(const FileRequest& spec, std::uint8_t attribute);

}  // namespace korvelin::picklist

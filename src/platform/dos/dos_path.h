#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelin::platform {

// A DOS path taken apart: drive letter (0 = A:) when one was given, whether it starts at the
// root, and its names in the order given. Names are upper-cased; "." and ".." are still there.
struct DosPath {
  std::optional<std::uint8_t> drive;
  bool absolute = false;
  std::vector<std::string> names;
};

// Splits a path written the DOS way; '/' is taken as a separator too, as DOS does.
DosPath ParseDosPath(std::string_view text);

// The directory a path names, as names below the drive's root: starts from currentDir unless
// the path is absolute, drops ".", and ".." goes up (never above the root).
std::vector<std::string> NormalisePath(const DosPath& path, std::string_view currentDir);

// Joins names with backslashes ("WORK\SUB").
std::string JoinDosNames(const std::vector<std::string>& names);

// Upper case as DOS shows names: a-z and the eight code page 437 letters that have capitals.
std::uint8_t DosUpper(std::uint8_t c);
std::string DosUpper(std::string_view text);

// Whether a code page 437 byte may stand in a DOS file name.
bool IsDosNameChar(std::uint8_t c);
// NAME.EXT: 1-8 name characters, optionally a point and 1-3 extension characters, all of them
// allowed in names. Lower case counts as valid (DOS shows it upper-cased).
bool IsValidDosName(std::string_view name);
bool HasWildcards(std::string_view name);

}  // namespace korvelin::platform

/*
 * Splits DOS path text into a drive, a root flag and upper-cased names, resolves those names
 * against a current directory, and tests single names for the 8.3 form. Parsing neither checks
 * names nor resolves "..", so NormalisePath works on what ParseDosPath returns, and IsValidDosName
 * is a separate test. All of it works on strings alone, without looking at the disk.
 */
#include "platform/dos/dos_path.h"

#include <algorithm>
#include <array>

#include "platform/frontend/cp437.h"

namespace korvelin::platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::uint8_t DosUpper(std::uint8_t c) {
  return UpCaseCp437(c);
}

std::string DosUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(DosUpper(static_cast<std::uint8_t>(c)));
  return out;
}

DosPath ParseDosPath(std::string_view text) {
  DosPath path;
  // "c:work" gives drive 2 and the relative name WORK; "1:x" gives no drive and keeps the colon in
  // its name.
  if (text.size() >= 2 && text[1] == ':' && IsLetter(text[0])) {
    path.drive = static_cast<std::uint8_t>(DosUpper(static_cast<std::uint8_t>(text[0])) - 'A');
    text.remove_prefix(2);
  }
  path.absolute = !text.empty() && IsSeparator(text.front());
  while (!text.empty()) {
    auto end = std::find_if(text.begin(), text.end(), IsSeparator);
    auto length = static_cast<std::size_t>(end - text.begin());
    // Doubled or trailing separators name nothing extra.
    if (length > 0) path.names.push_back(DosUpper(text.substr(0, length)));
    // The extra 1 skips the separator; the last name may have none, and removing more than is left
    // would be undefined.
    text.remove_prefix(std::min(text.size(), length + 1));
  }
  return path;
}

std::vector<std::string> NormalisePath(const DosPath& path, std::string_view currentDir) {
  std::vector<std::string> names;
  // path.drive is not looked at here, so currentDir must already be the one for that drive.
  if (!path.absolute) names = ParseDosPath(currentDir).names;
  for (const auto& name : path.names) {
    if (name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  return names;
}

std::string JoinDosNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += '\\';
    out += name;
  }
  return out;
}

bool IsDosNameChar(std::uint8_t c) {
  // A table: every name of every directory listed is checked character by character.
  static constexpr auto allowed = [] {
    std::array<bool, 256> table{};
    // An int counter, since an 8-bit one would wrap before reaching 256.
    for (int code = 0x20; code < 256; ++code) table[code] = code != 0x7F;
    for (char refused : std::string_view(" \"*+,./:;<=>?[\\]|")) {
      table[static_cast<std::uint8_t>(refused)] = false;
    }
    return table;
  }();
  return allowed[c];
}

bool IsValidDosName(std::string_view name) {
  // Splits at the first point, so "A.B.C" has the extension "B.C", which the table refuses for its
  // point.
  auto point = name.find('.');
  auto base = name.substr(0, point);
  auto extension = point == std::string_view::npos ? std::string_view{} : name.substr(point + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  // Tells "NAME." (refused) from "NAME" (valid), as both have an empty extension.
  if (point != std::string_view::npos && extension.empty()) return false;
  auto allowed = [](char c) { return IsDosNameChar(static_cast<std::uint8_t>(c)); };
  return std::all_of(base.begin(), base.end(), allowed) &&
         std::all_of(extension.begin(), extension.end(), allowed);
}

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

}  // namespace korvelin::platform

#include "platform/dos/short_names.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

#include "platform/dos/dos_path.h"
#include "platform/frontend/cp437.h"

namespace korvelin::platform {

namespace {

// Code page 437 text of a host name, one '_' for every character that has no form there (and
// for every byte that is not UTF-8).
std::string Cp437OrUnderscores(std::string_view hostName) {
  std::string out;
  while (!hostName.empty()) {
    const Utf8Sequence sequence = DecodeUtf8(hostName);
    const auto code = sequence.point ? UnicodeToCp437(*sequence.point) : std::nullopt;
    out += code ? static_cast<char>(*code) : '_';
    hostName.remove_prefix(sequence.length);
  }
  return out;
}

std::string NameCharsOnly(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto code = static_cast<std::uint8_t>(c);
    if (c == ' ' || c == '.') continue;
    out += IsDosNameChar(code) ? static_cast<char>(DosUpper(code)) : '_';
  }
  return out;
}

// The first NAME~N.EXT not taken yet, from the name part and the last extension. An alias
// uses at most the first six characters of the name part, so `tried` holds, per six
// characters and extension, the number after the last one handed out: every number below
// it is taken already (names are only ever added), and the search goes on from there
// rather than from 1 again.
std::string MakeAlias(std::string_view hostName, const std::set<std::string>& taken,
                      std::map<std::string, unsigned>& tried) {
  std::string text = Cp437OrUnderscores(hostName);
  text.erase(0, text.find_first_not_of(". "));
  auto point = text.rfind('.');
  std::string base = NameCharsOnly(std::string_view(text).substr(0, point));
  std::string extension = point == std::string::npos
                              ? std::string()
                              : NameCharsOnly(std::string_view(text).substr(point + 1));
  if (base.empty()) base = "_";
  extension = extension.substr(0, 3);
  unsigned& number = tried.try_emplace(base.substr(0, 6) + "." + extension, 1).first->second;
  for (;; ++number) {
    std::string suffix = "~" + std::to_string(number);
    std::string alias = base.substr(0, 8 - suffix.size()) + suffix;
    if (!extension.empty()) alias += "." + extension;
    if (!taken.contains(alias)) {
      ++number;
      return alias;
    }
  }
}

}  // namespace

std::vector<std::string> DosNamesOf(const std::vector<std::string>& hostNames) {
  std::vector<std::size_t> order(hostNames.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });

  std::vector<std::string> dosNames(hostNames.size());
  std::set<std::string> taken;
  // Valid names first, so an alias never takes the name a file shows under by itself.
  for (auto i : order) {
    auto converted = Utf8ToCp437(hostNames[i]);
    if (!converted || !IsValidDosName(*converted)) continue;
    auto upper = DosUpper(*converted);
    if (taken.insert(upper).second) dosNames[i] = upper;
  }
  std::map<std::string, unsigned> tried;
  for (auto i : order) {
    if (!dosNames[i].empty()) continue;
    dosNames[i] = MakeAlias(hostNames[i], taken, tried);
    taken.insert(dosNames[i]);
  }
  return dosNames;
}

}  // namespace korvelin::platform

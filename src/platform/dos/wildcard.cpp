/*
 * Matches a DOS name against a wildcard pattern by bringing both into the same eleven-character
 * form and comparing place by place, where a '?' in the pattern accepts any character, padding
 * blanks included.
 */
#include "platform/dos/wildcard.h"

#include <array>
#include <cstdint>

#include "platform/dos/dos_path.h"

namespace korvelin::platform {

namespace {

using Fcb = std::array<char, 11>;

void FillPart(std::string_view part, char* out, std::size_t width) {
  for (std::size_t i = 0; i < width && i < part.size(); ++i) {
    if (part[i] == '*') {
      for (std::size_t j = i; j < width; ++j) out[j] = '?';
      return;
    }
    out[i] = static_cast<char>(DosUpper(static_cast<std::uint8_t>(part[i])));
  }
}

// The eleven-character blank-padded form DOS compares: 8 of name, 3 of extension.
Fcb ToFcb(std::string_view text) {
  Fcb fcb;
  fcb.fill(' ');
  if (text == "." || text == "..") {
    FillPart(text, fcb.data(), 8);
    return fcb;
  }
  auto point = text.find('.');
  FillPart(text.substr(0, point), fcb.data(), 8);
  // Without a point the extension stays blank, so "*" matches README but not README.TXT.
  if (point != std::string_view::npos) FillPart(text.substr(point + 1), fcb.data() + 8, 3);
  return fcb;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  Fcb wanted = ToFcb(pattern);
  Fcb found = ToFcb(name);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != found[i]) return false;
  }
  return true;
}

}  // namespace korvelin::platform

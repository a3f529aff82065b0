/*
 * Converts between UTF-8 bytes and code points, one character at a time. Decoding takes the
 * expected length from the lead byte, checks the continuation bytes, gathers their payload bits
 * and then tests the value's range. Malformed input still yields a length of at least 1, so a loop
 * over text can advance.
 */
#include "platform/frontend/utf8.h"

#include <algorithm>
#include <cstdint>

namespace korvelin::platform {

namespace {

// The bytes a sequence takes by its lead byte; 1 for a byte that cannot lead one.
std::size_t SequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 6) return 2;
  if ((lead >> 4) == 14) return 3;
  if ((lead >> 3) == 30) return 4;
  return 1;
}

bool Continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

}  // namespace

Utf8Sequence DecodeUtf8(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  const std::size_t length = SequenceLength(lead);
  if (lead < 0x80) return {lead, 1};
  const std::string_view sequence = text.substr(0, length);
  const bool continued = std::all_of(sequence.begin() + 1, sequence.end(), Continuation);
  // A lone 0x80 gets here with length 1. A cut-off E2 82 counts as 2 bytes, while E2 41 counts as
  // 1, so the 'A' is decoded next.
  if (length == 1 || sequence.size() < length || !continued) {
    return {std::nullopt, continued ? sequence.size() : 1};
  }
  // The mask drops the length marker: for E2 82 AC it is 0x0F, leaving 2, and the loop builds
  // 0x20AC.
  char32_t point = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    point = (point << 6) | (static_cast<std::uint8_t>(sequence[k]) & 0x3F);
  }
  // An overlong form is not UTF-8: "\xC0\xAE" must not pass for a point.
  static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool valid =
      point >= Smallest[length] && point <= 0x10FFFF && !(point >= 0xD800 && point < 0xE000);
  return {valid ? std::optional<char32_t>(point) : std::nullopt, length};
}

// The value's size alone picks the form: 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace korvelin::platform

#include "app/terminal_safe.h"

namespace korvelin::app {
namespace {

bool Bidirectional(char32_t point) {
  return (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char c) {
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole, shortest-form UTF-8 sequence for a code point above the C1 controls passes.
    const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length > 0 && c < 0xF5 && i + length <= text.size()) {
      char32_t point = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      bool valid = true;
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        valid = valid && (next & 0xC0) == 0x80;
        point = (point << 6) | (next & 0x3F);
      }
      const char32_t least = length == 2 ? 0xA0 : length == 3 ? 0x800 : 0x10000;
      valid = valid && point >= least && point <= 0x10FFFF &&
              !(point >= 0xD800 && point < 0xE000) && !Bidirectional(point);
      if (valid) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    escape(c);
    ++i;
  }
  return out;
}

}  // namespace korvelin::app

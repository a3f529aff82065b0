/*
 * Rewrites outside text in one left-to-right pass: each step copies a character, doubles a
 * backslash or escapes a single byte, so the loop cannot stall.
 */
#include "app/terminal_safe.h"

#include "platform/frontend/utf8.h"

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
    // Doubled so that a literal \x1b in the input stays distinct from an escaped byte 1B.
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
    const platform::Utf8Sequence sequence = platform::DecodeUtf8(text.substr(i));
    if (sequence.point && *sequence.point >= 0xA0 && !Bidirectional(*sequence.point)) {
      out.append(text.substr(i, sequence.length));
      i += sequence.length;
      continue;
    }
    // Just one byte is consumed, and decoding resumes at the next: U+202E (E2 80 AE) comes out as
    // \xe2\x80\xae.
    escape(c);
    ++i;
  }
  return out;
}

}  // namespace korvelin::app

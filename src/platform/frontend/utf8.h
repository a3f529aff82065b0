#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvelin::platform {

// The one UTF-8 decoder of the system: the sequence at the start of `text` (not empty).
struct Utf8Sequence {
  // The code point, or nullopt when the bytes are no whole, shortest-form sequence of one
  // (a stray or missing continuation byte, an overlong form, a surrogate, past U+10FFFF).
  std::optional<char32_t> point;
  // The bytes it takes, at least 1. A malformed sequence whose bytes are all there as
  // continuations counts whole; otherwise its lead byte counts alone.
  std::size_t length = 1;
};
Utf8Sequence DecodeUtf8(std::string_view text);

void AppendUtf8(std::string& out, char32_t c);

}  // namespace korvelin::platform

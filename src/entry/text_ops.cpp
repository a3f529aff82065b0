/*
 * Trims and fills texts, each function returning a new string and leaving its argument unchanged.
 */
#include "entry/text_ops.h"

#include <algorithm>

namespace korvelin::entry {

std::string LTrim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  // Text of blanks only becomes empty.
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string RTrim(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string Spaces(int n) { return ReplicateChar(' ', n); }

std::string ReplicateChar(char c, int n) {
  // Clamped before the cast, because a negative count would become a huge unsigned size.
  const int count = std::clamp(n, 0, static_cast<int>(MaxTextLength));
  return std::string(static_cast<std::size_t>(count), c);
}

}  // namespace korvelin::entry

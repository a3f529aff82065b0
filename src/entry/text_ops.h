#pragma once

#include <string>
#include <string_view>

namespace korvelin::entry {

// Text helpers shared across the toolkit. Texts are code page 437 bytes of at most 255
// characters; blanks are the space character only.
std::string LTrim(std::string_view text);
std::string RTrim(std::string_view text);
// n characters; n <= 0 gives the empty text, more than 255 gives 255.
std::string Spaces(int n);
std::string ReplicateChar(char c, int n);

constexpr std::size_t MaxTextLength = 255;

}  // namespace korvelin::entry

#pragma once

#include <string>
#include <string_view>

namespace korvelin::app {

// JSON string: valid UTF-8 passes, control characters are escaped, and a byte that is not
// part of valid UTF-8 becomes the character of its value (U+0080-U+00FF).
std::string Json(std::string_view text);

}  // namespace korvelin::app

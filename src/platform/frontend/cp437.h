#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/frontend/utf8.h"

namespace korvelin::platform {

// Code page 437 as Unicode, including the glyphs of the control codes (00h-1Fh) and 7Fh, as
// the PC's text screen shows them. Code 0 is shown as a blank.
char32_t Cp437ToUnicode(std::uint8_t code);
std::string Cp437ToUtf8(std::uint8_t code);
std::string Cp437ToUtf8(std::string_view text);
// The reverse: nullopt for a character with no code page 437 form. Control characters
// (U+0000-U+001F, U+007F) map to themselves.
std::optional<std::uint8_t> UnicodeToCp437(char32_t c);
// Host UTF-8 to code page 437; nullopt when a character has no form or the UTF-8 is invalid.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);
// The PC's upper-casing: 'a'-'z' and eight accented letters of code page 437; every other
// code is its own capital.
std::uint8_t UpCaseCp437(std::uint8_t code);

}  // namespace korvelin::platform

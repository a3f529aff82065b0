#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/frontend/frontend.h"
#include "platform/frontend/key_decoder.h"

namespace korvelin::platform {

// A fixed key code of the terminal library (arrows, KEY_F(n), Shift forms ...) as a PC key;
// the KeyDecoder's LibraryKeyTable for the ncurses frontend.
std::optional<KeyCode> FromLibraryKey(int libraryKey);

// terminfo's extended key names for modified cursor keys ("kLFT5" is Ctrl-Left): the base
// name; the digit after it is the modifier bits plus one. The frontend asks the terminal
// library which code each one has and binds that code with KeyDecoder::Bind.
struct NamedKey {
  std::string_view base;
  NavKey key;
};
constexpr std::array<NamedKey, 10> ModifiedKeyNames{{
    {"kHOM", NavKey::Home},
    {"kUP", NavKey::Up},
    {"kPRV", NavKey::PgUp},
    {"kLFT", NavKey::Left},
    {"kRIT", NavKey::Right},
    {"kEND", NavKey::End},
    {"kDN", NavKey::Down},
    {"kNXT", NavKey::PgDn},
    {"kIC", NavKey::Ins},
    {"kDC", NavKey::Del},
}};

}  // namespace korvelin::platform

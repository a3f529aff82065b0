#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/frontend/frontend.h"

namespace korvelin::platform {

// Room for a whole screen as text: every glyph of code page 437 is at most 3 bytes of UTF-8.
constexpr std::size_t FrameTextCapacity = ScreenRowCount * (ScreenColumns * 3 + 1);

// The screen as plain UTF-8 lines, each ending in "\n", trailing blanks and trailing blank
// rows left out; invisible text counts as blank. What the terminal keeps in view once the
// program has ended. Allocates nothing and takes no lock, so a fatal-signal handler may call it.
// Returns the number of bytes written to out (at most FrameTextCapacity).
std::size_t FrameText(std::span<const std::uint8_t, ScreenBytes> cells, bool monochrome,
                      std::span<char, FrameTextCapacity> out);

}  // namespace korvelin::platform

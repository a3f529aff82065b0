#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvelin::entry {

// Code page 437 frame glyphs per box style, in the order top-left, horizontal, top-right,
// vertical, bottom-left, bottom-right. Style 0 has blanks: it draws no border.
inline constexpr std::array<std::array<std::uint8_t, 6>, 3> FrameGlyphs{{
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC},
}};
inline constexpr std::size_t FrameHorizontal = 1;  // the index of the horizontal glyph

}  // namespace korvelin::entry

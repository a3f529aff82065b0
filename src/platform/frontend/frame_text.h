#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/frontend/colour.h"
#include "platform/frontend/frontend.h"

namespace korvelin::platform {

// The longest colour change FrameText writes: ESC [ 0;1;4;5;7;97;107 m.
constexpr std::size_t MaxStyleBytes = 19;
// Room for a whole screen as text: every glyph of code page 437 is at most 3 bytes of UTF-8,
// each cell may change the colours, and each row ends with a reset and a line end.
constexpr std::size_t FrameTextCapacity =
    ScreenRowCount * (ScreenColumns * (3 + MaxStyleBytes) + 4 + 1);

// The screen as UTF-8 lines, each ending in "\n", with blank rows at the bottom and blanks at
// the end of a row left out; invisible text counts as blank. Blank rows at the top are left
// out only as far as needed for the lines and a prompt below them to fit in `terminalRows`
// without a scroll: with room to spare, every row keeps its place. Under a colour mode, cells
// keep their colours and attributes (ECMA-48 SGR, reset at each row's end) and blanks on a
// coloured background are kept. What the terminal keeps in view once the program has ended.
// Allocates nothing and takes no lock, so a fatal-signal handler may call it. Returns the
// number of bytes written to out (at most FrameTextCapacity).
std::size_t FrameText(std::span<const std::uint8_t, ScreenBytes> cells, bool monochrome,
                      std::span<char, FrameTextCapacity> out, ColourMode mode = ColourMode::None,
                      bool blinkEnabled = true, int terminalRows = ScreenRowCount);

}  // namespace korvelin::platform

#pragma once

#include <string>
#include <string_view>

namespace korvelin::app {

// Text as it may be shown on a terminal: printable ASCII and valid UTF-8 above the C1
// controls as they are, every other byte as \xNN (and a backslash as \\), so names and texts
// taken from a table, the command line or the file system cannot send control sequences.
// The bidirectional embedding, override and isolate controls (U+202A-U+202E,
// U+2066-U+2069) are escaped byte by byte too, so they cannot reorder what is shown.
std::string TerminalSafe(std::string_view text);

}  // namespace korvelin::app

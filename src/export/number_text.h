#pragma once

#include <cstdint>

namespace korvelin::exporter {

// Numbers as text, written straight into a line: the writers' per-record work. Each returns
// the end of the text it wrote.

// The decimal digits of `value`, '-' first when negative (at most 20 bytes).
char* PutInteger(char* out, std::int64_t value);
// Exactly the text of std::to_chars(out, out + 32, value): the fewest digits that read back as
// `value`, fixed or scientific, whichever is shorter (at most 24 bytes, `out` must have 32).
char* PutShortest(char* out, double value);

}  // namespace korvelin::exporter

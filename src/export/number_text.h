#pragma once

#include <cstdint>
#include <cstring>

namespace korvelin::exporter {

// Numbers as text, written straight into a line: the writers' per-record work. Each returns
// the end of the text it wrote.

// The decimal digits of `value`, '-' first when negative (at most 20 bytes).
char* PutInteger(char* out, std::int64_t value);
// The same text written backwards so that it ends just before `end`: its start.
char* PutIntegerBefore(char* end, std::int64_t value);
inline constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Two decimal digits of `value` (below 100).
inline void PutTwoDigits(char* out, unsigned value) { std::memcpy(out, DigitPairs + value * 2, 2); }
// Exactly the text of std::to_chars(out, out + 32, value): the fewest digits that read back as
// `value`, fixed or scientific, whichever is shorter (at most 24 bytes; `out` must have room
// for 40, which the text's pieces are moved in fixed sizes within).
char* PutShortest(char* out, double value);

}  // namespace korvelin::exporter

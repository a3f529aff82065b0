#pragma once

#include <cstdint>
#include <cstring>

#include "export/format_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Looking at the bytes of stored fields sixteen at a time: the text writers' work per field.
// The special bytes are those of SpecialBytes (format_rules.h); the vector kernel and its
// scalar twin, which every machine compiles and the tests hold to the same masks, find them.
namespace korvelin::exporter {

// Sixteen bytes at once: bit i of each mask stands for byte i.
struct ByteMasks {
  std::uint32_t special = 0;  // bytes of the style's to quote, escape or decode
  std::uint32_t text = 0;     // bytes other than padding: blanks (and NULs, for a number)
  std::uint32_t high = 0;     // bytes above 7Fh
  friend bool operator==(const ByteMasks&, const ByteMasks&) = default;
};

template <TextStyle S>
inline constexpr ByteTable SpecialTable = SpecialBytes(S);

// `Nul`: NULs pad the text, as blanks do (stored numbers).
template <TextStyle S, bool Nul = false>
inline ByteMasks LookScalar(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  ByteMasks masks;
  for (std::uint32_t i = 0; i < 16; ++i) {
    const std::uint8_t c = b[i];
    masks.special |= SpecialTable<S>[c] ? 1u << i : 0;
    masks.text |= c != ' ' && (!Nul || c != '\0') ? 1u << i : 0;
    masks.high |= c >= 0x80 ? 1u << i : 0;
  }
  return masks;
}

#if defined(__SSE2__)
template <TextStyle S, bool Nul = false>
inline ByteMasks LookVector(const void* p) {
  const __m128i v = _mm_loadu_si128(static_cast<const __m128i*>(p));
  auto is = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  __m128i special;
  if constexpr (S == TextStyle::Csv) {
    special = _mm_or_si128(_mm_or_si128(is(','), is('"')), _mm_or_si128(is('\r'), is('\n')));
    special = _mm_or_si128(special, v);  // the high bit of each byte counts
  } else if constexpr (S == TextStyle::Tsv) {
    special = _mm_or_si128(_mm_or_si128(is('\t'), is('\r')), _mm_or_si128(is('\n'), is('\\')));
    special = _mm_or_si128(special, v);
  } else if constexpr (S == TextStyle::Copy) {
    special = _mm_or_si128(_mm_or_si128(is('\t'), is('\r')), _mm_or_si128(is('\n'), is('\\')));
    special = _mm_or_si128(_mm_or_si128(special, is('\0')), v);
  } else {
    // Signed, bytes above 7Fh are below 20h too.
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    special = _mm_or_si128(low, _mm_or_si128(is('"'), is('\\')));
  }
  const __m128i padding = Nul ? _mm_or_si128(is(' '), is('\0')) : is(' ');
  return {static_cast<std::uint32_t>(_mm_movemask_epi8(special)),
          ~static_cast<std::uint32_t>(_mm_movemask_epi8(padding)) & 0xFFFF,
          static_cast<std::uint32_t>(_mm_movemask_epi8(v))};
}
#endif

// The kernel the writers use: the vector one where the machine has it.
template <TextStyle S, bool Nul = false>
inline ByteMasks Look(const void* p) {
#if defined(__SSE2__)
  return LookVector<S, Nul>(p);
#else
  return LookScalar<S, Nul>(p);
#endif
}

// Whether `size` bytes at `p` hold none of the style's special bytes; with `High`, bytes
// above 7Fh do not count (text already decoded).
template <TextStyle S, bool High = false>
inline bool PlainBytes(const char* p, std::size_t size) {
  auto plain = [](const ByteMasks& m) { return (m.special & (High ? ~m.high : ~0u)) == 0; };
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    if (!plain(Look<S>(p + i))) return false;
  }
  if (i == size) return true;
  if (size >= 16) return plain(Look<S>(p + size - 16));
  char tail[16];
  std::memset(tail, ' ', sizeof tail);
  std::memcpy(tail, p + i, size - i);
  return plain(Look<S>(tail));
}

}  // namespace korvelin::exporter

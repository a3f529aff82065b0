#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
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
[[gnu::always_inline]] inline ByteMasks LookVector(const void* p) {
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
[[gnu::always_inline]] inline ByteMasks Look(const void* p) {
#if defined(__SSE2__)
  return LookVector<S, Nul>(p);
#else
  return LookScalar<S, Nul>(p);
#endif
}

// How a field of a record is looked at sixteen bytes at a time, planned once per field: from
// its start, ending at its end (a field near the record's end), piece by piece (a field wider
// than 16), or copied out first (a field of a record too short for either).
struct FieldWindow {
  enum class Reach : std::uint8_t { Forward, Backward, Wide, Local };
  Reach reach = Reach::Local;
  std::uint8_t shift = 0;  // Forward and Backward: the field's bytes in the 16 looked at
  std::uint32_t mask = 0;
  std::uint32_t width = 0;
  std::int32_t look = 0;  // where the 16 bytes looked at start, from the field's start
};

// The window of a field at `offset` in records of `recordLength` bytes.
inline FieldWindow WindowOf(std::uint32_t offset, std::uint32_t width, std::size_t recordLength) {
  FieldWindow w;
  w.width = width;
  w.reach = width > 16                    ? FieldWindow::Reach::Wide
            : offset + 16 <= recordLength ? FieldWindow::Reach::Forward
            : offset + width >= 16        ? FieldWindow::Reach::Backward
                                          : FieldWindow::Reach::Local;
  w.mask = width >= 32 ? ~0u : (1u << width) - 1;
  if (w.reach == FieldWindow::Reach::Backward) {
    w.look = static_cast<std::int32_t>(width) - 16;  // before the field
    w.shift = static_cast<std::uint8_t>(16 - width);
  }
  return w;
}

// The text of a field: where it starts and ends without its padding, and its special bytes
// (a mask, not a bool: a byte stored and read back as a word stalls the loop).
struct TextBounds {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t special;
  std::uint32_t high;  // the special bytes above 7Fh
};

// A field wider than 16 bytes, piece by piece.
template <TextStyle S, bool Nul>
[[gnu::always_inline]] inline TextBounds ScanWide(const std::uint8_t* in, std::uint32_t width) {
  TextBounds span{width, 0, 0, 0};
  for (std::uint32_t at = 0;; at += 16) {
    at = std::min(at, width - 16);  // the last piece overlaps the one before
    const ByteMasks piece = Look<S, Nul>(in + at);
    span.special |= piece.special;
    span.high |= piece.high;
    if (piece.text != 0) {
      const auto first = static_cast<std::uint32_t>(std::countr_zero(piece.text));
      const auto last = static_cast<std::uint32_t>(std::countl_zero(piece.text));
      span.begin = std::min(span.begin, at + first);
      span.end = std::max(span.end, at + 32 - last);
    }
    if (at + 16 == width) break;
  }
  if (span.end == 0) span.begin = 0;
  return span;
}

// Inlined: a TextBounds returned from a call goes through memory, and reading it back stalls.
template <TextStyle S, bool Nul = false>
[[gnu::always_inline]] inline TextBounds ScanField(const std::uint8_t* in, const FieldWindow& f) {
  if (f.reach == FieldWindow::Reach::Wide) return ScanWide<S, Nul>(in, f.width);
  const std::uint8_t* look = in + f.look;
  std::uint8_t local[16];
  if (f.reach == FieldWindow::Reach::Local) {
    std::memset(local, ' ', sizeof local);
    std::memcpy(local, in, f.width);
    look = local;
  }
  const ByteMasks m = Look<S, Nul>(look);
  const std::uint32_t special = (m.special >> f.shift) & f.mask;
  const std::uint32_t text = (m.text >> f.shift) & f.mask;
  const std::uint32_t high = (m.high >> f.shift) & f.mask;
  if (text == 0) return {0, 0, special, high};
  return {static_cast<std::uint32_t>(std::countr_zero(text)),
          32 - static_cast<std::uint32_t>(std::countl_zero(text)), special, high};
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

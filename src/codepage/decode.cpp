#include <cstring>

#include "codepage/page_table.h"

namespace korvelin::codepage {
namespace {

constexpr std::uint64_t HighBits = 0x8080808080808080ULL;

// Reserves room for `in` at its widest, three UTF-8 bytes a byte, plus the slack of an 8-byte
// store; the caller writes through the returned pointer and hands back where it stopped.
char* Grow(std::string& out, std::size_t inputSize) {
  const std::size_t start = out.size();
  out.resize(start + inputSize * 3 + 8);
  return out.data() + start;
}

void Shrink(std::string& out, const char* end) {
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// Copies the run of ASCII at `from`, eight bytes at a time, leaving the last few bytes of it
// to the caller's loop. Every built-in single-byte and double-byte page keeps ASCII as it is.
void CopyAscii(const char*& from, const char* end, char*& to) {
  std::uint64_t word;
  while (end - from >= 8 && (std::memcpy(&word, from, 8), (word & HighBits) == 0)) {
    std::memcpy(to, from, 8);
    from += 8;
    to += 8;
  }
}

std::uint8_t Store(char*& to, PackedUtf8 packed) {
  std::memcpy(to, &packed, 4);
  const std::uint8_t meta = PackedMeta(packed);
  to += meta & 3;
  return meta >> 7;
}

std::size_t DecodeSingleByte(const Utf8Table& table, std::string_view in, std::string& out) {
  char* to = Grow(out, in.size());
  const char* from = in.data();
  const char* const end = from + in.size();
  std::size_t undefined = 0;
  while (from != end) {
    CopyAscii(from, end, to);
    // Eight bytes through the table before ASCII is looked for again.
    const char* const stop = end - from > 8 ? from + 8 : end;
    while (from != stop) undefined += Store(to, table[static_cast<std::uint8_t>(*from++)]);
  }
  Shrink(out, to);
  return undefined;
}

char16_t PairCode(const DoubleByteTable& table, std::uint8_t lead, std::uint8_t trail) {
  if (trail < table.firstTrail || trail > table.lastTrail) return UndefinedCode;
  const auto row = static_cast<std::size_t>((*table.row)[lead]);
  return table.pairs[row * (table.lastTrail - table.firstTrail + 1U) + (trail - table.firstTrail)];
}

std::size_t DecodeDoubleByte(const DoubleByteTable& table, std::string_view in, std::string& out) {
  char* to = Grow(out, in.size());
  const char* from = in.data();
  const char* const end = from + in.size();
  std::size_t undefined = 0;
  while (from != end) {
    CopyAscii(from, end, to);
    if (from == end) break;
    const auto lead = static_cast<std::uint8_t>(*from++);
    char16_t code = (*table.single)[lead];
    if (code == LeadCode) {
      code = UndefinedCode;
      if (from != end) {
        const auto trail = static_cast<std::uint8_t>(*from);
        code = PairCode(table, lead, trail);
        // An ASCII byte after a lead byte is read again on its own, as the text's next
        // character; any other trail byte belongs to the undefined pair.
        if (code != UndefinedCode || trail >= 0x80) ++from;
      }
    }
    undefined += Store(to, PackUtf8(code));
  }
  Shrink(out, to);
  return undefined;
}

// The length of the well-formed UTF-8 sequence at the start of `in`, or, when it is not
// well formed, minus the length of its maximal subpart (which becomes one U+FFFD).
std::ptrdiff_t Utf8SequenceLength(std::string_view in) {
  const auto lead = static_cast<std::uint8_t>(in[0]);
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return -1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= in.size()) return -static_cast<std::ptrdiff_t>(k);
    const auto next = static_cast<std::uint8_t>(in[k]);
    if (next < low || next > high) return -static_cast<std::ptrdiff_t>(k);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(length);
}

std::size_t DecodeUtf8(std::string_view in, std::string& out) {
  std::size_t undefined = 0;
  std::size_t copied = 0;  // bytes of `in` before this are in `out`
  std::size_t i = 0;
  while (i < in.size()) {
    std::uint64_t word;
    if (in.size() - i >= 8 && (std::memcpy(&word, in.data() + i, 8), (word & HighBits) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<std::uint8_t>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::ptrdiff_t length = Utf8SequenceLength(in.substr(i));
    if (length > 0) {
      i += static_cast<std::size_t>(length);
      continue;
    }
    out.append(in.data() + copied, i - copied);
    out.append("\xEF\xBF\xBD");
    ++undefined;
    i += static_cast<std::size_t>(-length);
    copied = i;
  }
  out.append(in.data() + copied, in.size() - copied);
  return undefined;
}

}  // namespace

void AppendUtf8(std::string& out, char16_t code) {
  const PackedUtf8 packed = PackUtf8(code);
  const auto bytes = std::bit_cast<std::array<char, 4>>(packed);
  out.append(bytes.data(), PackedMeta(packed) & 3);
}

std::size_t DecodeAppend(CodePage page, std::string_view bytes, std::string& out) {
  const PageEntry& entry = PageAccess::Entry(page);
  switch (entry.kind) {
    case PageKind::Raw:
      out.append(bytes);
      return 0;
    case PageKind::Utf8:
      return DecodeUtf8(bytes, out);
    case PageKind::SingleByte:
      return DecodeSingleByte(*entry.utf8, bytes, out);
    case PageKind::DoubleByte:
      return DecodeDoubleByte(*entry.doubleByte, bytes, out);
  }
  return 0;
}

}  // namespace korvelin::codepage

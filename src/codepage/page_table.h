#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

#include "codepage/code_page.h"

// The built-in pages, shared by the decoder and the lookups.
namespace korvelin::codepage {

inline constexpr char16_t UndefinedCode = 0xFFFD;

// One byte's UTF-8 form, packed for a single 4-byte store: up to three UTF-8 bytes in memory
// order, then a byte holding the length (bits 0-1) and the undefined mark (bit 7).
using PackedUtf8 = std::uint32_t;
using CodeTable = std::array<char16_t, 256>;
using Utf8Table = std::array<PackedUtf8, 256>;

constexpr PackedUtf8 PackUtf8(char16_t code) {
  std::array<std::uint8_t, 4> bytes{};
  std::uint8_t length = 3;
  if (code < 0x80) {
    bytes[0] = static_cast<std::uint8_t>(code);
    length = 1;
  } else if (code < 0x800) {
    bytes[0] = static_cast<std::uint8_t>(0xC0 | code >> 6);
    bytes[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    length = 2;
  } else {
    bytes[0] = static_cast<std::uint8_t>(0xE0 | code >> 12);
    bytes[1] = static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F));
    bytes[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
  }
  bytes[3] = static_cast<std::uint8_t>(length | (code == UndefinedCode ? 0x80 : 0));
  return std::bit_cast<PackedUtf8>(bytes);
}

constexpr std::uint8_t PackedMeta(PackedUtf8 packed) {
  return std::bit_cast<std::array<std::uint8_t, 4>>(packed)[3];
}

constexpr Utf8Table PackTable(const CodeTable& codes) {
  Utf8Table table{};
  for (std::size_t b = 0; b < codes.size(); ++b) table[b] = PackUtf8(codes[b]);
  return table;
}

// A DBCS page: single bytes (LeadCode marks a lead byte) and one row of trail bytes
// firstTrail..lastTrail per lead byte.
inline constexpr char16_t LeadCode = 0xFFFF;
struct DoubleByteTable {
  const CodeTable* single;
  const std::array<std::int16_t, 256>* row;  // the lead byte's row in `pairs`, or -1
  const char16_t* pairs;
  std::uint8_t firstTrail;
  std::uint8_t lastTrail;
};

struct PageEntry {
  int number;
  std::string_view name;
  std::string_view description;
  PageKind kind;
  std::string_view aliases;  // further names, normalised as FindByName does, space separated
  const CodeTable* codes = nullptr;  // single-byte pages
  const Utf8Table* utf8 = nullptr;   // the same, packed
  const DoubleByteTable* doubleByte = nullptr;
};

struct PageAccess {
  static CodePage Make(const PageEntry& entry) { return CodePage(entry); }
  static const PageEntry& Entry(CodePage page) { return *page.entry_; }
};

std::span<const PageEntry> AllPages();
const PageEntry& RawEntry();
const PageEntry& Utf8Entry();

// The last resort of ChooseCodePage: the page the sample's bytes read best in.
CodePageChoice GuessCodePage(std::string_view sample);
// The charset a statistical detector names for the sample, as it spells it ("TIS-620",
// "WINDOWS-1251", "BIG5"); empty when it cannot tell.
std::string DetectCharset(std::string_view sample);

// Without a byte-order mark and surrounding blanks and line ends.
std::string_view TrimBlanks(std::string_view text);

// Appends one character (a code of the Basic Multilingual Plane) as UTF-8.
void AppendUtf8(std::string& out, char16_t code);

}  // namespace korvelin::codepage

#pragma once

#include <cstdint>
#include <string_view>

namespace korvelin::dbf {

// The families of table layouts: which header, descriptors, field encodings and memo file a
// version byte stands for.
enum class Layout : std::uint8_t {
  Unknown,
  DBase2,        // 02h: 8-byte header, 16-byte descriptors, records from 521
  DBase3,        // 03h 83h 07h 87h: dBASE III, and dBASE IV or FoxPro tables without memo
  DBase4,        // 8Bh CBh 43h 63h 7Bh: dBASE IV (ASCII memo pointers into a dBASE IV .DBT)
  DBase7,        // 04h 8Ch: 48-byte descriptors, big-endian binary numbers
  FoxPro,        // F5h FBh: ASCII memo pointers into an .FPT
  VisualFoxPro,  // 30h 31h 32h: the backlink, binary fields, _NullFlags
};

enum class MemoKind : std::uint8_t { None, Dbt3, Dbt4, Fpt };

struct Flavour {
  Layout layout = Layout::Unknown;
  std::string_view words;          // "Visual FoxPro", "dBASE IV with memo", ...
  MemoKind memo = MemoKind::None;  // the memo file its memo fields point into
};

Flavour FlavourOf(std::uint8_t version);

// The versions the interactive program reads: 02h, 03h and 83h.
constexpr bool DialogueReads(std::uint8_t version) {
  return version == 0x02 || version == 0x03 || version == 0x83;
}

}  // namespace korvelin::dbf

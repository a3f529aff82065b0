#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvelin::platform {

// A real-mode address. Linear() folds segment and offset, so B000:8000 and B800:0000 name the
// same byte without any special case.
struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  constexpr std::uint32_t Linear() const {
    return (static_cast<std::uint32_t>(segment) << 4) + offset;
  }
  constexpr FarPtr operator+(std::uint32_t bytes) const {
    return FarPtr{segment, static_cast<std::uint16_t>(offset + bytes)};
  }
};

// The PC's first megabyte (plus the 64 KiB above it that FFFF:FFFF reaches). Every access is
// bounds-checked: an address outside it throws std::out_of_range, so a wrong address fails
// loudly instead of corrupting a neighbour.
class RealMemory {
 public:
  static constexpr std::uint32_t Size = 0x110000;

  RealMemory();

  std::uint8_t Byte(FarPtr at) const;
  void SetByte(FarPtr at, std::uint8_t value);
  // Words are little-endian, as on the PC.
  std::uint16_t Word(FarPtr at) const;
  void SetWord(FarPtr at, std::uint16_t value);
  std::uint32_t DoubleWord(FarPtr at) const;
  void SetDoubleWord(FarPtr at, std::uint32_t value);

  // A checked view of `bytes` bytes from `at`; throws when the range leaves memory.
  std::span<std::uint8_t> Span(FarPtr at, std::uint32_t bytes);
  std::span<const std::uint8_t> Span(FarPtr at, std::uint32_t bytes) const;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace korvelin::platform

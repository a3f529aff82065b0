/*
 * Keeps the PC's memory as one flat, zero-filled vector and indexes it by a FarPtr's linear
 * address. Check runs before any indexing, and the double-word calls are built from two word
 * calls.
 */
#include "platform/pc/real_memory.h"

#include <stdexcept>
#include <string>

namespace korvelin::platform {
namespace {

void Check(std::uint32_t linear, std::uint32_t bytes) {
  // Comparing with Size - linear avoids a sum that could wrap: linear 0x10 plus 0xFFFFFFF8 bytes
  // would come to 8 and pass. An empty range at exactly Size is accepted.
  if (linear > RealMemory::Size || bytes > RealMemory::Size - linear) {
    throw std::out_of_range("real memory access at " + std::to_string(linear) + " for " +
                            std::to_string(bytes) + " bytes");
  }
}

}  // namespace

RealMemory::RealMemory() : bytes_(Size, 0) {}

std::uint8_t RealMemory::Byte(FarPtr at) const {
  Check(at.Linear(), 1);
  return bytes_[at.Linear()];
}

void RealMemory::SetByte(FarPtr at, std::uint8_t value) {
  Check(at.Linear(), 1);
  bytes_[at.Linear()] = value;
}

std::uint16_t RealMemory::Word(FarPtr at) const {
  Check(at.Linear(), 2);
  auto i = at.Linear();
  return static_cast<std::uint16_t>(bytes_[i] | (bytes_[i + 1] << 8));
}

void RealMemory::SetWord(FarPtr at, std::uint16_t value) {
  Check(at.Linear(), 2);
  auto i = at.Linear();
  bytes_[i] = static_cast<std::uint8_t>(value);
  bytes_[i + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t RealMemory::DoubleWord(FarPtr at) const {
  // FarPtr's + wraps inside the segment, so at 1234:FFFE the high word comes from 1234:0000.
  return Word(at) | (static_cast<std::uint32_t>(Word(at + 2)) << 16);
}

void RealMemory::SetDoubleWord(FarPtr at, std::uint32_t value) {
  SetWord(at, static_cast<std::uint16_t>(value));
  SetWord(at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::span<std::uint8_t> RealMemory::Span(FarPtr at, std::uint32_t bytes) {
  // The range is checked linearly, so a span may run past its segment's end.
  Check(at.Linear(), bytes);
  return {bytes_.data() + at.Linear(), bytes};
}

std::span<const std::uint8_t> RealMemory::Span(FarPtr at, std::uint32_t bytes) const {
  Check(at.Linear(), bytes);
  return {bytes_.data() + at.Linear(), bytes};
}

}  // namespace korvelin::platform

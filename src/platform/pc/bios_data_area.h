#pragma once

#include <cstdint>

#include "platform/pc/real_memory.h"

namespace korvelin::platform {

namespace bda {
constexpr std::uint16_t Segment = 0x40;
constexpr std::uint16_t ToggleFlags = 0x17;      // byte: bits 4-7 Scroll, Num, Caps Lock, Insert
constexpr std::uint16_t KeyboardHead = 0x1A;     // word: offset of the oldest key in the ring
constexpr std::uint16_t KeyboardTail = 0x1C;     // word: offset of the next free slot
constexpr std::uint16_t KeyboardBuffer = 0x1E;   // 16 words, up to 0x3D
constexpr std::uint16_t KeyboardBufferEnd = 0x3E;
constexpr std::uint16_t VideoMode = 0x49;        // byte
constexpr std::uint16_t CursorPosition = 0x50;   // word per page: low byte column, high byte row
constexpr std::uint16_t CursorShape = 0x60;      // word: low byte end line, high byte start line
constexpr std::uint16_t TimerTicks = 0x6C;       // double word: ticks since midnight, 18.2065 a second
constexpr std::uint16_t RowsMinusOne = 0x84;     // byte: kept by EGA and VGA BIOSes
constexpr std::uint32_t TicksPerDay = 0x1800B0;
}  // namespace bda

namespace toggle {
constexpr std::uint8_t ScrollLock = 0x10;
constexpr std::uint8_t NumLock = 0x20;
constexpr std::uint8_t CapsLock = 0x40;
constexpr std::uint8_t Insert = 0x80;
}  // namespace toggle

// A typed view over 0040:0000. It owns nothing: the bytes live in RealMemory.
class BiosDataArea {
 public:
  explicit BiosDataArea(RealMemory& memory) : memory_(memory) {}

  std::uint8_t ToggleFlags() const { return memory_.Byte(At(bda::ToggleFlags)); }
  void SetToggleFlags(std::uint8_t v) { memory_.SetByte(At(bda::ToggleFlags), v); }
  std::uint16_t CursorShape() const { return memory_.Word(At(bda::CursorShape)); }
  void SetCursorShape(std::uint16_t v) { memory_.SetWord(At(bda::CursorShape), v); }
  // Page 0 cursor, 0-based.
  std::uint8_t CursorColumn() const { return memory_.Byte(At(bda::CursorPosition)); }
  std::uint8_t CursorRow() const { return memory_.Byte(At(bda::CursorPosition + 1)); }
  void SetCursor(std::uint8_t row, std::uint8_t column) {
    memory_.SetByte(At(bda::CursorPosition), column);
    memory_.SetByte(At(bda::CursorPosition + 1), row);
  }
  std::uint8_t VideoMode() const { return memory_.Byte(At(bda::VideoMode)); }
  void SetVideoMode(std::uint8_t v) { memory_.SetByte(At(bda::VideoMode), v); }
  std::uint32_t TimerTicks() const { return memory_.DoubleWord(At(bda::TimerTicks)); }
  void SetTimerTicks(std::uint32_t v) { memory_.SetDoubleWord(At(bda::TimerTicks), v); }
  std::uint8_t RowsMinusOne() const { return memory_.Byte(At(bda::RowsMinusOne)); }
  void SetRowsMinusOne(std::uint8_t v) { memory_.SetByte(At(bda::RowsMinusOne), v); }

  static constexpr FarPtr At(std::uint16_t offset) { return FarPtr{bda::Segment, offset}; }

 private:
  RealMemory& memory_;
};

}  // namespace korvelin::platform

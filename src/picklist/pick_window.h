#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvelin::picklist {

// The window every pick list is drawn in, stored counted from 0 whatever convention the
// caller gave it in. innerWidth is the width of every list line and of the bar.
struct PickWindowRecord {
  std::uint8_t top = 0;
  std::uint8_t bottom = 0;
  std::uint8_t left = 0;
  std::uint8_t right = 0;
  std::uint8_t style = 1;
  std::string title;
  std::int16_t innerWidth = 0;
};

// Frame styles: 0 draws no border, 1 a single line, 2 a double line.
enum class FrameStyle : std::uint8_t { None = 0, Single = 1, Double = 2 };

inline constexpr std::uint8_t UpMark = 0x18;
inline constexpr std::uint8_t DownMark = 0x19;

// The window SetPickWindow makes of its arguments. zeroBased: a, b, c, d are top row, left
// column, bottom row, right column counted from 0; otherwise left column, top row, right
// column, bottom row counted from 1.
PickWindowRecord MakePickWindow(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                std::uint8_t style, std::string_view title, bool zeroBased);

}  // namespace korvelin::picklist

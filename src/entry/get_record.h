#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/runtime/heap.h"

namespace korvelin::entry {

// GET type codes; callers pass them as plain bytes, so this stays an unscoped enum.
enum GetType : std::uint8_t {
  TypeLogical = 0,
  TypeByte,
  TypeChar,
  TypeDate,
  TypeTime,
  TypeReal,
  TypeString,
  TypeWord,
  TypeInteger,
  TypeShort,
  TypeLong
};

// The caller's variable, by type: logical and byte uint8_t*, char char*, date, time and
// string std::string*, real double*, word uint16_t*, integer int16_t*, short int8_t*,
// long int32_t*.
using GetVariable = std::variant<std::uint8_t*, char*, std::string*, double*, std::uint16_t*,
                                 std::int16_t*, std::int8_t*, std::int32_t*>;

using HookProc = std::function<void()>;
using CharSet = std::bitset<256>;

constexpr std::uint8_t NoFunction = 0xFF;
constexpr std::size_t MaxRangeText = 14;

// One entry field. The say text and the picture live in heap blocks of their own (a length
// byte, then the characters), so the heap budget sees every GET as the form grows.
struct GetRecord {
  platform::HeapBlock recordBlock;   // this record's share of the heap
  platform::HeapBlock sayBlock;      // length + say text
  platform::HeapBlock pictureBlock;  // length + picture; empty for GETs without one
  std::uint8_t pictureSize = 0;
  std::uint8_t function = NoFunction;
  std::uint8_t normalAttr = 0;
  std::uint8_t enhancedAttr = 0;
  std::uint8_t row = 0;
  std::uint8_t sayCol = 0;
  // Wider than a byte: a long say text after a late column must not wrap the field onto
  // column 1 of its own row.
  std::uint16_t startCol = 0;
  GetVariable variable;
  std::uint16_t lastCol = 0;
  std::int8_t decimals = 0;
  std::string leftDelim;
  std::string rightDelim;
  bool required = false;
  bool rangeCheck = false;
  bool clearOnKey = false;
  std::string rangeLow;
  std::string rangeHigh;
  std::uint8_t fieldType = TypeString;
  HookProc whenHook;
  HookProc validHook;
  std::uint8_t number = 0;
  std::uint8_t width = 0;
  std::string* savedHookBuffer = nullptr;

  std::string_view SayText() const { return BlockText(sayBlock); }
  std::string_view Picture() const { return BlockText(pictureBlock); }
  bool HasPicture() const { return !pictureBlock.empty(); }

  static std::string_view BlockText(const platform::HeapBlock& block) {
    if (block.empty() || block.size() == 0) return {};
    const auto* bytes = reinterpret_cast<const char*>(block.data());
    const std::size_t length = std::min<std::size_t>(block.data()[0], block.size() - 1);
    return std::string_view(bytes + 1, length);
  }
};

}  // namespace korvelin::entry

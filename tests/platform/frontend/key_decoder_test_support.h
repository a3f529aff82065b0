/*
 * Shared helpers for the key decoder tests: short ways to write expected keys, to empty a
 * decoder's queue and to print a key when a comparison fails.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/frontend/key_decoder.h"

namespace korvelin::platform {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in KeyCode's namespace and
// not move into key_test.
inline void PrintTo(const KeyCode& key, std::ostream* out) {
  *out << "{" << int{key.character} << ", " << int{key.scan} << "}";
}

namespace key_test {

using Keys = std::vector<KeyCode>;

// Every key the decoder has ready, oldest first.
inline Keys Drain(KeyDecoder& decoder) {
  Keys keys;
  while (auto key = decoder.Next()) keys.push_back(*key);
  return keys;
}

inline KeyCode Ext(std::uint8_t scan) { return KeyCode::Extended(scan); }
inline KeyCode Chr(std::uint8_t c) { return KeyCode::Char(c); }

}  // namespace key_test
}  // namespace korvelin::platform

// Feeds the key decoder arbitrary characters, library key codes and pauses, and checks what
// must hold whatever the terminal sends: every key is a character or an extended key with a
// scan code, no input yields more than two keys, and a pause settles whatever was held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/frontend/key_decoder.h"
#include "platform/terminal/curses_keys.h"

using korvelin::platform::KeyCode;
using korvelin::platform::KeyDecoder;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::size_t Drain(KeyDecoder& decoder) {
  std::size_t count = 0;
  while (auto key = decoder.Next()) {
    Check(key->character != 0 || key->scan != 0);
    ++count;
  }
  return count;
}

// The millisecond clock, which wraps as the host's does.
__attribute__((no_sanitize("unsigned-integer-overflow"))) std::uint32_t Later(std::uint32_t ms,
                                                                              std::uint32_t by) {
  return ms + by;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder{korvelin::platform::FromLibraryKey};
  decoder.Bind(0x200 + 1, KeyCode::Extended(115));
  std::uint32_t nowMs = 0xFFFFFF00u;  // near the wrap, so it is crossed too
  std::size_t inputs = 0;
  std::size_t keys = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t op = data[i] >> 6;
    std::uint8_t arg = data[i] & 0x3F;
    std::uint8_t next = i + 1 < size ? data[i + 1] : 0;
    switch (op) {
      case 0:  // an ASCII character; the low codes and Esc are the interesting ones
        decoder.AddCharacter(arg < 0x20 ? arg : static_cast<char32_t>(arg + 0x20 + (next & 0x20)),
                             nowMs);
        ++inputs;
        break;
      case 1:  // a character beyond ASCII
        decoder.AddCharacter(static_cast<char32_t>(0x80 + arg * 0x100 + next), nowMs);
        ++i;
        ++inputs;
        break;
      case 2:  // a library key code, known or not
        decoder.AddLibraryKey(0x100 + arg * 8 + (next & 7));
        ++i;
        ++inputs;
        break;
      default:  // time passes
        nowMs = Later(nowMs, arg);
        decoder.Timeout(nowMs);
        if (arg >= KeyDecoder::EscTimeoutMs) Check(!decoder.Holding());
        break;
    }
    keys += Drain(decoder);
    Check(keys <= 2 * inputs);
  }
  decoder.Timeout(Later(nowMs, KeyDecoder::EscTimeoutMs));
  Check(!decoder.Holding());
  Drain(decoder);
  return 0;
}

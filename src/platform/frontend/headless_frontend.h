#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/frontend/clocks.h"
#include "platform/frontend/frontend.h"

namespace korvelin::platform {

// Thrown when a test's program asks for a key the script does not have, so no test can hang.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script is exhausted") {}
};

// The frontend for tests: keys come from a script, the last presented screen can be read back
// as text and attributes, and time is a FakeClock that waits in the script move on.
class HeadlessFrontend final : public Frontend {
 public:
  explicit HeadlessFrontend(FakeClock& clock) : clock_(clock) {}

  void PushKey(KeyCode key) { script_.push_back(key); }
  // Each byte (code page 437) is one character key.
  void PushText(std::string_view text);
  void PushExtended(std::uint8_t scan) { script_.push_back(KeyCode::Extended(scan)); }
  // Time passes before the next key arrives.
  void PushWait(std::uint32_t ms) {
    if (ms > 0) script_.push_back(Wait{ms});
  }
  bool ScriptEmpty() const { return script_.empty(); }

  void Present(const TextScreen& screen, const CursorState& cursor) override;
  std::optional<KeyCode> ReadKey(std::optional<std::uint32_t> timeoutMs) override;
  void Tone(std::optional<std::uint16_t> hz) override { tones_.push_back(hz ? *hz : 0); }

  // The last presented screen: 25 lines of UTF-8 (code page 437 glyphs, trailing blanks kept).
  std::vector<std::string> ScreenText() const;
  std::string Line(int row) const;  // 0-based row
  // Attribute of each cell, [row][column].
  std::vector<std::vector<std::uint8_t>> Attributes() const;
  const CursorState& LastCursor() const { return cursor_; }
  bool LastBlinkEnabled() const { return blink_; }
  int PresentCount() const { return presents_; }
  // Tone starts in hertz, 0 for each tone stop.
  const std::vector<std::uint16_t>& Tones() const { return tones_; }

 private:
  struct Wait {
    std::uint32_t ms;
  };
  FakeClock& clock_;
  std::deque<std::variant<KeyCode, Wait>> script_;
  std::vector<std::uint8_t> cells_ = std::vector<std::uint8_t>(ScreenBytes, 0);
  CursorState cursor_{};
  bool blink_ = true;
  int presents_ = 0;
  std::vector<std::uint16_t> tones_;
};

}  // namespace korvelin::platform

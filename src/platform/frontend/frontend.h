#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace korvelin::platform {

// A key as the PC keyboard delivers it: a character code, or character 0 and the scan code
// of an extended key (arrows, function keys, Alt combinations).
struct KeyCode {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;

  bool operator==(const KeyCode&) const = default;
  static constexpr KeyCode Char(std::uint8_t c, std::uint8_t scan = 0) { return {c, scan}; }
  static constexpr KeyCode Extended(std::uint8_t scan) { return {0, scan}; }
};

// Where and how the BIOS shows the cursor. Row and column are 0-based screen positions;
// shape is the BIOS word (high byte start line, low byte end line; bit 5 of the start line
// set means no cursor).
struct CursorState {
  int row = 0;
  int column = 0;
  std::uint16_t shape = 0x0607;

  bool Visible() const { return (shape & 0x2000) == 0; }
};

constexpr int ScreenColumns = 80;
constexpr int ScreenRowCount = 25;
constexpr int ScreenBytes = ScreenColumns * ScreenRowCount * 2;

// A read-only view of the displayed text page: 2000 cells of character then attribute.
// blinkEnabled is bit 5 of the mode-control byte: off, attribute bit 7 means bright background.
struct TextScreen {
  std::span<const std::uint8_t, ScreenBytes> cells;
  bool blinkEnabled = true;
  bool monochrome = false;

  std::uint8_t Char(int row, int column) const { return cells[Index(row, column)]; }
  std::uint8_t Attr(int row, int column) const { return cells[Index(row, column) + 1]; }
  static constexpr std::size_t Index(int row, int column) {
    return static_cast<std::size_t>((row * ScreenColumns + column) * 2);
  }
};

// The date and time source. Tests use a fake one they move by hand.
struct DosDate {
  std::uint16_t year = 1980;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t dayOfWeek = 2;  // 0 Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since local midnight; wraps to 0 at midnight.
  virtual std::uint32_t MsSinceMidnight() = 0;
  virtual DosDate Today() = 0;
  // Lets time pass (a real clock sleeps, a fake one advances).
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// The only seam to the outside world: shows the emulated screen and brings keys in.
class Frontend {
 public:
  virtual ~Frontend() = default;
  virtual void Present(const TextScreen& screen, const CursorState& cursor) = 0;
  // Waits up to timeoutMs for a key (nullopt: without limit, 0: only looks). Returns nullopt
  // when none came, or early when a break signal is pending (see break_signal.h).
  virtual std::optional<KeyCode> ReadKey(std::optional<std::uint32_t> timeoutMs) = 0;
  // The speaker: a tone in hertz, or nullopt for silence.
  virtual void Tone(std::optional<std::uint16_t> hz) = 0;
};

}  // namespace korvelin::platform

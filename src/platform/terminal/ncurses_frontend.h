#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/frontend/colour.h"
#include "platform/frontend/frontend.h"
#include "platform/frontend/key_decoder.h"
#include "platform/terminal/curses_keys.h"

struct screen;  // the terminal library's SCREEN; its header stays out of ours

namespace korvelin::platform {

// The emulated text screen on a real terminal: the 80 x 25 cells at the top left, code page
// 437 glyphs as Unicode, attributes as colours, the BIOS cursor, and keys decoded into PC key
// codes. Only cells that changed since the last frame are sent.
//
// The terminal is put back on every ending: Close() or the destructor (normal end, an
// exception unwinding through main), std::terminate, exit(), and fatal signals (restored, then
// the signal is raised again). Afterwards the last frame is printed as plain text, so the final
// screen stays in view above the shell's prompt, as it would on the PC.
class NcursesFrontend final : public Frontend {
 public:
  // Takes the controlling terminal (else standard input and output when both are terminals).
  // Throws std::runtime_error with a message for the user when there is no usable terminal.
  // Only one may be open at a time.
  static std::unique_ptr<NcursesFrontend> Open();

  ~NcursesFrontend() override;
  NcursesFrontend(const NcursesFrontend&) = delete;
  NcursesFrontend& operator=(const NcursesFrontend&) = delete;

  void Present(const TextScreen& screen, const CursorState& cursor) override;
  std::optional<KeyCode> ReadKey(std::optional<std::uint32_t> timeoutMs) override;
  void Tone(std::optional<std::uint16_t> hz) override;

  // Restores the terminal and prints the last frame; later calls do nothing.
  void Close();

  ColourMode Colours() const { return colourMode_; }

 private:
  NcursesFrontend(::screen* terminal, std::FILE* in, std::FILE* out, bool ownsTty);

  void LearnModifiedKeys();
  void Draw();
  void DrawNotice();
  void DrawRow(int row);
  void PlaceCursor();
  short PairFor(const CellStyle& style);
  void ReadInput(int waitMs);
  void OnResize();

  ::screen* terminal_;
  std::FILE* in_;
  std::FILE* out_;
  bool ownsTty_;  // in_ and out_ are one stream on /dev/tty, ours to close
  bool open_ = true;
  bool altScreen_ = false;                // the terminal switches screens, so the last frame is reprinted
  const char* cursorStyle_ = nullptr;     // terminfo's Ss (cursor shape), when it has one
  bool cursorStyled_ = false;
  ColourMode colourMode_ = ColourMode::None;
  KeyDecoder decoder_{FromLibraryKey};

  std::array<std::uint8_t, ScreenBytes> frame_{};  // the last frame presented
  std::array<std::uint8_t, ScreenBytes> drawn_{};  // what the terminal shows of it
  bool presented_ = false;
  bool drawnValid_ = false;  // false: drawn_ is unknown, redraw every cell
  bool noticeShown_ = false;
  bool blinkEnabled_ = true;
  bool monochrome_ = false;
  CursorState cursor_{};
  int cursorVisibility_ = -1;  // what curs_set was last given
  bool toneOn_ = false;
  std::array<short, 256> pairs_{};  // colour pair of foreground * 16 + background; 0 none yet
  short nextPair_ = 1;
};

}  // namespace korvelin::platform

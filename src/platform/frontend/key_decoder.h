#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/frontend/frontend.h"
#include "platform/frontend/keys.h"

namespace korvelin::platform {

// The keys that come in plain, Shift, Ctrl and Alt forms with a scan code for each.
enum class NavKey : std::uint8_t {
  Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12
};

// Modifier bits as terminals encode them (xterm's parameter minus one).
namespace mod {
constexpr std::uint8_t Shift = 1;
constexpr std::uint8_t Alt = 2;
constexpr std::uint8_t Ctrl = 4;
}  // namespace mod

// The PC key for a navigation or function key held with modifiers. Alt wins over Ctrl, Ctrl
// over Shift, as only one of them has a scan code of its own.
KeyCode ModifiedKey(NavKey key, std::uint8_t modifiers);

// The character an Alt combination of c gives on the PC: 0 and the scan code of the key.
std::optional<KeyCode> AltKey(char32_t c);

// The PC key for a fixed key code of a terminal library, if it names one. The terminal
// frontend hands its library's table to the decoder, so this layer needs no library header.
using LibraryKeyTable = std::optional<KeyCode> (*)(int libraryKey);

// Turns what the terminal delivers into PC key codes. It is pure: the caller feeds characters
// and library key codes with the time they came (milliseconds from any fixed start), and tells
// it when time passed without input, so a lone Esc is told from the start of an escape
// sequence (or an Alt combination) by the time that follows it.
class KeyDecoder {
 public:
  // Library key codes are looked up among the bound ones, then in libraryKeys (when given).
  explicit KeyDecoder(LibraryKeyTable libraryKeys = nullptr) : libraryKeys_(libraryKeys) {}

  // An Esc not followed by more input within this time is the Esc key itself.
  static constexpr std::uint32_t EscTimeoutMs = 40;

  // A library key code learnt at run time (the terminal's modified cursor keys).
  void Bind(int libraryKey, KeyCode key);

  void AddCharacter(char32_t c, std::uint32_t nowMs);
  void AddLibraryKey(int libraryKey);
  // No input came up to nowMs: settles a held Esc or sequence once EscTimeoutMs have passed.
  void Timeout(std::uint32_t nowMs);

  // The oldest decoded key, if any.
  std::optional<KeyCode> Next();
  // True while input is held back waiting for what follows (call Timeout within EscTimeoutMs).
  bool Holding() const { return state_ != State::Ground; }

 private:
  enum class State : std::uint8_t { Ground, Escape, Csi, Ss3, Discard };
  static constexpr std::size_t MaxSequence = 16;

  void Ground(char32_t c);
  void Escape(char32_t c);
  void Sequence(char32_t c);
  void FinishSequence(char32_t final);
  void Emit(KeyCode key) { keys_.push_back(key); }

  LibraryKeyTable libraryKeys_;
  State state_ = State::Ground;
  std::uint32_t heldSinceMs_ = 0;
  std::string params_;  // parameter bytes of the sequence being read
  std::deque<KeyCode> keys_;
  std::array<std::pair<int, KeyCode>, 80> bound_{};
  std::size_t boundCount_ = 0;
};

}  // namespace korvelin::platform

#include "platform/frontend/key_decoder.h"

#include "platform/frontend/cp437.h"

namespace korvelin::platform {

namespace {

struct ModifiedScans {
  std::uint8_t plain, shift, ctrl, alt;
};

// Indexed by NavKey. Shifted cursor keys keep the plain code, as on the PC.
constexpr std::array<ModifiedScans, 22> NavScans{{
    {71, 71, 119, 151},  {72, 72, 141, 152},  {73, 73, 132, 153},  {75, 75, 115, 155},
    {77, 77, 116, 157},  {79, 79, 117, 159},  {80, 80, 145, 160},  {81, 81, 118, 161},
    {82, 82, 146, 162},  {83, 83, 147, 163},  {59, 84, 94, 104},   {60, 85, 95, 105},
    {61, 86, 96, 106},   {62, 87, 97, 107},   {63, 88, 98, 108},   {64, 89, 99, 109},
    {65, 90, 100, 110},  {66, 91, 101, 111},  {67, 92, 102, 112},  {68, 93, 103, 113},
    {133, 135, 137, 139}, {134, 136, 138, 140},
}};

struct AltScan {
  char32_t c;
  std::uint8_t scan;
};

// The US layout's keys by scan code, for Alt combinations (Alt-A is 0, 30).
constexpr std::array<AltScan, 50> AltScans{{
    {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22}, {'i', 23},
    {'o', 24}, {'p', 25}, {'[', 26}, {']', 27}, {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33},
    {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37}, {'l', 38}, {';', 39}, {'\'', 40}, {'`', 41},
    {'\\', 43}, {'z', 44}, {'x', 45}, {'c', 46}, {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50},
    {',', 51}, {'.', 52}, {'/', 53}, {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123},
    {'5', 124}, {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130},
    {'=', 131}, {8, 14}, {127, 14}, {13, 28},
}};

// xterm's numbers for "CSI n ~" keys.
std::optional<NavKey> TildeKey(int n) {
  switch (n) {
    case 1: case 7: return NavKey::Home;
    case 2: return NavKey::Ins;
    case 3: return NavKey::Del;
    case 4: case 8: return NavKey::End;
    case 5: return NavKey::PgUp;
    case 6: return NavKey::PgDn;
    case 23: return NavKey::F11;
    case 24: return NavKey::F12;
    default: break;
  }
  if (n >= 11 && n <= 15) return static_cast<NavKey>(static_cast<int>(NavKey::F1) + n - 11);
  if (n >= 17 && n <= 21) return static_cast<NavKey>(static_cast<int>(NavKey::F6) + n - 17);
  return std::nullopt;
}

// The key named by the final byte of "CSI ... x" or "SS3 x".
std::optional<NavKey> FinalKey(char32_t final) {
  switch (final) {
    case 'A': return NavKey::Up;
    case 'B': return NavKey::Down;
    case 'C': return NavKey::Right;
    case 'D': return NavKey::Left;
    case 'H': return NavKey::Home;
    case 'F': return NavKey::End;
    case 'P': return NavKey::F1;
    case 'Q': return NavKey::F2;
    case 'R': return NavKey::F3;
    case 'S': return NavKey::F4;
    default: return std::nullopt;
  }
}

// Splits "1;5" into its numbers; an empty field is 0. Returns false for anything else
// (private markers such as '?', intermediates, numbers that do not fit).
bool ParseParams(const std::string& text, std::array<int, 4>& values, std::size_t& count) {
  count = 0;
  values.fill(0);
  if (text.empty()) return true;
  count = 1;
  for (char c : text) {
    if (c == ';') {
      if (count == values.size()) return false;
      ++count;
    } else if (c >= '0' && c <= '9') {
      int& v = values[count - 1];
      if (v > 999) return false;
      v = v * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return true;
}

// The millisecond clock wraps after 49 days: the time between two readings is taken modulo
// 2^32, on purpose (so the unsigned-overflow check is off here).
#if defined(__clang__)
__attribute__((no_sanitize("unsigned-integer-overflow")))
#endif
std::uint32_t Elapsed(std::uint32_t now, std::uint32_t since) {
  return now - since;
}

}  // namespace

KeyCode ModifiedKey(NavKey key, std::uint8_t modifiers) {
  const ModifiedScans& scans = NavScans[static_cast<std::size_t>(key)];
  if (modifiers & mod::Alt) return KeyCode::Extended(scans.alt);
  if (modifiers & mod::Ctrl) return KeyCode::Extended(scans.ctrl);
  if (modifiers & mod::Shift) return KeyCode::Extended(scans.shift);
  return KeyCode::Extended(scans.plain);
}

std::optional<KeyCode> AltKey(char32_t c) {
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  for (const AltScan& entry : AltScans) {
    if (entry.c == c) return KeyCode::Extended(entry.scan);
  }
  return std::nullopt;
}

void KeyDecoder::Bind(int libraryKey, KeyCode key) {
  for (std::size_t i = 0; i < boundCount_; ++i) {
    if (bound_[i].first == libraryKey) {
      bound_[i].second = key;
      return;
    }
  }
  if (boundCount_ < bound_.size()) bound_[boundCount_++] = {libraryKey, key};
}

void KeyDecoder::AddCharacter(char32_t c, std::uint32_t nowMs) {
  switch (state_) {
    case State::Ground: Ground(c); break;
    case State::Escape: Escape(c); break;
    case State::Csi:
    case State::Ss3:
    case State::Discard: Sequence(c); break;
  }
  if (state_ != State::Ground) heldSinceMs_ = nowMs;
}

void KeyDecoder::AddLibraryKey(int libraryKey) {
  // A key the library recognised ends whatever sequence was held: the Esc before it is the
  // Meta prefix of terminals that send Alt that way.
  bool meta = state_ == State::Escape;
  state_ = State::Ground;
  params_.clear();
  std::optional<KeyCode> key;
  for (std::size_t i = 0; i < boundCount_ && !key; ++i) {
    if (bound_[i].first == libraryKey) key = bound_[i].second;
  }
  if (!key && libraryKeys_) key = libraryKeys_(libraryKey);
  if (!key) return;
  if (meta && key->character == 0 && key->scan >= scan::F1 && key->scan < scan::F1 + 10) {
    key = KeyCode::Extended(static_cast<std::uint8_t>(key->scan - scan::F1 + scan::AltF1));
  }
  Emit(*key);
}

void KeyDecoder::Timeout(std::uint32_t nowMs) {
  if (state_ == State::Ground || Elapsed(nowMs, heldSinceMs_) < EscTimeoutMs) return;
  if (state_ == State::Escape) {
    Emit(KeyCode::Char(key::Esc));
  } else if (state_ != State::Discard && params_.empty()) {
    // "Esc [" or "Esc O" with nothing after it was Alt-[ or Alt-O.
    Emit(*AltKey(state_ == State::Csi ? U'[' : U'o'));
  }
  // A sequence cut short names no key; it is dropped rather than typed as text.
  state_ = State::Ground;
  params_.clear();
}

std::optional<KeyCode> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  KeyCode key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Ground(char32_t c) {
  if (c == key::Esc) {
    state_ = State::Escape;
  } else if (c == 0) {
    Emit(KeyCode::Extended(scan::NullKey));
  } else if (c == 127) {
    Emit(KeyCode::Char(key::Backspace));  // the Backspace key of most terminals
  } else if (c < 32) {
    Emit(KeyCode::Char(static_cast<std::uint8_t>(c)));
  } else if (auto code = UnicodeToCp437(c)) {
    Emit(KeyCode::Char(*code));
  }
  // A character with no code page 437 form cannot be typed on the PC and is dropped.
}

void KeyDecoder::Escape(char32_t c) {
  state_ = State::Ground;
  if (c == '[') {
    state_ = State::Csi;
  } else if (c == 'O') {
    state_ = State::Ss3;
  } else if (c == key::Esc) {
    Emit(KeyCode::Char(key::Esc));
    state_ = State::Escape;
  } else if (auto alt = AltKey(c)) {
    Emit(*alt);
  } else if (c == key::Tab) {
    Emit(KeyCode::Extended(165));  // Alt-Tab
  } else {
    Emit(KeyCode::Char(key::Esc));
    Ground(c);
  }
}

void KeyDecoder::Sequence(char32_t c) {
  bool parameter = c >= 0x20 && c <= 0x3F;
  bool final = c >= 0x40 && c <= 0x7E;
  if (state_ == State::Discard) {
    if (parameter) return;
    state_ = State::Ground;
    if (!final) Ground(c);
    return;
  }
  if (final) {
    FinishSequence(c);
  } else if (parameter && params_.size() < MaxSequence) {
    params_.push_back(static_cast<char>(c));
  } else if (parameter) {
    // Overlong: no key is that long, so the rest of it is swallowed up to its final byte.
    state_ = State::Discard;
    params_.clear();
  } else {
    // Not part of a sequence: drop what was held and take the character afresh.
    state_ = State::Ground;
    params_.clear();
    Ground(c);
  }
}

void KeyDecoder::FinishSequence(char32_t final) {
  std::array<int, 4> values{};
  std::size_t count = 0;
  bool valid = ParseParams(params_, values, count);
  params_.clear();
  State kind = state_;
  state_ = State::Ground;
  if (!valid) return;
  if (kind == State::Csi && final == 'Z' && count == 0) {
    Emit(KeyCode::Extended(scan::ShiftTab));
    return;
  }
  std::optional<NavKey> key;
  int modifierParam = 1;
  if (kind == State::Csi && final == '~') {
    key = TildeKey(values[0]);
    if (count >= 2) modifierParam = values[1];
  } else {
    key = FinalKey(final);
    if (count >= 2) modifierParam = values[1];
    else if (kind == State::Ss3 && count == 1) modifierParam = values[0];  // "Esc O 5 P"
  }
  if (!key || modifierParam < 1 || modifierParam > 16) return;
  Emit(ModifiedKey(*key, static_cast<std::uint8_t>((modifierParam - 1) & 0x07)));
}

}  // namespace korvelin::platform

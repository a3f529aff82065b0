/*
 * Translates a key code in three stages: a switch for keys with one fixed result, arithmetic for
 * function keys, then a table search. The last two pass a base key and its modifiers to
 * ModifiedKey, and a code that matches nothing gives nullopt.
 */
#include "platform/terminal/curses_keys.h"

#include <curses.h>

namespace korvelin::platform {

namespace {

struct LibraryKey {
  int code;
  NavKey key;
  std::uint8_t modifiers;
};

// The size must follow the rows: too many won't compile, and too few leave zeroed entries that
// would match code 0.
constexpr std::array<LibraryKey, 25> LibraryKeys{{
    {KEY_HOME, NavKey::Home, 0},
    {KEY_UP, NavKey::Up, 0},
    {KEY_PPAGE, NavKey::PgUp, 0},
    {KEY_LEFT, NavKey::Left, 0},
    {KEY_RIGHT, NavKey::Right, 0},
    {KEY_END, NavKey::End, 0},
    {KEY_DOWN, NavKey::Down, 0},
    {KEY_NPAGE, NavKey::PgDn, 0},
    {KEY_IC, NavKey::Ins, 0},
    {KEY_DC, NavKey::Del, 0},
    {KEY_SHOME, NavKey::Home, mod::Shift},
    {KEY_SR, NavKey::Up, mod::Shift},
    {KEY_SPREVIOUS, NavKey::PgUp, mod::Shift},
    {KEY_SLEFT, NavKey::Left, mod::Shift},
    {KEY_SRIGHT, NavKey::Right, mod::Shift},
    {KEY_SEND, NavKey::End, mod::Shift},
    {KEY_SF, NavKey::Down, mod::Shift},
    {KEY_SNEXT, NavKey::PgDn, mod::Shift},
    {KEY_SIC, NavKey::Ins, mod::Shift},
    {KEY_SDC, NavKey::Del, mod::Shift},
    // The keypad's corners and centre, where the terminal reports them apart.
    {KEY_A1, NavKey::Home, 0},
    {KEY_A3, NavKey::PgUp, 0},
    {KEY_C1, NavKey::End, 0},
    {KEY_C3, NavKey::PgDn, 0},
    {KEY_LL, NavKey::End, 0},
}};

}  // namespace

std::optional<KeyCode> FromLibraryKey(int libraryKey) {
  switch (libraryKey) {
    case KEY_BACKSPACE:
      return KeyCode::Char(key::Backspace);
    case KEY_ENTER:
      return KeyCode::Char(key::Enter);
    case KEY_BTAB:
      return KeyCode::Extended(scan::ShiftTab);
    case KEY_B2:
      return KeyCode::Extended(scan::Centre);
    default:
      break;
  }
  // The terminal library numbers F13 and up as the modified forms, in groups of twelve:
  // Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift.
  if (libraryKey > KEY_F0 && libraryKey <= KEY_F(64)) {
    // KEY_F(29) gives n = 28: 28 % 12 = 4 selects F5 and 28 / 12 = 2 selects Ctrl. The limit of 64
    // keeps n at 63 or less, so the group never passes 5, the last modifier entry.
    int n = libraryKey - KEY_F0 - 1;
    static constexpr std::array<std::uint8_t, 6> GroupModifiers{
        0, mod::Shift, mod::Ctrl, mod::Ctrl | mod::Shift, mod::Alt, mod::Alt | mod::Shift};
    // This relies on NavKey listing F1 to F12 consecutively.
    auto key = static_cast<NavKey>(static_cast<int>(NavKey::F1) + n % 12);
    return ModifiedKey(key, GroupModifiers[static_cast<std::size_t>(n / 12)]);
  }
  for (const LibraryKey& entry : LibraryKeys) {
    if (entry.code == libraryKey) return ModifiedKey(entry.key, entry.modifiers);
  }
  return std::nullopt;
}

}  // namespace korvelin::platform

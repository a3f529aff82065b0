/*
 * Checks the path for keys that curses has already decoded. FromLibraryKey translates the
 * library's codes, Bind adds or replaces codes on one decoder, and the results leave through the
 * same queue as typed characters.
 */
#include "platform/terminal/curses_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include "platform/frontend/key_decoder_test_support.h"

namespace korvelin::platform {
namespace {

using namespace key_test;

TEST(KeyDecoder, MapsLibraryKeyCodes) {
  struct Case {
    int libraryKey;
    KeyCode expected;
  };
  // Curses numbers function keys in groups of twelve per modifier, as xterm reports them:
  // KEY_F(13) is Shift-F1 (84), KEY_F(25) Ctrl-F1 (94), KEY_F(37) Ctrl-Shift-F1 (again 94) and
  // KEY_F(49) Alt-F1 (104).
  const Case cases[] = {
      {KEY_UP, Ext(72)},     {KEY_DOWN, Ext(80)},     {KEY_LEFT, Ext(75)},  {KEY_RIGHT, Ext(77)},
      {KEY_HOME, Ext(71)},   {KEY_END, Ext(79)},      {KEY_PPAGE, Ext(73)}, {KEY_NPAGE, Ext(81)},
      {KEY_IC, Ext(82)},     {KEY_DC, Ext(83)},       {KEY_SLEFT, Ext(75)}, {KEY_SEND, Ext(79)},
      {KEY_BTAB, Ext(15)},   {KEY_BACKSPACE, Chr(8)}, {KEY_ENTER, Chr(13)}, {KEY_F(1), Ext(59)},
      {KEY_F(10), Ext(68)},  {KEY_F(11), Ext(133)},   {KEY_F(13), Ext(84)}, {KEY_F(22), Ext(93)},
      {KEY_F(25), Ext(94)},  {KEY_F(34), Ext(103)},   {KEY_F(37), Ext(94)}, {KEY_F(49), Ext(104)},
      {KEY_F(58), Ext(113)}, {KEY_A1, Ext(71)},       {KEY_C3, Ext(81)},    {KEY_B2, Ext(76)},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder{FromLibraryKey};
    decoder.AddLibraryKey(c.libraryKey);
    EXPECT_EQ(Drain(decoder), Keys{c.expected}) << "library key " << c.libraryKey;
  }
  KeyDecoder decoder{FromLibraryKey};
  decoder.AddLibraryKey(KEY_MOUSE);
  EXPECT_EQ(Drain(decoder), Keys{}) << "an unknown library key gives nothing";
}

TEST(KeyDecoder, EscBeforeALibraryKeyIsAnAltPrefix) {
  KeyDecoder decoder{FromLibraryKey};
  decoder.AddCharacter(27, 0);
  // The held Esc is used up by the library key and does not come out itself. F1 takes its Alt
  // code, 104, while Up keeps its plain 72.
  decoder.AddLibraryKey(KEY_F(1));
  decoder.AddCharacter(27, 10);
  decoder.AddLibraryKey(KEY_UP);
  EXPECT_EQ(Drain(decoder), (Keys{Ext(104), Ext(72)}));
}

TEST(KeyDecoder, BoundCodesOverrideAndExtendTheTable) {
  KeyDecoder decoder{FromLibraryKey};
  // Codes above KEY_MAX belong to no predefined key, so only a binding gives them a meaning. For
  // the second code 116 must come out, not the 117 of the replaced End binding.
  decoder.Bind(KEY_MAX + 7, ModifiedKey(NavKey::Left, mod::Ctrl));
  decoder.Bind(KEY_MAX + 8, ModifiedKey(NavKey::End, mod::Ctrl));
  decoder.Bind(KEY_MAX + 8, ModifiedKey(NavKey::Right, mod::Ctrl));  // rebinding replaces
  decoder.AddLibraryKey(KEY_MAX + 7);
  decoder.AddLibraryKey(KEY_MAX + 8);
  EXPECT_EQ(Drain(decoder), (Keys{Ext(115), Ext(116)}));
}

}  // namespace
}  // namespace korvelin::platform

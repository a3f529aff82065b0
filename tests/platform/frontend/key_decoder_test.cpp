/*
 * Checks how terminal input becomes PC key codes. Characters go in with a millisecond time stamp;
 * an unfinished Esc sequence is held back until a later character or a call to Timeout settles it.
 * Finished keys queue up until Drain takes them. Times are plain numbers passed in, so no real
 * clock or terminal is needed.
 */
#include "platform/frontend/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/frontend/key_decoder_test_support.h"

namespace korvelin::platform {
namespace {

using namespace key_test;

// Feeds the characters at once (as a terminal sends a sequence), then lets time pass.
Keys Decode(std::u32string_view input) {
  // All characters carry the time 1000, so no time-out can fall between them; the single Timeout
  // call must then settle whatever is still held.
  KeyDecoder decoder;
  for (char32_t c : input) decoder.AddCharacter(c, 1000);
  decoder.Timeout(1000 + KeyDecoder::EscTimeoutMs);
  EXPECT_FALSE(decoder.Holding());
  return Drain(decoder);
}

TEST(KeyDecoder, DecodesCharactersAndSequences) {
  struct Case {
    std::u32string input;
    Keys expected;
  };
  // An empty list means the input is swallowed. In sequences such as 1;5D the second number is one
  // plus the modifier bits (Shift 1, Alt 2, Ctrl 4), so this is Ctrl-Left, 115, while 1;2D is
  // Shift-Left and keeps the plain 75.
  const Case cases[] = {
      {U"a", {Chr('a')}},
      {U"\r", {Chr(13)}},
      {U"\t", {Chr(9)}},
      {U"\x7f", {Chr(8)}},
      {U"\b", {Chr(8)}},
      {U"\x01\x03\x1a", {Chr(1), Chr(3), Chr(26)}},
      {U"\x1b", {Chr(27)}},
      {U"\x1b\x1b", {Chr(27), Chr(27)}},
      {U"\u00e9\u2592", {Chr(0x82), Chr(0xB1)}},  // typed in the terminal's Unicode
      {U"\u20ac", {}},                            // no code page 437 form
      {U"\x1b[A\x1b[B\x1b[C\x1b[D", {Ext(72), Ext(80), Ext(77), Ext(75)}},
      {U"\x1b[H\x1b[F\x1bOH\x1bOF", {Ext(71), Ext(79), Ext(71), Ext(79)}},
      {U"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ext(82), Ext(83), Ext(73), Ext(81)}},
      {U"\x1b[1~\x1b[4~", {Ext(71), Ext(79)}},
      {U"\x1b[1;5D\x1b[1;5C\x1b[1;5F", {Ext(115), Ext(116), Ext(117)}},
      {U"\x1b[1;2D\x1b[1;3A", {Ext(75), Ext(152)}},
      {U"\x1bOP\x1bOS\x1b[15~\x1b[21~", {Ext(59), Ext(62), Ext(63), Ext(68)}},
      {U"\x1b[1;2P\x1b[15;5~\x1b[21;3~", {Ext(84), Ext(98), Ext(113)}},
      {U"\x1b[Z", {Ext(15)}},
      {U"\x1b" U"a\x1bX\x1bQ\x1b" U"1", {Ext(30), Ext(45), Ext(16), Ext(120)}},
      {U"\x1b[", {Ext(26)}},                   // Alt-[
      {U"\x1b[?1;2c\x1b[99~x", {Chr('x')}},     // replies and unknown keys are dropped
      {U"\x1b[1\r", {Chr(13)}},                // a control character cuts a sequence short
      {U"\x1b[1;5", {}},                       // and so does the time-out
      {U"\x1b[11111111111111111111111D" U"b", {Chr('b')}},  // overlong
      {U"\x1b\u00e9", {Chr(27), Chr(0x82)}},   // no Alt form: Esc, then the character
  };
  for (const Case& c : cases) {
    std::string shown;
    for (char32_t ch : c.input) shown += ch < 32 ? "^" + std::to_string(ch) : std::string(1, static_cast<char>(ch));
    EXPECT_EQ(Decode(c.input), c.expected) << "input " << shown;
  }
}

TEST(KeyDecoder, TellsEscFromAltByTheTimeBetween) {
  KeyDecoder decoder;
  decoder.AddCharacter(27, 0);
  // One millisecond short of the limit the Esc is still held, so the a that follows makes Alt-A,
  // scan code 30. In the next block the limit has passed and the same two characters stay two
  // keys.
  decoder.Timeout(KeyDecoder::EscTimeoutMs - 1);
  EXPECT_TRUE(decoder.Holding());
  EXPECT_EQ(Drain(decoder), Keys{});
  decoder.AddCharacter('a', KeyDecoder::EscTimeoutMs - 1);
  EXPECT_EQ(Drain(decoder), Keys{Ext(30)});

  decoder.AddCharacter(27, 100);
  decoder.Timeout(100 + KeyDecoder::EscTimeoutMs);
  decoder.AddCharacter('a', 200);
  EXPECT_EQ(Drain(decoder), (Keys{Chr(27), Chr('a')}));

  // The wait counts from the latest byte of a sequence, and survives the clock wrapping.
  decoder.AddCharacter(27, 0xFFFFFFF0u);
  // The clock is 16 ms short of its 32-bit wrap here, so the final A at time 5 comes 21 ms later:
  // 5 - 0xFFFFFFF0 is 21 in unsigned arithmetic.
  decoder.AddCharacter('[', 0xFFFFFFF0u);
  decoder.Timeout(0xFFFFFFF0u + KeyDecoder::EscTimeoutMs - 1);
  EXPECT_TRUE(decoder.Holding());
  decoder.AddCharacter('A', 5);
  EXPECT_EQ(Drain(decoder), Keys{Ext(72)});
}

TEST(KeyDecoder, ModifiedKeysFollowThePcScanCodes) {
  struct Case {
    NavKey key;
    std::uint8_t plain, shift, ctrl, alt;
  };
  // Shift leaves the navigation keys at their plain code, but function keys have a block of ten
  // for each modifier: F1 to F10 are 59-68 plain, 84-93 with Shift, 94-103 with Ctrl and 104-113
  // with Alt.
  const Case cases[] = {
      {NavKey::F1, 59, 84, 94, 104},     {NavKey::F10, 68, 93, 103, 113},
      {NavKey::Left, 75, 75, 115, 155},  {NavKey::Right, 77, 77, 116, 157},
      {NavKey::End, 79, 79, 117, 159},   {NavKey::Home, 71, 71, 119, 151},
      {NavKey::PgUp, 73, 73, 132, 153},  {NavKey::PgDn, 81, 81, 118, 161},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    EXPECT_EQ(ModifiedKey(c.key, 0), Ext(c.plain));
    EXPECT_EQ(ModifiedKey(c.key, mod::Shift), Ext(c.shift));
    EXPECT_EQ(ModifiedKey(c.key, mod::Ctrl), Ext(c.ctrl));
    EXPECT_EQ(ModifiedKey(c.key, mod::Alt), Ext(c.alt));
    // With several modifiers held at once, Alt decides.
    EXPECT_EQ(ModifiedKey(c.key, mod::Alt | mod::Ctrl | mod::Shift), Ext(c.alt));
  }
}

}  // namespace
}  // namespace korvelin::platform

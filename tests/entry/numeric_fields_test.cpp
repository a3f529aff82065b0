#include <gtest/gtest.h>

#include <string>

#include "entry_fixture.h"

namespace korvelin::entry {
namespace {

using platform::KeyCode;

// A real GET of width 8 with 2 decimals holding 0, edited with the keys; returns the value.
double EditReal(EntryMachine& m, std::string_view keys, double initial = 0) {
  double value = initial;
  m.entry.SayGet(1, 1, "", &value, TypeReal, 8, 2);
  for (const char c : keys) {
    if (c == '>') {
      m.Extended(scan::Right);
    } else {
      m.Key(static_cast<std::uint8_t>(c));
    }
  }
  m.entry.ReadGets();
  return value;
}

TEST(RealField, DecimalSeparatorMinusSignAndEnterRule) {
  struct Case {
    const char* keys;
    double stored;
  } cases[] = {
      {"12.5\r", 12.5},   // the separator starts the decimals
      {"-5\r", -5},       // minus at position 1
      {">>-7\r", 7},      // minus at position 3 of an empty field is ignored
      {"-.25", -0.25},    // minus kept before the separator of a zero
      {"12.34", 12.34},   // the second decimal leaves the field
  };
  for (const auto& c : cases) {
    EntryMachine m;
    EXPECT_DOUBLE_EQ(EditReal(m, c.keys), c.stored) << c.keys;
  }
}

TEST(RealField, SeparatorIsTakenOnTheFirstDecimalOnlyAndShownWithCountryComma) {
  EntryMachine m;
  m.entry.SetCountry(3);
  double value = 0;
  m.entry.SayGet(1, 1, "", &value, TypeReal, 8, 2);
  EXPECT_EQ(m.Text(1, 1, 8), "    0,00");
  m.Keys("12,4,3");  // the separator on the last decimal is ignored
  m.entry.ReadGets();
  EXPECT_DOUBLE_EQ(value, 12.43);

  m.entry.SayGet(1, 1, "", &value, TypeReal, 8, 2);
  m.Keys("9,8");
  m.Extended(scan::Left);
  m.Keys(",");  // on the first decimal it is taken and starts the decimals again
  EXPECT_THROW(m.entry.ReadGets(), platform::ScriptExhausted);
  EXPECT_EQ(m.Text(1, 1, 8), "    9,00");
}

TEST(NumericFields, StoringClampsByType) {
  EntryMachine m;
  std::uint16_t word = 0;
  m.entry.SayGet(1, 1, "", &word, TypeWord, 5, 0);
  m.Keys("40000");
  m.entry.ReadGets();
  EXPECT_EQ(word, 40000);

  std::uint8_t byte = 0;
  m.entry.SayGet(1, 1, "", &byte, TypeByte, 4, 0);
  m.entry.Get(1)->rangeCheck = false;
  m.Keys("300\r");
  m.entry.ReadGets();
  EXPECT_EQ(byte, 255);

  std::int32_t longValue = 987654;
  m.entry.SayGet(1, 1, "", &longValue, TypeLong, 6, 0);
  m.Keys("42\r");  // what stood after the cursor is dropped
  m.entry.ReadGets();
  EXPECT_EQ(longValue, 42);
  EXPECT_EQ(m.Text(1, 1, 6), "    42");
}

// Enter in a number drops what stood from the cursor on, unless the key before it moved the
// cursor or, with ConfirmMode, the character just typed went to the last column.
TEST(NumericFields, EnterRuleCutsAtTheCursorByThePreviousKeyAndAtEnd) {
  struct Case {
    const char* keys;  // '<' is Left, '^' is Home
    bool confirm;
    std::int32_t stored;
  } cases[] = {
      {"42\r", false, 42},           // cut before the cursor
      {"42<\r", false, 427654},      // after Left nothing is cut
      {"4^\r", false, 487654},       // after Home neither
      {"12345\r", false, 12345},     // on the last column the cut drops it too
      {"123456\r", true, 123456},    // ConfirmMode held the cursor on the last column
      {"123456<9\r", true, 12349},   // the last character typed went to position 5
  };
  for (const auto& c : cases) {
    EntryMachine m;
    m.entry.ConfirmMode = c.confirm;
    std::int32_t value = 987654;
    m.entry.SayGet(1, 1, "", &value, TypeLong, 6, 0);
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '<') {
        m.Extended(scan::Left);
      } else if (*k == '^') {
        m.Extended(scan::Home);
      } else {
        m.Key(static_cast<std::uint8_t>(*k));
      }
    }
    m.entry.ReadGets();
    EXPECT_EQ(value, c.stored) << c.keys << (c.confirm ? " confirm" : "");
  }
}

TEST(NumericFields, LettersAreRefusedWithTheBell) {
  EntryMachine m;
  m.entry.BellCount = 1;
  std::uint8_t byte = 7;
  m.entry.SayGet(1, 1, "", &byte, TypeByte, 3, 0);
  m.Keys("a\r");
  m.entry.ReadGets();
  EXPECT_EQ(byte, 7);
  EXPECT_EQ(m.Tones(), 1);
}

TEST(RangeMessage, ShortOutOfRangeShowsTheRangeThenRestoresTheRow) {
  EntryMachine m;
  m.entry.PutText("top row", 1, 1, 0x1E);
  std::int8_t value = 0;
  m.entry.SayGet(1, 5, "", &value, TypeShort, 4, 0);
  m.Keys("200\r");
  // The script ends while the message waits for its key: the screen shows it.
  EXPECT_THROW(m.entry.ReadGets(), platform::ScriptExhausted);
  EXPECT_EQ(m.Text(1, 19, 38), "Range = -128 to 127   Press any key...");
  EXPECT_EQ(m.Text(1, 1, 7), std::string(7, ' '));

  EntryMachine again;
  again.entry.PutText("top row", 1, 1, 0x1E);
  std::int8_t fixed = 0;
  again.entry.SayGet(1, 5, "", &fixed, TypeShort, 4, 0);
  again.Keys("200\r");
  again.Keys("  ");  // any key; a key typed ahead with it is dropped
  again.machine.frontend.PushWait(10);
  again.Key(Ctrl('Y'));
  again.Keys("-5\r");
  again.entry.ReadGets();
  EXPECT_EQ(fixed, -5);
  EXPECT_EQ(again.Text(1, 1, 7), "top row");
  EXPECT_EQ(again.Attr(1, 1), 0x1E);
}

TEST(RangeCheck, CharacterAndLogicalFields) {
  EntryMachine m;
  m.entry.ShowRangeMessage = false;
  char letter = 'A';
  m.entry.SayGet(1, 1, "", &letter, TypeChar, 1, 0);
  m.entry.SetRange(1, "ABC", "");
  m.Keys("DB");  // D is refused on leaving, B passes
  m.entry.ReadGets();
  EXPECT_EQ(letter, 'B');

  m.entry.SetCountry(5);
  std::uint8_t flag = 0;
  m.entry.SayGet(1, 2, "", &flag, TypeLogical, 1, 0);
  m.Keys("j");
  m.entry.ReadGets();
  EXPECT_EQ(flag, 1);
  m.entry.SayGet(1, 2, "", &flag, TypeLogical, 1, 0);
  m.Key(Ctrl('Y'));  // cleared to a blank
  m.Key(Enter);
  m.entry.ReadGets();
  EXPECT_EQ(flag, 0);
}

TEST(RangeMessage, CharFieldShowsOnlyTheLowList) {
  EntryMachine m;
  char letter = 'A';
  m.entry.SayGet(1, 5, "", &letter, TypeChar, 1, 0);
  m.entry.SetRange(1, "ABC", "");
  m.Keys("D");
  EXPECT_THROW(m.entry.ReadGets(), platform::ScriptExhausted);
  EXPECT_EQ(m.Text(1, 19, 30), "Range = ABC   Press any key...");
}

}  // namespace
}  // namespace korvelin::entry

/*
 * Checks how GETs are registered and how their values are drawn. SayGet works out the columns,
 * width, picture and range, draws the prompt and the value, and appends a record that Get returns
 * by its number from 1; ShowGet draws a registered field again from its variable. Settings such as
 * country, delimiters and date format are taken when SayGet runs, so the tests set them first.
 * Most of these tests never start a read and inspect the records and screen memory directly.
 * Refused calls and an exhausted heap must leave the list consistent.
 */
#include <gtest/gtest.h>

#include <string>

#include "entry_fixture.h"

namespace korvelin::entry {
namespace {

TEST(SayGet, PathFormLayoutSayTextValueAndCursor) {
  EntryMachine m;
  std::string path = "C:\\DATA\\";
  m.entry.SayGet(12, 10, " ", &path, TypeString, 60, 0);
  const GetRecord* get = m.entry.Get(1);
  ASSERT_NE(get, nullptr);
  // The one-character prompt takes column 12, so the field starts at 13 and its 60 columns end at
  // 13 + 59 = 72. The cursor is left one blank past the field, on 74.
  EXPECT_EQ(get->startCol, 13);
  EXPECT_EQ(get->lastCol, 72);
  EXPECT_EQ(m.Text(10, 13, 9), "C:\\DATA\\ ");
  EXPECT_EQ(m.Attr(10, 13), 0x07);  // registration form: normal colour
  EXPECT_EQ(m.CursorColumn(), 74);
  EXPECT_EQ(m.CursorRow(), 10);

  // A left delimiter takes a column between prompt and field, which moves both ends of the second
  // GET right by one.
  m.entry.LeftDelimiter = "[";
  m.entry.SayGet(12, 11, " ", &path, TypeString, 60, 0);
  EXPECT_EQ(m.entry.Get(2)->startCol, 14);
  EXPECT_EQ(m.entry.Get(2)->lastCol, 73);
  EXPECT_EQ(m.entry.GetCount(1), 2);
}

// Width is what the caller asks for, with 0 meaning the default of the type; expectedWidth is what
// the record must hold. The limits are texts, as the record stores them.
struct TypeRuleCase {
  std::uint8_t type;
  std::uint8_t width;
  std::uint8_t dateFormat;
  bool century;
  std::uint8_t expectedWidth;
  const char* picture;
  bool rangeCheck;
  const char* low;
  const char* high;
};

TEST(SayGet, TypeRulesGiveWidthPictureAndRange) {
  // A range is the tighter of what the type holds and what the width can show. An integer of width
  // 5 runs from -9999, as the sign takes a place, to 32767, as 99999 does not fit the type. Width
  // 4 can show only -999 to 9999, which fits, so no check is set. A byte of width 1 keeps its low
  // text "0" although the check is off.
  const TypeRuleCase cases[] = {
      {TypeLogical, 5, 0, false, 1, "", false, "", ""},
      {TypeByte, 0, 0, false, 3, "", true, "0", "255"},
      {TypeByte, 1, 0, false, 1, "", false, "0", ""},
      {TypeByte, 2, 0, false, 2, "", true, "0", "99"},
      {TypeWord, 3, 0, false, 3, "", true, "0", "999"},
      {TypeWord, 0, 0, false, 5, "", true, "0", "65535"},
      {TypeInteger, 5, 0, false, 5, "", true, "-9999", "32767"},
      {TypeInteger, 0, 0, false, 6, "", true, "-32768", "32767"},
      {TypeInteger, 4, 0, false, 4, "", false, "", ""},
      {TypeShort, 3, 0, false, 3, "", true, "-99", "127"},
      {TypeShort, 4, 0, false, 4, "", true, "-128", "127"},
      {TypeLong, 10, 0, false, 10, "", true, "-999999999", "2147483647"},
      {TypeLong, 0, 0, false, 11, "", true, "-2147483648", "2147483647"},
      {TypeReal, 8, 0, false, 8, "#####.##", false, "", ""},
      {TypeDate, 0, 3, false, 8, "99-99-99", false, "", ""},
      {TypeDate, 4, 1, true, 10, "9999.99.99", false, "", ""},
      {TypeDate, 0, 0, true, 10, "99/99/9999", false, "", ""},
      {TypeTime, 6, 0, false, 8, "99:99:99", false, "", ""},
      {TypeTime, 5, 0, false, 5, "99:99", false, "", ""},
  };
  for (const auto& c : cases) {
    EntryMachine m;
    // The date picture is built during registration, so format and century have to be set before
    // SayGet.
    m.errors.DateFormat = c.dateFormat;
    m.errors.CenturyOn = c.century;
    std::uint8_t byte = 0;
    std::uint16_t word = 0;
    std::int16_t integer = 0;
    std::int8_t shortValue = 0;
    std::int32_t longValue = 0;
    double real = 0;
    std::string text;
    GetVariable variable;
    // The variable has to match the type, because SayGet registers nothing on a mismatch. Logical
    // and byte GETs share the default branch.
    switch (c.type) {
      case TypeWord: variable = &word; break;
      case TypeInteger: variable = &integer; break;
      case TypeShort: variable = &shortValue; break;
      case TypeLong: variable = &longValue; break;
      case TypeReal: variable = &real; break;
      case TypeDate:
      case TypeTime: variable = &text; break;
      default: variable = &byte; break;
    }
    // Two decimals are passed for every type, but only the real row shows them in its picture:
    // five digits, the separator and two decimals fill width 8.
    m.entry.SayGet(1, 1, "", variable, c.type, c.width, 2);
    const GetRecord* get = m.entry.Get(1);
    // Stops the test here if registration failed, before the record is dereferenced.
    ASSERT_NE(get, nullptr) << "type " << int(c.type);
    const std::string label = "type " + std::to_string(c.type) + " width " + std::to_string(c.width);
    EXPECT_EQ(get->width, c.expectedWidth) << label;
    EXPECT_EQ(get->Picture(), c.picture) << label;
    EXPECT_EQ(get->rangeCheck, c.rangeCheck) << label;
    EXPECT_EQ(get->rangeLow, c.low) << label;
    EXPECT_EQ(get->rangeHigh, c.high) << label;
  }
}

TEST(SayGet, StringWidthZeroTakesTheVariableLengthAndRealPictureUsesCountryComma) {
  EntryMachine m;
  std::string three = "abc";
  m.entry.SayGet(1, 1, "", &three, TypeString, 0, 0);
  EXPECT_EQ(m.entry.Get(1)->width, 3);
  // Has to come before the SayGet of the real, whose picture takes the decimal character at
  // registration.
  m.entry.SetCountry(3);
  double real = 0;
  m.entry.SayGet(1, 2, "", &real, TypeReal, 8, 2);
  EXPECT_EQ(m.entry.Get(2)->Picture(), "#####,##");
}

TEST(SayGet, LimitsWriteTheirMessageAndRegisterNothing) {
  EntryMachine m;
  std::uint8_t flag = 0;
  // Fills the list to its limit of 128. The next call writes its message at its own column and row
  // and leaves the count alone.
  for (int i = 0; i < 128; ++i) m.entry.SayGet(1, 1, "", &flag, TypeLogical, 1, 0);
  m.entry.SayGet(5, 20, "", &flag, TypeLogical, 1, 0);
  EXPECT_EQ(m.entry.GetCount(1), 128);
  EXPECT_EQ(m.Text(20, 5, 13), "Too many GETs");

  // Setting the level by hand reaches the nesting limit without running nested reads; two levels
  // exist.
  m.entry.GetLevel = 3;
  m.entry.SayGet(1, 22, "", &flag, TypeLogical, 1, 0);
  EXPECT_EQ(m.Text(22, 1, 29), "SayGet nesting limit exceeded");

  // Back to level 1 first, so that FreeGets empties the list that was filled above.
  m.entry.GetLevel = 1;
  m.entry.FreeGets();
  EXPECT_EQ(m.entry.GetCount(1), 0);
  std::int16_t wrongType = 0;
  m.entry.SayGet(1, 23, "", &wrongType, TypeByte, 3, 0);  // a byte GET needs a byte variable
  EXPECT_EQ(m.entry.GetCount(1), 0);
}

TEST(SayGet, InsufficientMemoryRaises217AndGivesEverythingBack) {
  EntryMachine m({}, 1000);
  const std::uint32_t freeBefore = m.machine.runtime.LargestFreeBlock();
  std::string value;
  const std::string longSay(250, 's');
  int registered = 0;
  try {
    // The counter goes up only after SayGet has returned, so the call that throws is not counted
    // and the total must equal GetCount. The bound of 20 ends the loop if the heap holds out.
    for (; registered < 20; ++registered) {
      m.entry.SayGet(1, 1, longSay, &value, TypeString, 5, 0);
    }
    FAIL() << "the heap never ran out";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 217);
  }
  EXPECT_EQ(m.errors.ErrorNumber, 217);
  bool contextShown = false;
  // All 25 rows are searched because the test does not fix where the report appears.
  for (int row = 1; row <= 25; ++row) contextShown |= m.Text(row, 1, 8) == "[SayGet]";
  EXPECT_TRUE(contextShown) << "the report names the operation";
  EXPECT_EQ(m.entry.GetCount(1), registered);
  m.entry.FreeGets();
  // Equality shows that the failed call also gave back what it had already taken, not just the
  // registered GETs.
  EXPECT_EQ(m.machine.runtime.LargestFreeBlock(), freeBefore);
}

// A double holds every 32-bit integer exactly, so one value column serves all the numeric types.
struct ValueCase {
  std::uint8_t type;
  std::uint8_t width;
  std::int8_t decimals;
  std::uint8_t function;
  double value;
  const char* shown;
};

TEST(ShowGet, ValueTextsOfNumbers) {
  // Numbers are right-aligned, and one that does not fit fills the field with stars: 123.4 with
  // two decimals needs six places, not four. Function 'Z' blanks what would be shown as zero, so
  // 0.001 with two decimals disappears as well.
  const ValueCase cases[] = {
      {TypeByte, 3, 0, NoFunction, 7, "  7"},
      {TypeWord, 3, 0, NoFunction, 1234, "***"},
      {TypeShort, 3, 0, NoFunction, -5, " -5"},
      {TypeInteger, 6, 0, NoFunction, -32768, "-32768"},
      {TypeLong, 11, 0, NoFunction, -2147483648.0, "-2147483648"},
      {TypeReal, 8, 2, NoFunction, 3.14159, "    3.14"},
      {TypeReal, 4, 2, NoFunction, 123.4, "****"},
      {TypeByte, 3, 0, 'Z', 0, "   "},
      {TypeReal, 6, 2, 'Z', 0.001, "      "},
  };
  for (const auto& c : cases) {
    EntryMachine m;
    std::uint8_t byte = static_cast<std::uint8_t>(c.value);
    std::uint16_t word = static_cast<std::uint16_t>(c.value);
    std::int8_t shortValue = static_cast<std::int8_t>(c.value);
    std::int16_t integer = static_cast<std::int16_t>(c.value);
    std::int32_t longValue = static_cast<std::int32_t>(c.value);
    double real = c.value;
    GetVariable variable = &byte;
    if (c.type == TypeWord) variable = &word;
    if (c.type == TypeShort) variable = &shortValue;
    if (c.type == TypeInteger) variable = &integer;
    if (c.type == TypeLong) variable = &longValue;
    if (c.type == TypeReal) variable = &real;
    m.entry.SayGet(1, 1, "", variable, c.type, c.width, c.decimals);
    // SayGet has already drawn the value without the function, so ShowGet is needed to draw it
    // again.
    m.entry.Get(1)->function = c.function;
    m.entry.ShowGet(1, false);
    EXPECT_EQ(m.Text(1, 1, c.width), c.shown) << "type " << int(c.type) << " value " << c.value;
  }
}

TEST(ShowGet, TextsLogicalsAndReadFormDelimiters) {
  EntryMachine m;
  std::string empty;
  std::string seven = "1234567";
  std::uint8_t flag = 1;
  char letter = 'q';
  m.entry.RightDelimiter = "]";
  m.entry.LeftDelimiter = "[";
  m.entry.SayGet(1, 1, "D:", &empty, TypeDate, 0, 0);
  // Only the first five of the seven characters fit the field and are shown.
  m.entry.SayGet(1, 2, "", &seven, TypeString, 5, 0);
  m.entry.SayGet(1, 3, "", &flag, TypeLogical, 0, 0);
  m.entry.SayGet(1, 4, "", &letter, TypeChar, 0, 0);
  EXPECT_EQ(m.Text(1, 1, 12), "D:   /  /   ");  // delimiter column kept, not drawn
  EXPECT_EQ(m.Text(2, 2, 5), "12345");
  EXPECT_EQ(m.Text(3, 2, 1), "Y");
  EXPECT_EQ(m.Text(4, 2, 1), "q");
  // True selects the form used while reading: delimiters drawn and the field in 0x70. The
  // delimiter stands in column 3, right after the prompt.
  m.entry.ShowGet(1, true);
  EXPECT_EQ(m.Text(1, 3, 10), "[  /  /  ]");
  EXPECT_EQ(m.Attr(1, 3), 0x07);
  EXPECT_EQ(m.Attr(1, 4), 0x70);
  // The shown letter is chosen at drawing time, so the same flag changes from Y to J without being
  // registered again.
  m.entry.SetCountry(5);
  m.entry.ShowGet(3, false);
  EXPECT_EQ(m.Text(3, 2, 1), "J");
}

TEST(ShowGet, LongFieldsWrapOntoTheNextRowAndStopAtTheScreenEnd) {
  EntryMachine m;
  std::string text(100, 'w');
  // Eleven characters fit in columns 70 to 80 of row 24 and 80 more on row 25. The remaining 9
  // must be dropped, not written behind screen memory.
  m.entry.SayGet(70, 24, "", &text, TypeString, 100, 0);
  EXPECT_EQ(m.Text(24, 70, 11), std::string(11, 'w'));
  EXPECT_EQ(m.Text(25, 1, 80), std::string(80, 'w'));
  EXPECT_EQ(m.machine.pc.Memory().Byte(m.machine.probe.Cell(25, 80) + 2), 0);
}

}  // namespace
}  // namespace korvelin::entry

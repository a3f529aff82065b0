/*
 * Drives the field editor with scripted keystrokes and checks what reaches the bound variable. The
 * tests register GETs with SayGet, queue keys on the machine's front end and then call ReadGets,
 * which consumes them until the form is left, so the keys have to be queued first. Exit codes,
 * tone counts and screen text back up the stored value. A finished read empties the GET list, so
 * the next SayGet on the same machine is number 1 again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_fixture.h"

namespace korvelin::entry {
namespace {

using platform::KeyCode;

KeyCode Ext(std::uint8_t scanCode) { return KeyCode::Extended(scanCode); }
KeyCode Ch(std::uint8_t c) { return KeyCode::Char(c); }

// Only queues the keys; nothing is edited until ReadGets takes them in this order. The script must
// hold enough keys to end the read, because running out of keys throws.
void Push(EntryMachine& m, const std::vector<KeyCode>& keys) {
  for (const auto& key : keys) m.machine.frontend.PushKey(key);
}

// The field is as wide as the initial text, so the stored text has the same length, padded with
// blanks where characters were deleted: "abcdef" after Del gives "bcdef ".
struct StringEditCase {
  const char* name;
  const char* initial;
  std::vector<KeyCode> keys;  // Enter is added at the end
  const char* stored;
};

// One string GET of the initial text's width, edited with the keys, then Enter.
TEST(EditField, KeyTableOnAStringField) {
  // The cursor starts on column 1 in overwrite mode. For Ctrl-Y, two Rights reach column 3, so
  // columns 3 to 6 are blanked and "ab    " is left. For the insert case, X pushes the f out of
  // the last column.
  const std::vector<StringEditCase> cases = {
      {"overwrite", "abcdef", {Ch('X'), Ch('Y')}, "XYcdef"},
      {"insert shifts the rest", "abcdef", {Ext(scan::Ins), Ch('X')}, "Xabcde"},
      {"Del", "abcdef", {Ext(scan::Del)}, "bcdef "},
      {"Ctrl-G deletes too", "abcdef", {Ch(Ctrl('G'))}, "bcdef "},
      {"Backspace on the first column", "abcdef", {Ch(Backspace), Ch('X')}, "Xbcdef"},
      {"Backspace after Right", "abcdef", {Ext(scan::Right), Ext(scan::Right), Ch(Backspace)},
       "acdef "},
      {"End after the last non-blank", "ab   c", {Ext(scan::End), Ch('X')}, "abX  c"},
      {"Home", "abcdef", {Ext(scan::Right), Ext(scan::Home), Ch('X')}, "Xbcdef"},
      {"Left", "abcdef", {Ext(scan::Right), Ext(scan::Right), Ext(scan::Left), Ch('X')},
       "aXcdef"},
      {"Ctrl-Y blanks to the end", "abcdef", {Ext(scan::Right), Ext(scan::Right), Ch(Ctrl('Y'))},
       "ab    "},
      {"Ctrl-T deletes a word", "ab cd ", {Ch(Ctrl('T'))}, " cd   "},
      {"Ctrl-T deletes blanks", "ab  cd", {Ext(scan::Right), Ext(scan::Right), Ch(Ctrl('T'))},
       "abcd  "},
      {"Ctrl-U undoes", "abcdef", {Ch('X'), Ch('Y'), Ch(Ctrl('U'))}, "abcdef"},
      {"Tab is ignored", "abcdef", {Ch(Tab), Ch('X')}, "Xbcdef"},
      {"Ctrl-F word right", "ab cd ", {Ch(Ctrl('F')), Ch('X')}, "ab Xd "},
      {"Ctrl-A word left", "ab cd ef",
       {Ext(scan::End), Ch(Ctrl('A')), Ch('X')}, "ab Xd ef"},
      {"F1 without a procedure and Alt-X do nothing", "abcdef",
       {Ext(scan::F1), Ext(scan::AltX), Ch('X')}, "Xbcdef"},
      {"control codes are typed", "abcdef", {Ch(12)}, "\x0C" "bcdef"},
  };
  for (const auto& c : cases) {
    // A new machine per case keeps insert mode and leftover keys of one case out of the next.
    EntryMachine m;
    std::string value = c.initial;
    m.entry.SayGet(1, 1, "", &value, TypeString, 0, 0);
    Push(m, c.keys);
    m.Key(Enter);
    m.entry.ReadGets();
    EXPECT_EQ(value, c.stored) << c.name;
    EXPECT_EQ(m.entry.ReadExitCode, 0) << c.name;
  }
}

// A string GET of width 0 (its variable was empty) has no cells: every key just leaves it
// forwards, the word moves included.
TEST(EditField, ZeroWidthFieldIsLeftForwardsByAnyKey) {
  for (const std::uint8_t key : {Ctrl('F'), Ctrl('A'), Ctrl('T'), Ctrl('Y'), std::uint8_t{'x'}}) {
    EntryMachine m;
    std::string empty;
    m.entry.SayGet(1, 1, "", &empty, TypeString, 0, 0);
    // No Enter follows, so the key itself has to end the read; if it were swallowed, the script
    // would run out and the read would throw.
    m.Key(key);
    m.entry.ReadGets();
    EXPECT_EQ(m.entry.ReadExitCode, 0) << int(key);
    EXPECT_EQ(empty, "") << int(key);
  }
}

TEST(EditField, TypingTheLastCharacterLeavesUnlessConfirmModeHoldsTheCursor) {
  EntryMachine m;
  std::string value = "      ";
  m.entry.SayGet(1, 1, "", &value, TypeString, 0, 0);
  m.Keys("123456");  // no Enter: the sixth character leaves the field
  m.entry.ReadGets();
  EXPECT_EQ(value, "123456");

  EntryMachine confirm;
  confirm.entry.ConfirmMode = true;
  confirm.entry.BellCount = 1;
  std::string held = "      ";
  confirm.entry.SayGet(1, 1, "", &held, TypeString, 0, 0);
  // The cursor stays on column 6 after the sixth character, so the 7 overwrites the 6 and "123457"
  // is stored. Enter is then needed to leave.
  confirm.Keys("1234567");
  confirm.Key(Enter);
  confirm.entry.ReadGets();
  EXPECT_EQ(held, "123457");
  EXPECT_EQ(confirm.Tones(), 2);  // each character placed on the last column
}

TEST(EditField, RightAndDownOnTheLastColumnRespectConfineCursor) {
  EntryMachine m;
  m.entry.ConfineCursor = true;
  std::string value = "ab";
  m.entry.SayGet(1, 1, "", &value, TypeString, 0, 0);
  // The second Right, Down, Up and the surplus Lefts must all stay in the field. If one of them
  // left it, this single-field form would end before the Y is typed and "ab" would be stored.
  Push(m, {Ext(scan::Right), Ext(scan::Right), Ext(scan::Down), Ext(scan::Up), Ext(scan::Left),
           Ext(scan::Left), Ext(scan::Left), Ch('Y'), Ch(Enter)});
  m.entry.ReadGets();
  EXPECT_EQ(value, "Yb");
  EXPECT_EQ(m.entry.ReadExitCode, 0);
}

TEST(EditField, DateInsertAndDeleteKeepTheSeparators) {
  EntryMachine m;
  m.entry.AllowEscape();
  std::string date = "12/31/89";
  m.entry.SayGet(1, 1, "", &date, TypeDate, 0, 0);
  // The insert shifts only within the month: 5 goes in front, 1 moves to the second place and 2
  // drops out at the separator. Esc ends the read because month 51 would not pass the date check
  // on Enter.
  Push(m, {Ext(scan::Ins), Ch('5'), Ch(Esc)});
  m.entry.ReadGets();
  EXPECT_EQ(date, "51/31/89");
  EXPECT_EQ(m.entry.ReadExitCode, 2);

  // InsertMode belongs to the entry object that both halves share, so it is put back to overwrite
  // whatever the Ins key left.
  m.entry.InsertMode = false;
  date = "12/31/89";
  m.entry.SayGet(1, 1, "", &date, TypeDate, 0, 0);
  // The second Right steps over the separator from column 2 to column 4. Del removes the 3 there,
  // the 1 closes up, and a blank fills the place before the next separator.
  Push(m, {Ext(scan::Right), Ext(scan::Right), Ext(scan::Del), Ch(Esc)});
  m.entry.ReadGets();
  EXPECT_EQ(date, "12/1 /89");
}

TEST(EditField, InvalidDateAndBlankRequiredFieldsCannotBeLeft) {
  EntryMachine m;
  m.entry.BellCount = 1;
  std::string date = "02/30/89";
  m.entry.SayGet(1, 1, "", &date, TypeDate, 0, 0);
  // The first Enter is refused because February has no day 30. The cursor is then on the first
  // column, so two Rights reach the day and 28 replaces 30.
  Push(m, {Ch(Enter), Ext(scan::Right), Ext(scan::Right), Ch('2'), Ch('8'), Ch(Enter)});
  m.entry.ReadGets();
  EXPECT_EQ(date, "02/28/89");
  EXPECT_GE(m.Tones(), 2);  // the date check and the refusal

  std::string required = "abc";
  m.entry.SayGet(1, 2, "", &required, TypeString, 0, 0);
  m.entry.Get(1)->required = true;
  // Ctrl-Y blanks the whole field, the first Enter is refused because nothing is left in it, and
  // one typed character is enough for the second.
  Push(m, {Ch(Ctrl('Y')), Ch(Enter), Ch('z'), Ch(Enter)});
  m.entry.ReadGets();
  EXPECT_EQ(required, "z  ");

  // A required date counts as unfilled while one part is blank; here the missing day holds the
  // read until 01 is typed.
  std::string requiredDate = "12/  /89";
  m.entry.SayGet(1, 3, "", &requiredDate, TypeDate, 0, 0);
  m.entry.Get(1)->required = true;
  Push(m, {Ch(Enter), Ext(scan::Right), Ext(scan::Right), Ch('0'), Ch('1'), Ch(Enter)});
  m.entry.ReadGets();
  EXPECT_EQ(requiredDate, "12/01/89");
}

TEST(EditField, TimeFieldsStoreZerosForBlanksAndRefuseBadMinutes) {
  EntryMachine m;
  std::string time = "     ";
  m.entry.SayGet(1, 1, "", &time, TypeTime, 5, 0);
  EXPECT_EQ(m.Text(1, 1, 5), "  :  ");
  // Blanks are stored as zeros: "1 " becomes 10 and "3 " becomes 30. The cursor steps over the
  // colon by itself.
  Push(m, {Ch('1'), Ch(' '), Ch('3'), Ch(Enter)});
  m.entry.ReadGets();
  EXPECT_EQ(time, "10:30");

  std::string late = "10:60";
  m.entry.SayGet(1, 1, "", &late, TypeTime, 5, 0);
  m.entry.BellCount = 1;
  // End goes to the last column of the full field and Left to the tens of the minutes, where 5
  // turns 60 into 50.
  Push(m, {Ch(Enter), Ext(scan::End), Ext(scan::Left), Ch('5'), Ch(Enter)});
  m.entry.ReadGets();
  EXPECT_EQ(late, "10:50");
  EXPECT_EQ(m.Tones(), 1);  // the refusal of 10:60
}

TEST(EditField, PicturesAndSwitchesDecideAcceptance) {
  EntryMachine m;
  m.entry.BellCount = 1;
  std::string letters = "  ";
  m.entry.SayGet(1, 1, "", &letters, TypeString, 0, 0);
  m.entry.SetPicture(1, "Aa");
  m.Keys("e5e");  // 'A' capitalises; 'a' refuses the digit
  m.entry.ReadGets();
  EXPECT_EQ(letters, "Ee");
  EXPECT_EQ(m.Tones(), 1);

  // A '|' position takes only characters in RestrictedChars, so Z is refused and Q taken. The X
  // position then accepts the z unchanged.
  m.entry.RestrictedChars.set('Q');
  std::string restricted = "  ";
  m.entry.SayGet(1, 2, "", &restricted, TypeString, 0, 0);
  m.entry.SetPicture(1, "|X");
  m.Keys("ZQz");
  m.entry.ReadGets();
  EXPECT_EQ(restricted, "Qz");

  m.entry.PrintableOnly = true;
  std::string printable = "a";
  m.entry.SayGet(1, 3, "", &printable, TypeString, 0, 0);
  m.entry.Get(1)->function = '!';
  // Code 200 must be refused: accepted, it would fill the one-cell field and end the read before
  // the q. Function '!' then turns q into Q.
  m.Key(200);
  m.Keys("q");
  m.entry.ReadGets();
  EXPECT_EQ(printable, "Q");
}

TEST(EditField, FunctionsKAndEAndClearOnKey) {
  EntryMachine m;
  std::string cleared = "abcdef";
  m.entry.SayGet(1, 1, "", &cleared, TypeString, 0, 0);
  // With 'K' the first typed character clears the old text, so nothing of "abcdef" remains behind
  // the x.
  m.entry.Get(1)->function = 'K';
  m.Keys("x");
  m.Key(Enter);
  m.entry.ReadGets();
  EXPECT_EQ(cleared, "x     ");

  std::string atEnd = "ab    ";
  m.entry.SayGet(1, 1, "", &atEnd, TypeString, 0, 0);
  // With 'E' the cursor starts after the last non-blank, here column 3, so c extends "ab" instead
  // of overwriting the a.
  m.entry.Get(1)->function = 'E';
  m.Keys("c");
  m.Key(Enter);
  m.entry.ReadGets();
  EXPECT_EQ(atEnd, "abc   ");

  std::string trimmed = "  ab  ";
  m.entry.SayGet(1, 1, "", &trimmed, TypeString, 0, 1);  // decimals: store without blanks
  m.Key(Enter);
  m.entry.ReadGets();
  EXPECT_EQ(trimmed, "ab");
}

}  // namespace
}  // namespace korvelin::entry

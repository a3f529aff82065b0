/*
 * Checks the loop that runs a form: how keys move between fields, which exit code ends the read,
 * and how time-outs, hooks and nested reads behave. The tests register fields, queue keys and
 * sometimes waits, and call ReadGets, which returns once a field is left past either end of the
 * form or something ends the read. It leaves ReadExitCode and LastKey behind, stores edited text
 * and empties the list. Hooks talk to the loop through flags and a buffer on the shared DataEntry
 * object, so they have to be set after SayGet and before ReadGets.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "entry_fixture.h"

namespace korvelin::entry {
namespace {

using platform::KeyCode;

// A form of `count` one-character string GETs on rows 1..count, each holding '.'.
struct Form {
  explicit Form(EntryMachine& machine, int count) : m(machine) {
    // The vector gets its final size before any field is registered, because SayGet is given the
    // addresses of its elements. Resizing it later would leave those pointers dangling, and the
    // form has to outlive the read.
    values.assign(static_cast<std::size_t>(count), ".");
    for (int i = 0; i < count; ++i) {
      m.entry.SayGet(1, static_cast<std::uint8_t>(i + 1), "", &values[static_cast<std::size_t>(i)],
                     TypeString, 1, 0);
    }
  }
  EntryMachine& m;
  std::vector<std::string> values;
};

// The expected text holds one character per field in row order, so "x...." means that only field 1
// was changed.
struct ExitCase {
  const char* name;
  int fields;
  std::vector<KeyCode> keys;
  std::int8_t exitCode;
  const char* typedInto;  // which field got the 'x' typed last (".": none)
};

TEST(ReadGets, ExitCodesAndMovesBetweenFields) {
  const auto ch = [](std::uint8_t c) { return KeyCode::Char(c); };
  const auto ext = [](std::uint8_t s) { return KeyCode::Extended(s); };
  // A character typed into a one-cell field also leaves it forwards. After Down and Up, the x goes
  // into field 1 and moves on to field 2, so Ctrl-W is needed to end the read. After Ctrl-C the x
  // fills the last field and completes the form with 0.
  const std::vector<ExitCase> cases = {
      {"Enter, Enter completes", 2, {ch(Enter), ch(Enter)}, 0, ".."},
      {"Up on the first field", 2, {ext(scan::Up)}, -2, ".."},
      {"Left on the first column of field 1", 2, {ext(scan::Left)}, -2, ".."},
      {"Down then Up returns to field 1", 2, {ext(scan::Down), ext(scan::Up), ch('x'), ch(Ctrl('W'))},
       0, "x."},
      {"PgUp on field 3 of 5 goes to field 1", 5,
       {ch(Enter), ch(Enter), ext(scan::PgUp), ch('x'), ext(scan::CtrlEnd)}, 0, "x...."},
      {"Ctrl-C goes to the last field", 5, {ch(Ctrl('C')), ch('x')}, 0, "....x"},
      {"PgUp in a one-field form", 1, {ext(scan::PgUp)}, 0, "."},
      {"Ctrl-C in a one-field form", 1, {ch(Ctrl('C'))}, 0, "."},
      {"Ctrl-Q", 2, {ch(Ctrl('Q'))}, 1, ".."},
      {"Esc is nothing while escape is off", 1, {ch(Esc), ch('x')}, 0, "x"},
      {"PgDn", 3, {ext(scan::PgDn)}, -1, "..."},
      {"numeric-pad End and PgDn codes", 2, {ch(240), ch(241)}, -1, ".."},
      {"Left on field 2 goes back", 2, {ch(Enter), ext(scan::Left), ch('x'), ch(Enter)}, 0, "x."},
  };
  for (const auto& c : cases) {
    EntryMachine m;
    Form form(m, c.fields);
    for (const auto& key : c.keys) m.machine.frontend.PushKey(key);
    m.entry.ReadGets();
    EXPECT_EQ(m.entry.ReadExitCode, c.exitCode) << c.name;
    std::string got;
    for (const auto& v : form.values) got += v;
    EXPECT_EQ(got, c.typedInto) << c.name;
    EXPECT_EQ(m.entry.GetCount(1), 0) << c.name;
    // An empty script shows that the read did not end early with keys still waiting.
    EXPECT_TRUE(m.machine.frontend.ScriptEmpty()) << c.name;
  }
}

TEST(ReadGets, EscWhenEnabledEndsAndStoresTheEditedText) {
  EntryMachine m;
  m.entry.AllowEscape();
  EXPECT_TRUE(m.errors.EscapeEnabled);
  std::string value = "abc";
  m.entry.SayGet(1, 1, "", &value, TypeString, 0, 0);
  // The X overwrites the a; Esc then ends the read but still stores "Xbc".
  m.Keys("X");
  m.Key(Esc);
  m.entry.ReadGets();
  EXPECT_EQ(m.entry.ReadExitCode, 2);
  EXPECT_EQ(m.entry.LastKey, Esc);
  EXPECT_EQ(value, "Xbc");
}

TEST(ReadGets, ExitKeysEndAtOnceIncludingExtendedOnes) {
  EntryMachine m;
  // An extended key is entered as its scan code plus 128, and LastKey reports it the same way, so
  // F1 is 187 in both places.
  m.entry.ExitKeys.set(59 + 128);  // F1
  Form form(m, 2);
  m.Extended(scan::F1);
  m.entry.ReadGets();
  EXPECT_EQ(m.entry.ReadExitCode, -1);
  EXPECT_EQ(m.entry.LastKey, 59 + 128);
}

TEST(ReadGets, NothingToReadChangesNothing) {
  EntryMachine m;
  // A stale code has to be reset to 0 even when there is no field to read.
  m.entry.ReadExitCode = 5;
  const std::string before = m.Text(1, 1, 80);
  m.entry.ReadGets();
  EXPECT_EQ(m.entry.ReadExitCode, 0);
  EXPECT_EQ(m.Text(1, 1, 80), before);
}

TEST(ReadGets, ColoursDuringAndAfterTheRead) {
  EntryMachine m;
  m.entry.LeftDelimiter = "[";
  m.entry.RightDelimiter = "]";
  std::string value = "ab";
  m.entry.SayGet(1, 1, "", &value, TypeString, 0, 0);
  m.Key(Enter);
  m.entry.ReadGets();
  EXPECT_EQ(m.Text(1, 1, 4), " ab ");  // delimiters blanked
  EXPECT_EQ(m.Attr(1, 2), 0x07);
  m.entry.ReadGets();  // the list is gone: returns at once
  EXPECT_EQ(m.entry.ReadExitCode, 0);

  // Without clearing, the field keeps its reading form, with delimiters and colour 0x70, where the
  // first half went back to blanks and 0x07.
  m.entry.ClearAfterRead = false;
  m.entry.SayGet(1, 2, "", &value, TypeString, 0, 0);
  m.Key(Enter);
  m.entry.ReadGets();
  EXPECT_EQ(m.Text(2, 1, 4), "[ab]");
  EXPECT_EQ(m.Attr(2, 2), 0x70);
}

TEST(ReadGets, ClearAfterReadRecoloursAFieldThatStartsPastColumn255) {
  EntryMachine m;
  std::string value = "abcde";
  // The start column does not fit in a byte: 260 cut to eight bits would be 4, and the colour
  // would go to row 1 instead of row 4.
  m.entry.SayGet(200, 1, std::string(60, 's'), &value, TypeString, 0, 0);  // column 260
  m.Key(Enter);
  m.entry.ReadGets();
  EXPECT_EQ(m.Text(4, 20, 5), "abcde");  // row 1, column 260 is row 4, column 20
  for (int column = 20; column < 25; ++column) EXPECT_EQ(m.Attr(4, column), 0x07) << column;
  EXPECT_EQ(m.Text(1, 1, 10), std::string(10, ' '));
}

TEST(ReadGets, CursorShapeIsPutBackAndTheCursorFollowsWrappedFields) {
  EntryMachine m;
  const std::uint16_t before = m.machine.pc.Bda().CursorShape();
  std::string value(30, 'a');
  m.entry.SayGet(70, 3, "", &value, TypeString, 0, 0);
  // The field covers columns 70 to 99, so fifteen Rights reach 85, which is 5 on the row below.
  for (int i = 0; i < 15; ++i) m.Extended(scan::Right);
  // As an exit key, Ctrl-Q ends the read at once and leaves the cursor on the cell the Rights
  // reached.
  m.entry.ExitKeys.set(Ctrl('Q'));
  m.Key(Ctrl('Q'));
  m.entry.ReadGets();
  EXPECT_EQ(m.CursorRow(), 4);     // column 85 shows on the next row
  EXPECT_EQ(m.CursorColumn(), 5);
  EXPECT_EQ(m.machine.pc.Bda().CursorShape(), before);
}

TEST(ReadGets, TimeOutEndsWithCode3AlsoAcrossMidnight) {
  // The second start is one second before midnight, so the clock drops to 0 while the time-out is
  // running.
  for (const std::uint32_t startMs : {9u * 3'600'000u, 86'400'000u - 1'000u}) {
    EntryMachine m;
    m.machine.clock.Set(startMs);
    m.entry.ReadTimeout = 2;
    std::string value = "abc";
    m.entry.SayGet(1, 1, "", &value, TypeString, 0, 0);
    m.Keys("X");
    // The limit runs from the last key: 1.5 seconds stay below 2, and the Y starts the count
    // afresh. The long wait after it is cut off by the time-out.
    m.machine.frontend.PushWait(1'500);  // not yet: the key after it still counts
    m.Keys("Y");
    m.machine.frontend.PushWait(60'000);
    m.entry.ReadGets();
    EXPECT_EQ(m.entry.ReadExitCode, 3) << startMs;
    EXPECT_EQ(value, "XYc") << startMs;
    // Adding a day before subtracting keeps the unsigned result from wrapping when the clock has
    // passed midnight. Taking off the first pause leaves the time since the Y: starting at
    // 86399000 and ending at 2500 gives 2000.
    const std::uint32_t waited = (m.machine.clock.MsSinceMidnight() + 86'400'000u - startMs - 1'500u) % 86'400'000u;
    EXPECT_GE(waited, 2'000u) << startMs;
    EXPECT_LT(waited, 2'200u) << startMs;
  }
}

TEST(Hooks, WhenHookSkipsOrEndsAndValidHookDecides) {
  EntryMachine m;
  Form form(m, 3);
  DataEntry& e = m.entry;
  e.SetWhenHook(2, [&e] { e.HookSkipField = true; });
  int validCalls = 0;
  // The first call yields false and refuses the field, the second accepts it. The hook captures
  // the counter by reference, so the counter must live until the read is over.
  e.SetValidHook(3, [&e, &validCalls] { e.HookAccept = ++validCalls > 1; });
  m.Keys("a");   // field 1, leaves forwards; field 2 is passed over
  // The b is refused, so the field is not left and the c overwrites it.
  m.Keys("b");   // field 3: refused once by its valid-hook
  m.Keys("c");   // accepted
  e.ReadGets();
  EXPECT_EQ(form.values[0], "a");
  EXPECT_EQ(form.values[1], ".");
  EXPECT_EQ(form.values[2], "c");
  EXPECT_EQ(validCalls, 2);
  EXPECT_EQ(e.ReadExitCode, 0);

  // The first read emptied the list, so these fields are numbered from 1 again and the hook below
  // belongs to the new field 2.
  Form second(m, 2);
  e.SetWhenHook(2, [&e] { e.HookEndRead = true; });
  m.Key(Enter);
  e.ReadGets();
  EXPECT_EQ(e.ReadExitCode, -1);
}

TEST(Hooks, KeyProcedureEditsTheBufferAndRunsANestedRead) {
  EntryMachine m;
  DataEntry& e = m.entry;
  std::string outer = "abc";
  std::string inner = "zz";
  e.SayGet(1, 1, "", &outer, TypeString, 0, 0);
  std::vector<std::uint8_t> levels;
  // Runs in the middle of the outer read. Changes made through HookBuffer go into the text being
  // edited, not straight into the variable.
  e.SetKeyProc(scan::F1, [&] {
    levels.push_back(e.GetLevel);
    ASSERT_NE(e.HookBuffer, nullptr);
    (*e.HookBuffer)[2] = 'Q';
    // The buffer is now longer than the field. Only its first three characters are kept, which
    // gives "abQ".
    e.HookBuffer->append("too long");  // kept to the field's width
    // Inside a hook the level is already 2, so this starts a separate list and leaves the outer
    // form alone.
    e.SayGet(1, 5, "", &inner, TypeString, 0, 0);
    e.ReadGets();  // a form of its own, one level deeper
    levels.push_back(e.GetLevel);
    std::uint8_t flag = 0;
    e.SetKeyProc(60, [&] {  // a hook of the level-2 READ: no level 3 exists
      e.SayGet(1, 7, "", &flag, TypeLogical, 0, 0);
      levels.push_back(e.GetLevel);
    });
  });
  m.Extended(scan::F1);
  // Two characters fill the inner field and end the nested read; the Enter after them belongs to
  // the outer one.
  m.Keys("yy");  // the nested READ
  m.Key(Enter);
  m.entry.ReadGets();
  EXPECT_EQ(outer, "abQ");
  EXPECT_EQ(inner, "yy");
  // One entry from before the nested read and one from after it: the inner ReadGets must return to
  // the level it was called on.
  EXPECT_EQ(levels, (std::vector<std::uint8_t>{2, 2}));
  EXPECT_EQ(e.GetLevel, 1);
  EXPECT_EQ(e.HookBuffer, nullptr);

  // Nesting limit: SayGet from a hook of a level-2 READ.
  std::string a = "a";
  std::string b = "b";
  std::uint8_t flag = 0;
  e.SayGet(1, 10, "", &a, TypeString, 0, 0);
  e.SetKeyProc(scan::F1, [&] {
    e.SayGet(1, 11, "", &b, TypeString, 0, 0);
    // Set before the nested ReadGets, so it belongs to the level 2 form. When F2 runs it, SayGet
    // would need a third level and writes the message on row 12 instead.
    e.SetKeyProc(60, [&] { e.SayGet(1, 12, "", &flag, TypeLogical, 0, 0); });
    e.ReadGets();
  });
  m.Extended(scan::F1);
  m.Extended(scan::F1 + 1);  // F2 inside the level-2 READ
  m.Key(Enter);    // ends the level-2 READ
  m.Key(Enter);    // ends the outer one
  e.ReadGets();
  EXPECT_EQ(m.Text(12, 1, 29), "SayGet nesting limit exceeded");
}

TEST(Hooks, KeyProcedureSkipFieldLeavesForwardsWithoutChecks) {
  EntryMachine m;
  DataEntry& e = m.entry;
  std::int8_t value = 0;
  std::string next = ".";
  e.SayGet(1, 1, "", &value, TypeShort, 4, 0);
  e.SayGet(1, 2, "", &next, TypeString, 0, 0);
  e.SetKeyProc(scan::F1, [&e] { e.HookSkipField = true; });
  // Three digits in a field of width 4 leave the cursor inside it, so F1 still reaches this field.
  m.Keys("999");
  m.Extended(scan::F1);  // 999 is out of range, but a key procedure skips the checks
  m.Keys("x");
  e.ReadGets();
  // Skipping the range check does not skip the limit of the type: 999 is stored as 127, the
  // largest value of an 8-bit signed integer.
  EXPECT_EQ(value, 127);
  EXPECT_EQ(next, "x");
}

}  // namespace
}  // namespace korvelin::entry

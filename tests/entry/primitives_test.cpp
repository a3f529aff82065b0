/*
 * Checks the building blocks under the entry forms: country settings, text and colour output,
 * saving cells, cursor shapes, boxes, upper-casing and the bell. The tests call one primitive on
 * an emulated machine and read the effect back from screen memory, the BIOS data area or the
 * recorded tones. The output calls do not share one argument order: SayAt and PaintRun take column
 * then row, while PutText, PaintAttr and the test helper Text take row then column.
 */
#include <gtest/gtest.h>

#include "entry_fixture.h"

namespace korvelin::entry {
namespace {

TEST(SetCountry, FillsPunctuationAndTreatsUnknownIndexAsZero) {
  EntryMachine m;
  DataEntry& e = m.entry;
  e.SetCountry(9);
  EXPECT_EQ(m.errors.CountryCode, 0);
  EXPECT_EQ(e.DecimalChar, '.');
  EXPECT_EQ(e.TrueChar, 'Y');
  EXPECT_EQ(e.FalseChar, 'N');
  // A blank counts as false, which is what lets a cleared logical field be stored as 0.
  EXPECT_TRUE(e.TrueChars.test('T') && e.FalseChars.test(' ') && e.LogicalChars.test('y'));

  e.SetCountry(5);
  EXPECT_EQ(m.errors.CountryCode, 5);
  EXPECT_EQ(m.errors.DateFormat, 5);
  EXPECT_EQ(e.DecimalChar, ',');
  EXPECT_EQ(e.TrueChar, 'J');
  EXPECT_TRUE(e.TrueChars.test('J') && e.TrueChars.test('R') && e.FalseChars.test('F'));
  EXPECT_TRUE(e.LogicalChars.test('j'));

  e.SetCountry(1);  // keeps the punctuation, changes the date format
  EXPECT_EQ(m.errors.DateFormat, 1);
  EXPECT_EQ(e.DecimalChar, ',');
  // An unknown date format falls back to 0, as an unknown country does.
  e.SetDateFormat(9);
  EXPECT_EQ(m.errors.DateFormat, 0);
}

TEST(SayAt, WritesInStandardColourAndLeavesCursorOneBlankPast) {
  EntryMachine m;
  m.entry.StandardAttr = 0x1E;
  // Row 0 is taken as row 1 here. The text fills columns 5 and 6, so the cursor goes to 8, leaving
  // column 7 blank.
  m.entry.SayAt(5, 0, "ab");
  EXPECT_EQ(m.Text(1, 5, 2), "ab");
  EXPECT_EQ(m.Attr(1, 5), 0x1E);
  EXPECT_EQ(m.CursorColumn(), 8);
  EXPECT_EQ(m.CursorRow(), 1);

  // Coordinates now count from 0, so column 2, row 9 lands on column 3, row 10.
  m.errors.ZeroBasedCoords = true;
  m.entry.SayAt(2, 9, "xyz");
  EXPECT_EQ(m.Text(3, 10, 3), "xyz");
}

TEST(PaintRun, SetsAttributesOnlyAndFollowsTheWindow) {
  EntryMachine m;
  m.entry.SayAt(3, 4, "bar");
  // Foreground 15 on background 1 gives 1 * 16 + 15 = 0x1F. The run covers three cells, so column
  // 6 keeps its colour.
  m.entry.PaintRun(3, 4, 3, 15, 1);
  EXPECT_EQ(m.Text(4, 3, 3), "bar");
  EXPECT_EQ(m.Attr(4, 3), 0x1F);
  EXPECT_EQ(m.Attr(4, 5), 0x1F);
  EXPECT_EQ(m.Attr(4, 6), 0x07);
}

TEST(PutText, WrapsAtColumn80AndNeverWritesPastTheScreen) {
  EntryMachine m;
  // Columns 75 to 80 take six characters and the other four continue on the next row.
  m.entry.PutText("0123456789", 1, 75, 0x07);
  EXPECT_EQ(m.Text(1, 75, 6), "012345");
  EXPECT_EQ(m.Text(2, 1, 4), "6789");
  // The byte after the last cell belongs to no screen cell; it must stay untouched.
  const platform::FarPtr past = m.machine.probe.Cell(25, 80) + 2;
  const std::uint8_t before = m.machine.pc.Memory().Byte(past);
  // Three cells remain on the last row, so DEF is dropped; PaintAttr below has two cells left for
  // its ten.
  m.entry.PutText("ABCDEF", 25, 78, 0x70);
  EXPECT_EQ(m.Text(25, 78, 3), "ABC");
  EXPECT_EQ(m.machine.pc.Memory().Byte(past), before);
  m.entry.PaintAttr(10, 25, 79, 0x4F);
  EXPECT_EQ(m.machine.pc.Memory().Byte(past), before);
}

TEST(MoveCellsPutCells, SaveAndRestoreARow) {
  EntryMachine m;
  m.entry.PutText("keep me", 3, 1, 0x1E);
  // A row is 80 cells of two bytes, character and attribute, hence 160.
  std::array<std::uint8_t, 160> saved{};
  m.entry.MoveCells(3, 1, saved);
  m.entry.PutText(std::string(80, ' '), 3, 1, 0x07);
  m.entry.PutCells(saved, 3, 1);
  EXPECT_EQ(m.Text(3, 1, 7), "keep me");
  EXPECT_EQ(m.Attr(3, 1), 0x1E);
}

TEST(CursorShape, MonochromeMapsTheColourDefaultAndExitRestoresTheStartShape) {
  EntryMachine mono(platform::PcConfig{platform::AdapterKind::Mono, false});
  EXPECT_EQ(mono.entry.EntryVideoSegment, platform::video::MonoSegment);
  EXPECT_EQ(mono.entry.NormalCursor, 0x0C0D);
  // On a monochrome adapter this one shape is reported as 0x0C0D; the other value tried below
  // comes back unchanged.
  mono.machine.pc.Bda().SetCursorShape(0x0607);
  EXPECT_EQ(mono.entry.GetCursorShape(), 0x0C0D);
  mono.machine.pc.Bda().SetCursorShape(0x0B0C);
  EXPECT_EQ(mono.entry.GetCursorShape(), 0x0B0C);

  EntryMachine colour;
  EXPECT_EQ(colour.entry.EntryVideoSegment, platform::video::ColourSegment);
  EXPECT_FALSE(colour.entry.EntrySnowCheck);
  const std::uint16_t atStart = colour.machine.pc.Bda().CursorShape();
  colour.entry.CursorOff();
  EXPECT_EQ(colour.machine.pc.Bda().CursorShape(), 0x2020);
  // CursorOn chooses the shape by InsertMode, so the mode is set first.
  colour.entry.InsertMode = true;
  colour.entry.CursorOn();
  EXPECT_EQ(colour.machine.pc.Bda().CursorShape(), colour.entry.InsertCursor);
  // HaltProgram throws instead of ending the process, and by then the shape taken at the start
  // must be back.
  EXPECT_THROW(colour.machine.runtime.HaltProgram(0), platform::ProgramEnd);
  EXPECT_EQ(colour.machine.pc.Bda().CursorShape(), atStart);
}

TEST(CursorShape, CgaWithoutEgaChecksForSnow) {
  EntryMachine cga(platform::PcConfig{platform::AdapterKind::Cga, false});
  EXPECT_TRUE(cga.entry.EntrySnowCheck);
  // Counted after construction, so that a rise can only come from PutText polling the status port.
  const auto reads = cga.machine.pc.StatusReads();
  cga.entry.PutText("x", 1, 1, 0x07);
  EXPECT_GT(cga.machine.pc.StatusReads(), reads);
  EXPECT_EQ(cga.Text(1, 1, 1), "x");
}

TEST(DrawBox, ClearsFramesAndCentresTheTitle) {
  EntryMachine m;
  // The text reaches past the box, so the z in column 11 shows that clearing stops at the right
  // edge.
  m.entry.PutText(std::string(20, 'z'), 2, 1, 0x07);
  m.machine.console.MoveCursor(40, 20);
  m.entry.DrawBox(1, 1, 10, 3, 1, "abc");
  // The literal is split because a hex escape would otherwise swallow the letters a, b and c as
  // further digits.
  EXPECT_EQ(m.Text(1, 1, 10), "\xDA\xC4\xC4\xC4" "abc" "\xC4\xC4\xBF");  // title at 5-7
  EXPECT_EQ(m.Text(2, 1, 11), "\xB3        \xB3z");
  EXPECT_EQ(m.Text(3, 1, 10), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  EXPECT_EQ(m.CursorColumn(), 40);
  EXPECT_EQ(m.CursorRow(), 20);

  // The title is cut to nine characters and fills columns 2 to 10, taking the place of the right
  // corner.
  m.entry.DrawBox(1, 1, 10, 3, 2, "A title longer than the box");
  EXPECT_EQ(m.Text(1, 2, 9), "A title l");
  EXPECT_EQ(m.Text(1, 1, 1), "\xC9");

  // Style 0 draws no frame; the second call must clear the character put on the left edge in
  // between.
  m.entry.DrawBox(1, 1, 10, 3, 0, "");
  m.entry.PutText("\xB3", 2, 1, 0x07);
  m.entry.DrawBox(1, 1, 10, 3, 0, "");
  EXPECT_EQ(m.Text(2, 1, 11), std::string(10, ' ') + "z");
}

TEST(UpperStr, UpCasesCodePageLettersAndSharpSOnlyForCountry5) {
  EntryMachine m;
  EXPECT_EQ(DataEntry::UpCaseChar(0x84), 0x8E);
  EXPECT_EQ(DataEntry::UpCaseChar(0x83), 0x83);
  EXPECT_EQ(m.entry.UpperStr("stra\xE1" "e"), "STRA\xE1" "E");
  // With country 5 the sharp s becomes two letters, so the result can be longer than the input:
  // six characters become seven.
  m.entry.SetCountry(5);
  EXPECT_EQ(m.entry.UpperStr("stra\xE1" "e"), "STRASSE");
}

TEST(Bell, SoundsBellCountTonesAndIsSilentAtStartUp) {
  EntryMachine m;
  m.entry.Bell();
  EXPECT_EQ(m.Tones(), 0);
  m.entry.BellCount = 3;
  const auto start = m.machine.clock.MsSinceMidnight();
  m.entry.Bell();
  EXPECT_EQ(m.Tones(), 3);
  EXPECT_EQ(m.machine.frontend.Tones().back(), 0);  // ends silent
  EXPECT_EQ(m.machine.clock.MsSinceMidnight() - start, 5u * 100u);  // 3 tones, 2 pauses
}

}  // namespace
}  // namespace korvelin::entry

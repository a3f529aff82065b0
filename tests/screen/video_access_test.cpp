/*
 * Checks how the screen state sets itself up for an adapter and how its low-level helpers then
 * reach video memory. Construction picks the segment to write to and decides on snow checking and
 * border colours; PutCells and PaintAttr write through the address that CellAddress works out from
 * that choice. Under a multitasker the target is a separate buffer, not the display. The rest
 * covers the cursor, the BIOS row count and the two byte translations, upper case and monochrome
 * attributes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "screen/screen_fixture.h"

namespace korvelin::screen {
namespace {

using platform::AdapterKind;
using platform::PcConfig;
using testing::ScreenMachine;

// One machine configuration with the values set-up must derive from it. `videoSegment` and
// `videoBase` together say where cells are written; `adapterSegment` names the display's own
// memory, which differs from it under a multitasker.
struct AdapterCase {
  const char* name;
  PcConfig config;
  std::uint16_t videoSegment, videoBase, adapterSegment;
  bool snowCheck, borderColours, shadowBuffer;
};

TEST(VideoSetUp, ProbesAdapterAndMultitasker) {
  // A real-mode address is segment x 16 + offset, so 0xB000 with base 0x8000 is 0xB8000, the same
  // place as segment 0xB800 with offset 0. Colour adapters thus share the mono segment and differ
  // only in the base.
  const std::vector<AdapterCase> cases = {
      {"mono", {AdapterKind::Mono, false}, 0xB000, 0x0000, 0xB000, false, false, false},
      {"vga", {AdapterKind::Vga, false}, 0xB000, 0x8000, 0xB800, false, false, false},
      {"cga", {AdapterKind::Cga, false}, 0xB000, 0x8000, 0xB800, true, true, false},
      // The multitasker's buffer switches snow checking off; the border rule stays.
      {"cga+multitasker", {AdapterKind::Cga, true}, 0x9000, 0x0000, 0xB800, false, true, true},
      {"vga+multitasker", {AdapterKind::Vga, true}, 0x9000, 0x0000, 0xB800, false, false, true},
  };
  for (const auto& c : cases) {
    ScreenMachine m(c.config);
    auto& s = m.screens;
    EXPECT_EQ(s.VideoSegment, c.videoSegment) << c.name;
    EXPECT_EQ(s.VideoBase, c.videoBase) << c.name;
    EXPECT_EQ(s.AdapterSegment, c.adapterSegment) << c.name;
    EXPECT_EQ(s.SnowCheck, c.snowCheck) << c.name;
    EXPECT_EQ(s.BorderColours, c.borderColours) << c.name;
    EXPECT_EQ(s.ShadowBuffer, c.shadowBuffer) << c.name;
    EXPECT_EQ(s.SavedCursor, m.machine.pc.Bda().CursorShape()) << c.name;
    // These defaults do not depend on the adapter. ScreenValid starts false because no image has
    // been shown yet.
    EXPECT_TRUE(s.TopLineFree && s.SnowWanted && !s.MonoColours && !s.ScreenValid) << c.name;
    EXPECT_EQ(s.ShowAtRow, 255) << c.name;
    EXPECT_EQ(s.MenuHighlight, 0x70) << c.name;
    EXPECT_EQ(s.MenuStart, 1) << c.name;
  }
}

TEST(VideoSetUp, CellCopiesReachTheMultitaskersBuffer) {
  ScreenMachine m({AdapterKind::Vga, true});
  std::vector<std::uint8_t> cells{'Q', 0x1E};
  m.screens.PutCells(cells, m.screens.CellAddress(3, 4), 1);
  // Row 3, column 4 lies two full rows and three cells in: (2 x 80 + 3) x 2 = 326 bytes from the
  // start of the buffer.
  EXPECT_EQ(m.machine.pc.Memory().Byte({0x9000, (2 * 80 + 3) * 2}), 'Q');
  EXPECT_NE(m.machine.probe.Char(3, 4), 'Q');  // the display shows it only after a refresh
}

// The BIOS stores the row count less one, so 42 means 43 rows. A stored 0 is taken as not filled
// in and yields 25, not 1.
TEST(VideoAccess, ScreenRowsFromBiosData) {
  ScreenMachine m;
  for (auto [stored, rows] : std::vector<std::pair<int, int>>{{0, 25}, {24, 25}, {42, 43}}) {
    m.machine.pc.Bda().SetRowsMinusOne(static_cast<std::uint8_t>(stored));
    EXPECT_EQ(m.screens.ScreenRows(), rows) << stored;
  }
}

// HideCursor keeps the old shape in SavedCursor, and RestoreCursor puts it back and leaves 0xFFFF
// there to mark that nothing is saved.
TEST(VideoAccess, HideAndRestoreCursor) {
  ScreenMachine colour;
  auto& bda = colour.machine.pc.Bda();
  bda.SetCursorShape(0x0607);
  colour.screens.HideCursor();
  EXPECT_EQ(bda.CursorShape(), 0x2020);
  EXPECT_EQ(colour.screens.SavedCursor, 0x0607);
  colour.screens.RestoreCursor();
  EXPECT_EQ(bda.CursorShape(), 0x0607);
  EXPECT_EQ(colour.screens.SavedCursor, 0xFFFF);

  // The colour default 0x0607 would sit in the middle of the taller mono character cell, so on a
  // mono adapter it is turned into 0x0B0C. Another shape, such as 0x0D0E, is restored unchanged.
  ScreenMachine mono({AdapterKind::Mono, false});
  for (auto [saved, shown] : std::vector<std::pair<int, int>>{{0x0607, 0x0B0C}, {0x0D0E, 0x0D0E}}) {
    mono.screens.SavedCursor = static_cast<std::uint16_t>(saved);
    mono.screens.RestoreCursor();
    EXPECT_EQ(mono.machine.pc.Bda().CursorShape(), shown) << saved;
  }
}

// Covers both ends of a-z, the '{' just past 'z', and accented codes above 0x7F, whose capitals
// follow no fixed offset. Codes without a listed capital, such as 0x83, must come back unchanged.
TEST(VideoAccess, UpCaseChar) {
  const std::vector<std::pair<int, int>> cases = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'{', '{'}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
      {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}, {0x83, 0x83}, {0xFF, 0xFF}};
  for (auto [in, out] : cases) {
    EXPECT_EQ(ScreenState::UpCaseChar(static_cast<std::uint8_t>(in)), out) << in;
  }
}

// The pairs follow two rules. Any background colour becomes reverse video, 0x70, keeping only the
// blink bit: 0x1E gives 0x70 and 0xF0 stays. On a black background blink and intensity survive and
// the colour becomes 7: 0x8E gives 0x8F, 0x04 gives 0x07.
TEST(VideoAccess, MonoAttr) {
  const std::vector<std::pair<int, int>> cases = {
      {0x1E, 0x70}, {0x8E, 0x8F}, {0x09, 0x0F}, {0x04, 0x07}, {0x84, 0x87}, {0xF0, 0xF0}, {0x07, 0x07}};
  for (auto [in, out] : cases) {
    EXPECT_EQ(ScreenState::MonoAttr(static_cast<std::uint8_t>(in)), out) << in;
  }
  // The overload for a cell buffer works in place and must touch only every second byte, the
  // attributes.
  std::vector<std::uint8_t> cells{'a', 0x1E, 'b', 0x09};
  ScreenState::MonoAttr(cells);
  EXPECT_EQ(cells, (std::vector<std::uint8_t>{'a', 0x70, 'b', 0x0F}));
}

TEST(VideoAccess, PaintAttrKeepsCharacters) {
  ScreenMachine m;
  m.Put(4, 10, "abc", 0x07);
  m.screens.PaintAttr(2, 4, 10, 0x4E);
  // A count of zero must paint nothing; column 12 still holding 0x07 below is the proof.
  m.screens.PaintAttr(0, 4, 12, 0x4E);
  EXPECT_EQ(m.machine.probe.Bytes(4, 10, 3), "abc");
  EXPECT_EQ(m.machine.probe.Attr(4, 10), 0x4E);
  EXPECT_EQ(m.machine.probe.Attr(4, 11), 0x4E);
  EXPECT_EQ(m.machine.probe.Attr(4, 12), 0x07);
}

// CGA memory shows snow when written outside retrace, so each cell waits on the status port. The
// number of status reads stands in for that waiting.
TEST(VideoAccess, SnowCheckWaitsForRetraceUntilRefused) {
  ScreenMachine m({AdapterKind::Cga, false});
  std::vector<std::uint8_t> cells(20, 0x41);
  auto before = m.machine.pc.StatusReads();
  m.screens.PutCells(cells, m.screens.CellAddress(1, 1), 10);
  auto perCopy = m.machine.pc.StatusReads() - before;
  EXPECT_GE(perCopy, 10u);  // at least one status read per cell

  // Once the caller refuses snow checking, the next image switches it off for good.
  m.screens.SnowWanted = false;
  // Clearing SnowWanted has no effect by itself; ShowScreen carries it over into SnowCheck. This
  // two-byte image is too short to be drawn, so the switch must happen before the image is turned
  // down.
  m.screens.ShowScreen(std::vector<std::uint8_t>{0x53, 0x02});
  EXPECT_FALSE(m.screens.SnowCheck);
  before = m.machine.pc.StatusReads();
  m.screens.PutCells(cells, m.screens.CellAddress(1, 1), 10);
  EXPECT_EQ(m.machine.pc.StatusReads(), before);
}

}  // namespace
}  // namespace korvelin::screen

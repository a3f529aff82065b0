/*
 * Drives ShowScreen with small hand-built screen images and reads the display back through the
 * probe. Image helpers build the byte streams: one row, a 24-row full screen, or a 10 x 5 window.
 * Each test then sets the flags on `m.screens` that matter to it, shows the image and compares
 * characters, attributes or ports. Rows and columns count from 1. The flags and the position
 * override live in the machine's screen state and carry over from one ShowScreen call to the next,
 * so tests that show several images depend on the order of those calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/screen_fixture.h"

namespace korvelin::screen {
namespace {

using platform::AdapterKind;
using testing::ImageBuilder;
using testing::ScreenMachine;

using testing::Cells;

// A one-row window at row 5 from column 1, `width` cells wide.
std::vector<std::uint8_t> RowImage(std::uint8_t width, std::vector<std::uint8_t> data) {
  ImageBuilder b;
  b.top = b.bottom = 5;
  b.left = 1;
  // With left at 1, the right column equals the width. The rectangle alone fixes how many cells
  // the decoder wants; `data` may hold more or fewer.
  b.right = width;
  return b.Bytes(std::move(data)).Build();
}

TEST(ShowScreen, DecodesEachKindOfRun) {
  // `data` is the encoded stream and `expected` the cells it must leave on screen; the size of
  // `expected` also sets the window width, so the two must be kept in step.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    Cells expected;
  };
  // A pair is character then attribute, unless its second byte is 0x00 or 0xFF: then the first
  // byte is a count, 0x00 opening a literal run of pairs and 0xFF a repeat of the one pair that
  // follows. So {0x05, 0xFF, 0x20, 0x1F} gives five blanks in 0x1F. Cells whose own attribute is
  // 0x00 or 0xFF can therefore only be stored inside a run, as the literal case does. A zero count
  // draws nothing, but a repeat still consumes its pair: 'D' is skipped and 'E' lands in column 1.
  const std::vector<Case> cases = {
      {"single cell", {0x41, 0x07}, {{'A', 0x07}}},
      {"repeat run", {0x05, 0xFF, 0x20, 0x1F}, Cells(5, {' ', 0x1F})},
      {"literal run", {0x02, 0x00, 0x41, 0x00, 0x42, 0xFF}, {{'A', 0x00}, {'B', 0xFF}}},
      {"empty literal run", {0x00, 0x00, 0x43, 0x07}, {{'C', 0x07}}},
      {"empty repeat run still takes its cell", {0x00, 0xFF, 0x44, 0x07, 0x45, 0x07}, {{'E', 0x07}}},
  };
  for (const auto& c : cases) {
    ScreenMachine m;
    m.Fill('.', 0x02);
    auto width = static_cast<std::uint8_t>(c.expected.size());
    m.screens.ShowScreen(RowImage(width, c.data));
    EXPECT_TRUE(m.screens.ScreenValid) << c.name;
    EXPECT_EQ(m.machine.probe.CellsAt(5, 1, width), c.expected) << c.name;
    // The cell just right of the window keeps the background, which shows that the decoder stopped
    // at the window's edge.
    EXPECT_EQ(m.machine.probe.CellsAt(5, width + 1, 1), (Cells{{'.', 0x02}})) << c.name;
  }
}

TEST(ShowScreen, RejectsWrongSignatureOrVersion) {
  // Each header spoils one byte and leaves the other right: first the version, then the signature.
  for (std::vector<std::uint8_t> header : {std::vector<std::uint8_t>{0x53, 0x02}, {0x54, 0x03}}) {
    ScreenMachine m;
    m.Fill('.', 0x02);
    auto image = RowImage(1, {0x41, 0x07});
    image[0] = header[0];
    image[1] = header[1];
    m.screens.ShowAtRow = 10;
    m.screens.ShowAtColumn = 10;
    m.screens.ShowScreen(image);
    EXPECT_FALSE(m.screens.ScreenValid);
    EXPECT_EQ(m.machine.probe.CellsAt(5, 1, 1), (Cells{{'.', 0x02}}));
    EXPECT_EQ(m.screens.ShowAtRow, 10);  // the override waits for the next image
  }
  ScreenMachine m;
  m.screens.ShowScreen(std::vector<std::uint8_t>{0x53, 0x03, 0x05});  // header cut short
  EXPECT_FALSE(m.screens.ScreenValid);
}

// Builds 24 rows of 80 cells: 3 + 77 in the first, 22 uniform rows, then 77 + 3 in the last. The
// markers TOP and END sit in opposite corners, so a shift by one row or column shows up at either
// end.
std::vector<std::uint8_t> FullImage(std::uint8_t border = 0, std::uint8_t mode = 0x29) {
  ImageBuilder b;
  b.border = border;
  b.mode = mode;
  b.Literal("TOP", 0x1E);
  b.Repeat(77, '-', 0x1E);
  for (int i = 0; i < 22; ++i) b.Repeat(80, '#', 0x2A);
  b.Repeat(77, '=', 0x3B).Literal("END", 0x3B);
  return b.Build();
}

// The 24 image rows fill rows 2-25. Row 1 is not part of the image, yet ShowScreen must blank it
// in attribute 0x07 instead of leaving the old dots there.
TEST(ShowScreen, FullScreenLandsBelowTheFreeLine) {
  ScreenMachine m;
  m.Fill('.', 0x02);
  m.screens.ShowScreen(FullImage());
  EXPECT_EQ(m.machine.probe.Bytes(1, 1, 80), std::string(80, ' '));
  EXPECT_EQ(m.machine.probe.Attr(1, 40), 0x07);
  EXPECT_EQ(m.machine.probe.Bytes(2, 1, 4), "TOP-");
  EXPECT_EQ(m.machine.probe.Bytes(25, 77, 4), "=END");
  EXPECT_EQ(m.machine.probe.Attr(25, 80), 0x3B);
}

// With no line kept free the image takes rows 1-24, and the row left over is now row 25, which
// must be blanked as well.
TEST(ShowScreen, FullScreenWithoutTopLineFreeLandsOneRowHigher) {
  ScreenMachine m;
  m.Fill('.', 0x02);
  m.screens.TopLineFree = false;
  m.screens.ShowScreen(FullImage());
  EXPECT_EQ(m.machine.probe.Bytes(1, 1, 4), "TOP-");
  EXPECT_EQ(m.machine.probe.Bytes(24, 77, 4), "=END");
  EXPECT_EQ(m.machine.probe.Bytes(25, 1, 80), std::string(80, ' '));
}

// The free line continues the border, so the border colour becomes the background half of its
// attribute: 4 gives 0x40 and 9 gives 0x90. On VGA the stored border is ignored and the line stays
// 0x07.
TEST(ShowScreen, FreeLineTakesBorderColourOnCga) {
  for (auto [border, attribute] : std::vector<std::pair<int, int>>{{4, 0x40}, {9, 0x90}}) {
    ScreenMachine m({AdapterKind::Cga, false});
    m.screens.ShowScreen(FullImage(static_cast<std::uint8_t>(border)));
    EXPECT_EQ(m.machine.pc.BorderColour(), border);
    EXPECT_EQ(m.machine.probe.Attr(1, 1), attribute) << border;
  }
  ScreenMachine vga;
  vga.screens.ShowScreen(FullImage(4));
  EXPECT_EQ(vga.machine.pc.BorderColour(), 0);
  EXPECT_EQ(vga.machine.probe.Attr(1, 1), 0x07);
}

// Only bit 5 of the stored byte, the blink bit, has an effect: 0x33 has it set and yields 0x29,
// while 0x09 lacks it and yields 0x09. The other stored bits never reach the port.
TEST(ShowScreen, ModeControlByteSetsBlinking) {
  for (auto [byte, written] : std::vector<std::pair<int, int>>{{0x09, 0x09}, {0x29, 0x29}, {0x33, 0x29}}) {
    for (auto adapter : {AdapterKind::Vga, AdapterKind::Mono}) {
      ScreenMachine m({adapter, false});
      // Both adapters' mode ports are zeroed first, so the value read afterwards can only come
      // from ShowScreen.
      m.machine.pc.Out(platform::port::ColourModeControl, 0x00);
      m.machine.pc.Out(platform::port::MonoModeControl, 0x00);
      m.screens.ShowScreen(FullImage(0, static_cast<std::uint8_t>(byte)));
      EXPECT_EQ(m.machine.pc.ModeControl(), written) << byte;
    }
  }
}

// A 10 x 5 window stored at rows 12-16, columns 30-39: row r is ten letters 'a' + r.
std::vector<std::uint8_t> WindowImage() {
  ImageBuilder b;
  b.top = 12, b.left = 30, b.bottom = 16, b.right = 39;
  for (int r = 0; r < 5; ++r) b.Repeat(10, static_cast<std::uint8_t>('a' + r), 0x1F);
  return b.Build();
}

// The override replaces the stored position for one image: the window covers rows 3-7 and columns
// 7-16, and its stored place at (12, 30) stays untouched. Showing it resets both fields to 255,
// the value for no override, so the second call falls back to row 12.
TEST(ShowScreen, WindowAtOverridePositionOnlyOnce) {
  ScreenMachine m;
  m.Fill('.', 0x02);
  m.screens.ShowAtRow = 3;
  m.screens.ShowAtColumn = 7;
  m.screens.ShowScreen(WindowImage());
  EXPECT_EQ(m.machine.probe.Bytes(3, 6, 12), ".aaaaaaaaaa.");
  EXPECT_EQ(m.machine.probe.Bytes(7, 6, 12), ".eeeeeeeeee.");
  EXPECT_EQ(m.machine.probe.Bytes(8, 7, 1), ".");
  EXPECT_EQ(m.machine.probe.Bytes(12, 30, 1), ".");
  EXPECT_EQ(m.screens.ShowAtRow, 255);
  EXPECT_EQ(m.screens.ShowAtColumn, 255);

  m.screens.ShowScreen(WindowImage());
  EXPECT_EQ(m.machine.probe.Bytes(12, 30, 10), "aaaaaaaaaa");
  EXPECT_EQ(m.machine.probe.Bytes(16, 30, 10), "eeeeeeeeee");
}

// Stored window rows assume the free line. Without it they move up by one, so rows 12-16 appear at
// 11-15.
TEST(ShowScreen, WindowWithoutTopLineFreeIsOneRowHigher) {
  ScreenMachine m;
  m.screens.TopLineFree = false;
  m.screens.ShowScreen(WindowImage());
  EXPECT_EQ(m.machine.probe.Bytes(11, 30, 10), "aaaaaaaaaa");
  EXPECT_EQ(m.machine.probe.Bytes(15, 30, 10), "eeeeeeeeee");
}

// A run never carries over into the next window row. Of the nine x's three are drawn and six
// discarded; if they carried over, the second row would read "xxx" and not "yz!". A row may also
// be put together from several runs.
TEST(ShowScreen, RunsEndAtEachWindowRow) {
  ImageBuilder b;
  b.top = 3, b.left = 1, b.bottom = 4, b.right = 3;
  b.Repeat(9, 'x', 0x07);   // the row takes three; the rest is dropped
  b.Literal("yz", 0x07);    // next row: two cells...
  b.Bytes({0x21, 0x07});    // ...and a third
  ScreenMachine m;
  m.Fill('.', 0x02);
  m.screens.ShowScreen(b.Build());
  EXPECT_EQ(m.machine.probe.Bytes(3, 1, 4), "xxx.");
  EXPECT_EQ(m.machine.probe.Bytes(4, 1, 4), "yz!.");
}

// The colours are translated on the way to the screen, in literal runs and single cells alike. The
// caller's buffer must stay as it was, so that the same image can be shown again in colour.
TEST(ShowScreen, MonoColoursMapCopiesNotTheImage) {
  ScreenMachine m;
  m.screens.MonoColours = true;
  auto image = RowImage(3, {0x02, 0x00, 'A', 0x1E, 'B', 0x09, 'C', 0x8E});
  auto stored = image;
  m.screens.ShowScreen(image);
  EXPECT_EQ(m.machine.probe.CellsAt(5, 1, 3), (Cells{{'A', 0x70}, {'B', 0x0F}, {'C', 0x8F}}));
  EXPECT_EQ(image, stored);
}

TEST(ShowScreen, ClipsToTheScreenAndToTheImage) {
  ScreenMachine m;
  auto& memory = m.machine.pc.Memory();
  // The bytes just past the colour page must survive whatever the image says.
  platform::FarPtr after{0xB800, 4000};
  memory.SetWord(after, 0xBEEF);

  m.screens.ShowAtRow = 23;
  m.screens.ShowAtColumn = 76;
  m.screens.ShowScreen(WindowImage());  // 10 x 5 from (23, 76): only a 5 x 3 corner shows
  EXPECT_EQ(m.machine.probe.Bytes(23, 76, 5), "aaaaa");
  EXPECT_EQ(m.machine.probe.Bytes(25, 76, 5), "ccccc");
  EXPECT_EQ(m.machine.probe.Bytes(24, 1, 1), " ");  // nothing wrapped onto the next row

  m.screens.ShowAtRow = 20;
  m.screens.ShowAtColumn = 1;
  // Rows 21-44 would be needed; only 21-25 exist, and writing on would run over the guard word.
  m.screens.ShowScreen(FullImage());  // a full screen laid out from row 21
  EXPECT_EQ(m.machine.probe.Bytes(21, 1, 3), "TOP");
  EXPECT_EQ(memory.Word(after), 0xBEEF);

  // Cell data that stops early: what is there is drawn, nothing more is read.
  auto cut = RowImage(5, {0x03, 0x00, 'a', 0x07, 'b'});
  ScreenMachine n;
  n.Fill('.', 0x02);
  n.screens.ShowScreen(cut);
  EXPECT_EQ(n.machine.probe.Bytes(5, 1, 3), "a..");
}

// Sizes are in bytes, two per cell: 10 x 5 x 2 = 100 for the window. The full-screen image saves
// 80 x 25 x 2 = 4000, all 25 rows, because the free line is overwritten too. SaveUnderScreen stays
// set between calls, so the second image pushes a second entry.
TEST(ShowScreen, SaveUnderPushesTheCoveredRegion) {
  ScreenMachine m;
  m.Fill('.', 0x02);
  m.screens.SaveUnderScreen = true;
  m.screens.ShowScreen(WindowImage());
  ASSERT_EQ(m.screens.WindowStack().size(), 1u);
  const auto& saved = m.screens.WindowStack().back().record;
  EXPECT_EQ(saved.left, 30);
  EXPECT_EQ(saved.top, 12);
  EXPECT_EQ(saved.size, 100);
  m.screens.ShowScreen(FullImage());
  ASSERT_EQ(m.screens.WindowStack().size(), 2u);
  EXPECT_EQ(m.screens.WindowStack().back().record.size, 4000);
}

TEST(ShowScreen, MultitaskerIsAskedToRefresh) {
  ScreenMachine m({AdapterKind::Vga, true});
  m.screens.ShowScreen(FullImage());
  // The image went into the multitasker's buffer, and the refresh brought all of it across.
  EXPECT_EQ(m.machine.probe.Bytes(2, 1, 3), "TOP");
  // Checking the last row as well as the first catches a refresh that covers only part of the
  // buffer. The window shown next needs a refresh of its own.
  EXPECT_EQ(m.machine.probe.Bytes(25, 78, 3), "END");
  m.screens.ShowScreen(WindowImage());
  EXPECT_EQ(m.machine.probe.Bytes(16, 30, 10), "eeeeeeeeee");
}

}  // namespace
}  // namespace korvelin::screen

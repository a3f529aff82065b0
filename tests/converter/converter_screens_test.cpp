/*
 * Pins down what the converter's full-screen displays put on the screen and which keys they take.
 * One test draws the five stored images straight through ShowScreen and compares characters with
 * the snapshots and attributes with a small rule. The fixture tests run the ConverterScreens
 * methods instead: keys are queued before the call, then the probe reads the screen and the key
 * script shows what was left unread. StatusText is checked without a machine.
 */
#include "converter/converter_screens.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "converter/screen_images.h"
#include "platform/frontend/keys.h"
#include "screen/screen_fixture.h"

namespace korvelin::converter {
namespace {

using testing::ScreenMachine;

// What the five screens must show, row 1 (which ShowScreen leaves blank) to row 25.
using Snapshot = std::array<std::string_view, 25>;

// Only characters are held here; colours come from Attributes. A frame character takes three bytes
// in UTF-8, so count characters, not bytes, to find a column. This frame is one column narrower
// than the others: its right side stands in column 79, and the blank after it is column 80 and
// must stay.
const Snapshot TitleSnapshot{{
    "                                                                                ",
    "╔═════════════════════════════════════════════════════════════════════════════╗ ",
    "║                               --  KORVELIN --                               ║ ",
    "║      This program converts *.DBF files to ASCII *.PRN files, suitable       ║ ",
    "║       for loading into a spreadsheet, a word processor, or for other        ║ ",
    "║      purposes.  Each field of each record of a DBF file, (except memo       ║ ",
    "║     fields), is written to disk, separated by spaces; each record ends      ║ ",
    "║     with a CR/LF combination.                                               ║ ",
    "║                                                                             ║ ",
    "║       To use, invoke the program; on the first screen, enter the path       ║ ",
    "║       to the DBF file you want to convert (the default is the current       ║ ",
    "║        drive and directory).  Unless otherwise specified, the output        ║ ",
    "║          PRN file will be written to the same drive and directory.          ║ ",
    "║    You will then be presented with a list of DBF files in the specified     ║ ",
    "║     path;  merely select one with the moving bar, and <enter>.  That's      ║ ",
    "║     all there is to it.                                                     ║ ",
    "║                                                                             ║ ",
    "║                                                                             ║ ",
    "║                                                                             ║ ",
    "║     (Note:  If you intend to write the converted file on a floppy drive,    ║ ",
    "║      insert a disk in the drive at this point)                              ║ ",
    "║                                                                             ║ ",
    "║                                                                             ║ ",
    "║                             HIT ESCAPE TO EXIT                              ║ ",
    "╚═════════════════════════════════════════════════════════════════════════════╝ ",
}};

// The message starts in row 12, column 30: the frame, 28 blanks, then 22 characters.
// FinishedWaitsForNothing probes that same span, so moving the text means changing both places.
const Snapshot FinishedSnapshot{{
    "                                                                                ",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                            KORVELIN has finished.                            ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
}};

const Snapshot AnotherSnapshot{{
    "                                                                                ",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║          KORVELIN has finished reformatting the file you asked for.          ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║   Enter ESC to exit the program, or any other key to specify another file    ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
}};

// This is the bare image, before a status text is added. Row 13 is blank because ShowStatus puts
// the text there from column 14; the image itself holds just the heading in row 4 and the prompt
// in row 21.
const Snapshot StatusSnapshot{{
    "                                                                                ",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                                                                              ║",
    "║                        KORVELIN ERROR MESSAGE DISPLAY                        ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                              Hit ESCAPE to exit                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
}};

// The form without its paths. A path shows two rows below its label, from column 13: rows 10 and
// 16 for the labels in rows 8 and 14.
const Snapshot PathSnapshot{{
    "                                                                                ",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                                                                              ║",
    "║                                   KORVELIN                                   ║",
    "║                            DBF FILE DUMP UTILITY                             ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                            Source Path                                       ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                          Destination Path                                    ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
}};
// Gives a snapshot the shape of the probe's text, so that a mismatch can be printed as a readable
// screen. Every row ends in a newline, the last one included.
std::string Joined(const Snapshot& lines) {
  std::string text;
  for (std::string_view line : lines) (text += line) += '\n';
  return text;
}

// The attributes of rows 2-25: the frame in 07h, the interior in its own attribute except
// one row in 07h across, and blanks right of the frame in 07h.
struct Attributes {
  int frameRight = 80;
  std::uint8_t interior = 0x07;
  // Zero means no such row, since the rows compared run from 2 to 25.
  int plainRow = 0;

  // The conditional binds more loosely than ||, so either test selects 07h. For the finished
  // screen, {80, 0x06, 6}, cell 12,30 gives 06h, cell 12,80 gives 07h as frame, and cell 6,30
  // gives 07h as the plain row.
  std::uint8_t At(int row, int column) const {
    const bool frame = column == 1 || column >= frameRight || row == 2 || row == 25;
    return frame || row == plainRow ? std::uint8_t{0x07} : interior;
  }
};

// Each image is drawn twice: whole, for its content, and one byte short, for its length. An ASSERT
// failure leaves the whole test, so the screens after the failing one are not looked at.
TEST(ScreenImages, DecodeToTheirCellsAndUseEveryByte) {
  struct Case {
    const char* name;
    std::span<const std::uint8_t> image;
    std::size_t size;
    const Snapshot& snapshot;
    Attributes attributes;
  };
  // The last braces fill Attributes in order: right frame column, interior attribute, plain row.
  // With an interior of 07h, as for title, status and path, every cell is expected in 07h and the
  // other two numbers have no effect.
  const std::vector<Case> cases = {
      {"title", TitleScreen(), 2118, TitleSnapshot, {79, 0x07, 0}},
      {"finished", FinishedScreen(), 352, FinishedSnapshot, {80, 0x06, 6}},
      {"another", AnotherScreen(), 572, AnotherSnapshot, {80, 0x06, 0}},
      {"status", StatusScreen(), 412, StatusSnapshot, {80, 0x07, 0}},
      {"path", PathScreen(), 444, PathSnapshot, {80, 0x07, 0}}};
  const std::vector<std::uint8_t> header{0x53, 0x03, 0x02, 0x01, 0x19, 0x50,
                                         0x00, 0x05, 0x29, 0x00, 0x00, 0x00};
  for (const auto& c : cases) {
    // Checked first and with ASSERT, because the next line reads 12 bytes from the start and the
    // cut below takes size - 1; both rely on the length.
    ASSERT_EQ(c.image.size(), c.size) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(c.image.begin(), c.image.begin() + 12), header) << c.name;
    ScreenMachine m;
    // Neither '?' nor 4Fh occurs in an expected screen, so a cell the image fails to draw shows up
    // as a difference instead of passing by chance.
    m.Fill('?', 0x4F);
    m.screens.ShowScreen(c.image);
    ASSERT_TRUE(m.screens.ScreenValid) << c.name;
    const std::string shown = m.machine.probe.Snapshot();
    EXPECT_EQ(shown, Joined(c.snapshot)) << c.name << " shows:\n" << shown;
    // Starts at row 2 because Attributes does not describe row 1, which is compared by character
    // only. 24 rows of 80 columns make the 1920 cells.
    for (int row = 2; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(m.machine.probe.Attr(row, column), c.attributes.At(row, column))
            << c.name << " " << row << "," << column;
      }
    }

    // The data ends exactly with the 1920th cell: one byte less leaves the last cell undrawn.
    ScreenMachine cut;
    // The '?' left in the corner cell is the proof that it was not drawn. This works for the title
    // too, whose last cell is a blank and not a frame corner.
    cut.Fill('?', 0x4F);
    cut.screens.ShowScreen(c.image.first(c.size - 1));
    EXPECT_EQ(cut.machine.probe.Char(25, 80), '?') << c.name;
  }
}

// Each TEST_F gets a new instance, so neither the screen nor the key script carries over between
// tests.
struct ScreensTest : ::testing::Test {
  ScreenMachine m;
  // Declared after m because it is built from m's parts, and members are initialised in order of
  // declaration.
  ConverterScreens screens{m.screens, m.machine.console, m.machine.runtime};
  void Keys(std::string text) { m.machine.frontend.PushText(text); }
};

// The script ends in one real Esc, so ScriptEmpty holds only if neither 'a' nor the extended key
// ended the loop: stopping at either would leave the Esc unread. Reading on after Esc would fail
// too, since an empty script throws.
TEST_F(ScreensTest, TitleRedrawsUntilEscape) {
  Keys("a");
  m.machine.frontend.PushExtended(27);  // an extended key whose scan code is 27 is not Esc
  Keys("\x1b");
  screens.ShowTitle();
  EXPECT_TRUE(m.machine.frontend.ScriptEmpty());
  EXPECT_EQ(m.machine.probe.Bytes(24, 31, 18), "HIT ESCAPE TO EXIT");
}

// Two calls on one object show that QuitRequested is set anew by each: Esc makes it true, then the
// arrow makes it false again. The arrow counts as one key though it arrives as two codes; had the
// second stayed behind, GetKey would return that and not 'q'.
TEST_F(ScreensTest, AskAnotherTakesOneKey) {
  Keys("\x1b");
  screens.AskAnother();
  EXPECT_TRUE(screens.QuitRequested);
  m.machine.frontend.PushExtended(platform::scan::Up);
  Keys("q");
  screens.AskAnother();
  EXPECT_FALSE(screens.QuitRequested);
  EXPECT_EQ(m.machine.console.GetKey(), 'q');  // the arrow's second code was taken with it
}

// No key is queued, so a wait for one would throw and fail the test.
TEST_F(ScreensTest, FinishedWaitsForNothing) {
  screens.ShowFinished();
  EXPECT_EQ(m.machine.probe.Bytes(12, 30, 22), "KORVELIN has finished.");
  EXPECT_EQ(m.machine.probe.Attr(12, 30), 0x06);
}

// A code the table does not know still gets a text: -1 ends in the same words as 103. Codes are
// signed 16-bit numbers, so a negative one is legal input.
TEST(StatusText, LooksUpTheCode) {
  const std::vector<std::pair<std::int16_t, std::string>> cases = {
      {0, "No Error"},
      {3, "Invalid Path Specification"},
      {101, "Disk Write Error"},
      {103, "Unspecified Dos Error"},
      {250, "Invalid Path for Source File"},
      {251, "Invalid Path for Destination File"},
      {252, "Program Aborted"},
      {253, "File Not Found"},
      {-1, "Unspecified Dos Error"}};
  for (const auto& [code, text] : cases)
    EXPECT_EQ(ConverterScreens::StatusText(code), text) << code;
}

TEST_F(ScreensTest, StatusOfEndingCodesDoesNotWait) {
  for (std::int16_t code : {std::int16_t{252}, std::int16_t{253}}) {
    screens.ShowStatus(code);  // an empty key script would throw if a key were read
    // Fifteen cells are read both times. Program Aborted fills them; File Not Found has 14
    // characters, and the blank after it shows that the last letter of the earlier text is gone.
    EXPECT_EQ(m.machine.probe.Bytes(13, 14, 15),
              code == 252 ? "Program Aborted" : "File Not Found ");
    EXPECT_EQ(m.machine.probe.Bytes(4, 26, 30), "KORVELIN ERROR MESSAGE DISPLAY");
  }
}

// Code 101 is not one of the ending codes, so the display holds until Esc. The 'x' must be
// consumed without ending it: a return at 'x' would leave the Esc in the script.
TEST_F(ScreensTest, StatusWaitsForEscapeAndRedraws) {
  Keys("x\x1b");
  screens.ShowStatus(101);
  EXPECT_TRUE(m.machine.frontend.ScriptEmpty());
  // Row 13 is blank in the image, so a redraw has to write the text again for it to be here after
  // the 'x'.
  EXPECT_EQ(m.machine.probe.Bytes(13, 14, 16), "Disk Write Error");
  EXPECT_EQ(m.machine.probe.Attr(13, 14), 0x07);
  EXPECT_EQ(m.machine.probe.Bytes(1, 1, 80), std::string(80, ' '));
}

}  // namespace
}  // namespace korvelin::converter

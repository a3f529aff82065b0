#include "converter/converter_screens.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "converter/screen_images.h"
#include "platform/frontend/keys.h"
#include "screen/screen_fixture.h"

namespace korvelin::converter {
namespace {

using testing::ScreenMachine;

struct Text {
  int row, column;
  std::string text;
};

// What a screen must show on rows 2-25, built from its description: a double frame, blanks,
// attributes and texts.
struct Expected {
  int frameRight = 80;
  std::uint8_t interior = 0x07;
  int plainRow = 0;  // a row in 07h across
  std::vector<Text> texts;

  std::array<std::array<std::pair<std::uint8_t, std::uint8_t>, 80>, 26> Cells() const {
    std::array<std::array<std::pair<std::uint8_t, std::uint8_t>, 80>, 26> cells{};
    for (int row = 2; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        std::uint8_t attribute = row == plainRow ? 0x07 : interior;
        std::uint8_t ch = ' ';
        bool edge = column == 1 || column == frameRight;
        if (row == 2 || row == 25) {
          ch = column == 1            ? (row == 2 ? 0xC9 : 0xC8)
               : column == frameRight ? (row == 2 ? 0xBB : 0xBC)
                                      : 0xCD;
        } else if (edge) {
          ch = 0xBA;
        }
        if (column > frameRight) ch = ' ';
        bool frame = column <= frameRight && (edge || row == 2 || row == 25);
        cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column - 1)] = {
            ch, frame || column > frameRight ? std::uint8_t{0x07} : attribute};
      }
    }
    for (const auto& t : texts) {
      for (std::size_t i = 0; i < t.text.size(); ++i) {
        cells[static_cast<std::size_t>(t.row)][static_cast<std::size_t>(t.column - 1) + i].first =
            static_cast<std::uint8_t>(t.text[i]);
      }
    }
    return cells;
  }
};

const Expected Title{
    79,
    0x07,
    0,
    {{3, 33, "--  KORVELIN --"},
     {4, 8, "This program converts *.DBF files to ASCII *.PRN files, suitable"},
     {5, 9, "for loading into a spreadsheet, a word processor, or for other"},
     {6, 8, "purposes.  Each field of each record of a DBF file, (except memo"},
     {7, 7, "fields), is written to disk, separated by spaces; each record ends"},
     {8, 7, "with a CR/LF combination."},
     {10, 9, "To use, invoke the program; on the first screen, enter the path"},
     {11, 9, "to the DBF file you want to convert (the default is the current"},
     {12, 10, "drive and directory).  Unless otherwise specified, the output"},
     {13, 12, "PRN file will be written to the same drive and directory."},
     {14, 6, "You will then be presented with a list of DBF files in the specified"},
     {15, 7, "path;  merely select one with the moving bar, and <enter>.  That's"},
     {16, 7, "all there is to it."},
     {20, 7, "(Note:  If you intend to write the converted file on a floppy drive,"},
     {21, 8, "insert a disk in the drive at this point)"},
     {24, 31, "HIT ESCAPE TO EXIT"}}};
const Expected Finished{80, 0x06, 6, {{12, 30, "KORVELIN has finished."}}};
const Expected Another{
    80,
    0x06,
    0,
    {{6, 12, "KORVELIN has finished reformatting the file you asked for."},
     {9, 5, "Enter ESC to exit the program, or any other key to specify another file"}}};
const Expected Status{
    80, 0x07, 0, {{4, 26, "KORVELIN ERROR MESSAGE DISPLAY"}, {21, 32, "Hit ESCAPE to exit"}}};
const Expected Path{80,
                    0x07,
                    0,
                    {{4, 37, "KORVELIN"},
                     {5, 30, "DBF FILE DUMP UTILITY"},
                     {8, 30, "Source Path"},
                     {14, 28, "Destination Path"}}};

TEST(ScreenImages, DecodeToTheirCellsAndUseEveryByte) {
  struct Case {
    const char* name;
    std::span<const std::uint8_t> image;
    std::size_t size;
    const Expected& expected;
  };
  const std::vector<Case> cases = {{"title", TitleScreen(), 2118, Title},
                                   {"finished", FinishedScreen(), 352, Finished},
                                   {"another", AnotherScreen(), 572, Another},
                                   {"status", StatusScreen(), 412, Status},
                                   {"path", PathScreen(), 444, Path}};
  const std::vector<std::uint8_t> header{0x53, 0x03, 0x02, 0x01, 0x19, 0x50,
                                         0x00, 0x05, 0x29, 0x00, 0x00, 0x00};
  for (const auto& c : cases) {
    ASSERT_EQ(c.image.size(), c.size) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(c.image.begin(), c.image.begin() + 12), header) << c.name;
    ScreenMachine m;
    m.Fill('?', 0x4F);
    m.screens.ShowScreen(c.image);
    ASSERT_TRUE(m.screens.ScreenValid) << c.name;
    auto cells = c.expected.Cells();
    for (int row = 2; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        auto want = cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column - 1)];
        ASSERT_EQ(m.machine.CharAt(row, column), want.first)
            << c.name << " " << row << "," << column;
        ASSERT_EQ(m.machine.AttrAt(row, column), want.second)
            << c.name << " " << row << "," << column;
      }
    }
    EXPECT_EQ(m.machine.TextAt(1, 1, 80), std::string(80, ' ')) << c.name;

    // The data ends exactly with the 1920th cell: one byte less leaves the last cell undrawn.
    ScreenMachine cut;
    cut.Fill('?', 0x4F);
    cut.screens.ShowScreen(c.image.first(c.size - 1));
    EXPECT_EQ(cut.machine.CharAt(25, 80), '?') << c.name;
  }
}

struct ScreensTest : ::testing::Test {
  ScreenMachine m;
  ConverterScreens screens{m.screens, m.machine.console, m.machine.runtime};
  void Keys(std::string text) { m.machine.frontend.PushText(text); }
};

TEST_F(ScreensTest, TitleRedrawsUntilEscape) {
  Keys("a");
  m.machine.frontend.PushExtended(27);  // an extended key whose scan code is 27 is not Esc
  Keys("\x1b");
  screens.ShowTitle();
  EXPECT_TRUE(m.machine.frontend.ScriptEmpty());
  EXPECT_EQ(m.machine.TextAt(24, 31, 18), "HIT ESCAPE TO EXIT");
}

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

TEST_F(ScreensTest, FinishedWaitsForNothing) {
  screens.ShowFinished();
  EXPECT_EQ(m.machine.TextAt(12, 30, 22), "KORVELIN has finished.");
  EXPECT_EQ(m.machine.AttrAt(12, 30), 0x06);
}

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
    EXPECT_EQ(m.machine.TextAt(13, 14, 15), code == 252 ? "Program Aborted" : "File Not Found ");
    EXPECT_EQ(m.machine.TextAt(4, 26, 30), "KORVELIN ERROR MESSAGE DISPLAY");
  }
}

TEST_F(ScreensTest, StatusWaitsForEscapeAndRedraws) {
  Keys("x\x1b");
  screens.ShowStatus(101);
  EXPECT_TRUE(m.machine.frontend.ScriptEmpty());
  EXPECT_EQ(m.machine.TextAt(13, 14, 16), "Disk Write Error");
  EXPECT_EQ(m.machine.AttrAt(13, 14), 0x07);
  EXPECT_EQ(m.machine.TextAt(1, 1, 80), std::string(80, ' '));
}

}  // namespace
}  // namespace korvelin::converter

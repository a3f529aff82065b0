#include "platform/frontend/frame_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace korvelin::platform {
namespace {

struct Frame {
  Frame() {
    for (std::size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void Put(int row, int column, std::string_view text, std::uint8_t attribute = 0x07) {
    for (char c : text) {
      std::size_t at = TextScreen::Index(row, column++);
      cells[at] = static_cast<std::uint8_t>(c);
      cells[at + 1] = attribute;
    }
  }
  std::string Text(bool monochrome = false, ColourMode mode = ColourMode::None,
                   int terminalRows = ScreenRowCount) {
    std::array<char, FrameTextCapacity> out;
    std::size_t length = FrameText(cells, monochrome, out, mode, true, terminalRows);
    return std::string(out.data(), length);
  }
  std::array<std::uint8_t, ScreenBytes> cells{};
};

TEST(FrameText, KeepsTheTextTrimmedAsUtf8) {
  Frame frame;
  frame.Put(0, 2, "Hello  ");
  frame.Put(2, 0, "\xC9\xCD\xBB");
  frame.Put(2, 10, std::string_view("\0\xFF", 2), 0x1F);  // NUL and 0FFh show as blanks
  frame.Put(3, 0, "secret", 0x11);                        // invisible: same colour on same colour
  frame.Put(4, 79, "\x01", 0x70);
  EXPECT_EQ(frame.Text(), "  Hello\n\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n\n" +
                              std::string(79, ' ') + "\xE2\x98\xBA\n");
  EXPECT_EQ(Frame().Text(), "") << "a blank screen leaves nothing behind";
}

TEST(FrameText, AFullScreenOfWideGlyphsFits) {
  Frame frame;
  for (int row = 0; row < ScreenRowCount; ++row) frame.Put(row, 0, std::string(80, '\xDB'));
  std::string text = frame.Text();
  EXPECT_EQ(text.size(), ScreenRowCount * (ScreenColumns * 3 + 1));
  EXPECT_EQ(text.substr(0, 3), "\xE2\x96\x88");
  EXPECT_EQ(text.back(), '\n');
}

// The last screen keeps its colours: one change per run of a style, a reset at each row's
// end, blanks on a coloured background kept.
TEST(FrameText, KeepsTheColoursUnderAColourMode) {
  Frame frame;
  frame.Put(1, 0, "ab", 0x1E);  // yellow on blue
  frame.Put(1, 2, "c", 0x07);
  frame.Put(1, 3, "  ", 0x70);    // blanks on grey
  frame.Put(2, 0, "\xBA", 0x8F);  // blinking bright white
  EXPECT_EQ(frame.Text(false, ColourMode::Full16),
            "\n\x1b[0;93;44mab\x1b[0;37;40mc\x1b[0;30;47m  \x1b[0m\n"
            "\x1b[0;5;97;40m\xE2\x95\x91\x1b[0m\n");
  EXPECT_EQ(frame.Text(false, ColourMode::None), "\nabc\n\xE2\x95\x91\n");
  std::array<char, FrameTextCapacity> out;
  for (int row = 0; row < ScreenRowCount; ++row) {
    for (int column = 0; column < ScreenColumns; ++column) {
      frame.Put(row, column, "\xDB", static_cast<std::uint8_t>(row * 80 + column));
    }
  }
  EXPECT_LE(FrameText(frame.cells, false, out, ColourMode::Full16), FrameTextCapacity);
}

// Rows keep their places while the lines and the prompt below them fit in the terminal; only
// as many blank rows at the top are left out as a scroll would otherwise push away. Blank rows
// at the bottom are always left out.
TEST(FrameText, LeavesOutBlankTopRowsOnlyWhereThePromptWouldScroll) {
  Frame closing;  // row 1 blank, a frame on rows 2 to 25
  closing.Put(1, 0, "top");
  closing.Put(24, 0, "bottom");
  Frame report;  // a few lines from row 3 on, the rows below blank
  report.Put(2, 0, "Program halted.");
  report.Put(4, 0, "Error # 213");
  struct Case {
    Frame& frame;
    int terminalRows;
    std::size_t leadingBlankLines;
  } cases[] = {
      {closing, 25, 0}, {closing, 26, 1}, {closing, 40, 1}, {closing, 24, 0},
      {report, 25, 2},  {report, 5, 1},   {report, 4, 0},   {report, 1, 0},
  };
  for (const Case& c : cases) {
    const bool isClosing = &c.frame == &closing;
    SCOPED_TRACE(std::string(isClosing ? "closing screen" : "report") + " in " +
                 std::to_string(c.terminalRows) + " rows");
    const std::string text = c.frame.Text(false, ColourMode::None, c.terminalRows);
    const std::string rows = isClosing ? "top\n" + std::string(22, '\n') + "bottom\n"
                                       : "Program halted.\n\nError # 213\n";
    EXPECT_EQ(text, std::string(c.leadingBlankLines, '\n') + rows);
  }
}

TEST(FrameText, MonochromeHidesOnlyItsInvisibleAttribute) {
  Frame frame;
  frame.Put(0, 0, "a", 0x00);
  frame.Put(0, 1, "b", 0x11);  // underlined on a monochrome adapter, not hidden
  EXPECT_EQ(frame.Text(true), " b\n");
}

}  // namespace
}  // namespace korvelin::platform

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
  std::string Text(bool monochrome = false) {
    std::array<char, FrameTextCapacity> out;
    std::size_t length = FrameText(cells, monochrome, out);
    return std::string(out.data(), length);
  }
  std::array<std::uint8_t, ScreenBytes> cells{};
};

TEST(FrameText, KeepsTheTextTrimmedAsUtf8) {
  Frame frame;
  frame.Put(0, 2, "Hello  ");
  frame.Put(2, 0, "\xC9\xCD\xBB");
  frame.Put(2, 10, std::string_view("\0\xFF", 2), 0x1F);  // NUL and 0FFh show as blanks
  frame.Put(3, 0, "secret", 0x11);        // invisible: same colour on same colour
  frame.Put(4, 79, "\x01", 0x70);
  EXPECT_EQ(frame.Text(), "  Hello\n\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n\n" +
                              std::string(79, ' ') + "\xE2\x98\xBA\n");
  EXPECT_EQ(Frame().Text(), "") << "a blank screen leaves nothing behind";
}

TEST(FrameText, AFullScreenOfWideGlyphsFits) {
  Frame frame;
  for (int row = 0; row < ScreenRowCount; ++row) frame.Put(row, 0, std::string(80, '\xDB'));
  std::string text = frame.Text();
  EXPECT_EQ(text.size(), FrameTextCapacity);
  EXPECT_EQ(text.substr(0, 3), "\xE2\x96\x88");
  EXPECT_EQ(text.back(), '\n');
}

TEST(FrameText, MonochromeHidesOnlyItsInvisibleAttribute) {
  Frame frame;
  frame.Put(0, 0, "a", 0x00);
  frame.Put(0, 1, "b", 0x11);  // underlined on a monochrome adapter, not hidden
  EXPECT_EQ(frame.Text(true), " b\n");
}

}  // namespace
}  // namespace korvelin::platform

/*
 * Checks that TerminalSafe writes control bytes, invalid UTF-8 and bidirectional controls as one
 * \x escape per byte, and doubles a backslash so that typed text cannot pass for an escape.
 */
#include "app/terminal_safe.h"

#include <gtest/gtest.h>

namespace korvelin::app {
namespace {

TEST(TerminalSafe, EscapesControlBytesAndBrokenText) {
  EXPECT_EQ(TerminalSafe("plain name.dbf"), "plain name.dbf");
  EXPECT_EQ(TerminalSafe("a\x1b[2Jb\n"), "a\\x1b[2Jb\\x0a");
  EXPECT_EQ(TerminalSafe("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(TerminalSafe("\xc2\x9b"
                         "1m"),
            "\\xc2\\x9b1m")
      << "C1 controls in UTF-8";
  EXPECT_EQ(TerminalSafe("\x9b\xff"), "\\x9b\\xff");
  EXPECT_EQ(TerminalSafe("back\\slash"), "back\\\\slash");
  // Bidirectional embeddings, overrides and isolates, and their neighbours that pass.
  EXPECT_EQ(TerminalSafe("a\u202ab\u202ec"), "a\\xe2\\x80\\xaab\\xe2\\x80\\xaec");
  EXPECT_EQ(TerminalSafe("\u2066x\u2069"), "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9");
  // These border the escaped ranges U+202A to U+202E and U+2066 to U+2069, so a range one too wide
  // fails.
  EXPECT_EQ(TerminalSafe("\u2029\u202f\u2065\u206a"), "\u2029\u202f\u2065\u206a");
}

}  // namespace
}  // namespace korvelin::app

/*
 * Feeds argument lists to ParseOptions and checks which half of the result is filled: options on
 * success, error on refusal. One test reads a full command line back field by field. The other
 * walks a table of refused lines, whose messages must hold an expected phrase and stay one line
 * with no raw escape byte. Real temporary directories are needed because the parser refuses paths
 * that are not directories.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

TEST(ParseOptions, ReadsEveryOption) {
  testing::TempDir dir;
  // Values come in both forms, as the next argument and after an equals sign. The start directory
  // is the root of drive D, since one outside the given drives would be refused.
  auto result = ParseOptions({"--adapter", "cga", "--multitasker", "--drive",
                              "d=" + dir.Path().string(), "--heap=4096", dir.Path().string()});
  ASSERT_TRUE(result.options) << result.error;
  const Options& o = *result.options;
  EXPECT_EQ(o.pc.adapter, platform::AdapterKind::Cga);
  EXPECT_TRUE(o.pc.multitasker);
  ASSERT_EQ(o.drives.size(), 1u);
  EXPECT_EQ(o.drives[0].first, 'D');
  EXPECT_EQ(o.drives[0].second, dir.Path());
  EXPECT_EQ(o.heapBytes, 4096u);
  EXPECT_EQ(o.startDirectory, dir.Path());
}

TEST(ParseOptions, RefusesBadInputWithOneLine) {
  testing::TempDir dir;
  // Lets D: be an existing directory below the start directory d, so that case fails for the start
  // lying outside the drive, not for a missing path.
  dir.MakeDir("m");
  std::string d = dir.Path().string();
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  for (const Case& c : {
           // Names such as --adapterx and --heap4096 begin with a real option, so matching by
           // prefix alone would fail here.
           Case{{"--frobnicate"}, "unknown option --frobnicate"},
           Case{{"--adapter", "ega"}, "--adapter takes vga, cga or mono"},
           Case{{"--adapter"}, "--adapter needs a value"},
           Case{{"--adapterx", "cga"}, "unknown option --adapterx"},
           Case{{"--drives", "D=" + d}, "unknown option --drives"},
           Case{{"--heap4096"}, "unknown option --heap4096"},
           Case{{"--drive", "D:" + d}, "--drive takes LETTER=DIRECTORY"},
           Case{{"--drive", "1=" + d}, "--drive takes LETTER=DIRECTORY"},
           Case{{"--drive", "D=" + d + "/none"}, "is not a directory"},
           Case{{"--drive", "D=" + d, "--drive", "d=" + d}, "D: is given twice"},
           Case{{"--heap", "lots"}, "--heap takes a number of bytes"},
           Case{{d, d}, "only one start directory"},
           Case{{"--drive", "D=" + d + "/m", d}, "is on none of the --drive drives"},
           // Host text is shown escaped: no control sequence reaches the terminal.
           Case{{"--drive", "C=/no\x1b[31mdir"}, "C: /no\\x1b[31mdir is not a directory"},
           Case{{"/no\x1b]0;t\x07"}, "/no\\x1b]0;t\\x07 is not a directory"},
           Case{{"--x\xe2\x80\xae"}, "unknown option --x\\xe2\\x80\\xae"},
       }) {
    auto result = ParseOptions(c.args);
    EXPECT_FALSE(result.options) << c.says;
    EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find('\x1b'), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace korvelin::app

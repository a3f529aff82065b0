/*
 * Checks how a file request in text form is split and which directory entries it then accepts. The
 * first test parses each text and compares the resulting fields; the second passes the parsed
 * request, with an attribute byte, to the filter. Both walk a table of cases and name the failing
 * text in the message.
 */
#include "picklist/file_request.h"

#include <gtest/gtest.h>

#include <string>

namespace korvelin::picklist {
namespace {

// One request text and the fields expected from it; `extension` is filled just for NOEXTENSION
// requests.
struct SpecCase {
  const char* spec;
  std::string prefix, pattern, extension;
  std::uint8_t mask;
  bool normal, noExtension;
};

TEST(ParseFileRequest, SplitsPatternPrefixAndKeywords) {
  // Keywords add their attribute bits: READONLY 01h, HIDDEN 02h, SYSTEM 04h and DIRECTORY 10h
  // together make 17h, and ANYFILE makes 3Fh. They count even inside a longer word, as
  // XHIDDENREADONLYX shows, but a first word is the pattern, even when it reads HIDDEN.
  const SpecCase cases[] = {
      {"C:\\DATA\\*.DBF", "C:\\DATA\\", "*.DBF", "", 0x00, false, false},
      {"C:\\DATA\\*.DBF HIDDEN NORMAL", "C:\\DATA\\", "*.DBF", "", 0x02, true, false},
      {"*.DBF NOEXTENSION", "", "*.DBF", ".DBF", 0x00, false, true},
      {"\\A\\B\\C*.D?F NOEXTENSION", "\\A\\B\\", "C*.D?F", ".D?F", 0x00, false, true},
      {"*.* READONLY HIDDEN DIRECTORY SYSTEM", "", "*.*", "", 0x17, false, false},
      {"*.* DIRECTORY ANYFILE READONLY", "", "*.*", "", 0x3F, false, false},
      {"*.* XHIDDENREADONLYX", "", "*.*", "", 0x03, false, false},
      {"C:*.DBF", "C:", "*.DBF", "", 0x00, false, false},
      {"HIDDEN", "", "HIDDEN", "", 0x00, false, false},
      {"*.DBF  NORMAL", "", "*.DBF", "", 0x00, true, false},
  };
  for (const auto& c : cases) {
    const FileRequest s = ParseFileRequest(c.spec);
    EXPECT_EQ(s.directoryPrefix, c.prefix) << c.spec;
    EXPECT_EQ(s.pattern, c.pattern) << c.spec;
    EXPECT_EQ(s.extensionText, c.extension) << c.spec;
    EXPECT_EQ(s.attributeMask, c.mask) << c.spec;
    EXPECT_EQ(s.normal, c.normal) << c.spec;
    EXPECT_EQ(s.noExtension, c.noExtension) << c.spec;
  }
}

TEST(TakesEntry, FollowsTheAttributeRules) {
  struct Case {
    const char* spec;
    std::uint8_t attribute;
    bool taken;
  };
  // Without keywords an entry must have no attribute besides archive (20h). A keyword asks for a
  // matching bit: READONLY takes 21h but not 20h. NORMAL adds the plain entries back, yet 02h
  // still fails READONLY NORMAL. ANYFILE alone refuses an entry whose one bit is archive.
  const Case cases[] = {
      {"*.*", 0x00, true},
      {"*.*", 0x20, true},  // the archive bit never counts
      {"*.*", 0x01, false},
      {"*.*", 0x12, false},
      {"*.* READONLY", 0x21, true},
      {"*.* READONLY", 0x20, false},
      {"*.* READONLY NORMAL", 0x20, true},
      {"*.* READONLY NORMAL", 0x01, true},
      {"*.* READONLY NORMAL", 0x02, false},
      {"*.* ANYFILE", 0x20, false},
      {"*.* ANYFILE", 0x08, true},
      {"*.* ANYFILE", 0x10, true},
      {"*.* ANYFILE NORMAL", 0x00, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TakesEntry(ParseFileRequest(c.spec), c.attribute), c.taken)
        << c.spec << " attribute " << int(c.attribute);
  }
}

}  // namespace
}  // namespace korvelin::picklist

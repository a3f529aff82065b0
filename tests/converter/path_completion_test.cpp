/*
 * Checks how the form's raw path entries become complete paths and how the output file is named
 * from them. The source path is completed first, since a blank destination takes it over; the
 * output name then joins the completed destination to the table's base name.
 */
#include "converter/path_completion.h"

#include <gtest/gtest.h>

#include <string>

namespace korvelin::converter {
namespace {

std::string Field(std::string text) {  // what the form leaves: 60 characters, blank-padded
  text.resize(60, ' ');
  return text;
}

TEST(CompleteSourcePath, FollowsTheCompletionRulesInOrder) {
  struct Case {
    std::string entered, startDir, expected;
  };
  // The start directory serves only a blank entry: data entered in C:\WORK gives \DATA\, not
  // C:\WORK\DATA\.
  for (const Case& c : {
           Case{"", "C:\\WORK", "C:\\WORK\\"}, Case{"", "C:\\", "C:\\"},
           Case{"data", "C:\\WORK", "\\DATA\\"}, Case{"C:\\DATA more text", "C:\\", "C:\\DATA\\"},
           Case{"c:data", "C:\\", "C:DATA\\"},  // the source stays drive-relative
           Case{"\\x\\", "C:\\", "\\X\\"},
           Case{"d:\\\x84rger", "C:\\",
                "D:\\\x8E"
                "RGER\\"},  // code page 437 capitals
       }) {
    EXPECT_EQ(CompleteSourcePath(Field(c.entered), c.startDir), c.expected) << c.entered;
  }
}

TEST(CompleteSourcePath, KeepsToSixtyCharacters) {
  std::string full(60, 'A');
  // Inserting the backslash loses the last character; then there is no room for another.
  EXPECT_EQ(CompleteSourcePath(full, "C:\\"), "\\" + std::string(59, 'A'));
  std::string exact = "C:\\" + std::string(57, 'B');
  EXPECT_EQ(CompleteSourcePath(exact, "C:\\"), exact);
}

TEST(CompleteDestinationPath, FollowsTheCompletionRulesInOrder) {
  struct Case {
    std::string entered, source, expected;
  };
  // Here d:out gains a root and becomes D:\OUT\, whereas a source of c:data stays C:DATA\.
  for (const Case& c : {
           Case{"", "C:\\WORK\\", "C:\\WORK\\"},
           Case{"d:out", "C:\\", "D:\\OUT\\"},
           Case{"out", "C:\\", "\\OUT\\"},
           Case{"d:", "C:\\", "D:\\"},
           Case{"e:\\reports and more", "C:\\", "E:\\REPORTS\\"},
       }) {
    EXPECT_EQ(CompleteDestinationPath(Field(c.entered), c.source), c.expected) << c.entered;
  }
}

TEST(OutputNameFor, TakesTheTableNameUpToItsPoint) {
  EXPECT_EQ(OutputNameFor("D:\\OUT\\", "C:\\DATA\\CUSTOMER.DBF"), "D:\\OUT\\CUSTOMER.PRN");
  EXPECT_EQ(OutputNameFor("C:\\DATA\\", "C:\\DATA\\CUSTOMER.DBF"), "C:\\DATA\\CUSTOMER.PRN");
  // The point in MY.DIR must not be mistaken for the one before the extension.
  EXPECT_EQ(OutputNameFor("C:\\OUT\\", "C:\\MY.DIR\\ORDERS.DBF"), "C:\\OUT\\ORDERS.PRN");
  // A 60-character destination and an 8.3 name still give the whole name.
  std::string longDir = "C:\\" + std::string(56, 'D') + "\\";
  // 60 + 12 characters: the result is not held to the 60 of a path field.
  EXPECT_EQ(OutputNameFor(longDir, "C:\\X\\CUSTOMER.DBF"), longDir + "CUSTOMER.PRN");
}

}  // namespace
}  // namespace korvelin::converter

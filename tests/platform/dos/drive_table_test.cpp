/*
 * Checks how LETTER=DIRECTORY values are parsed, and how a set of mounts and a working directory
 * become a drive table with a current drive and a starting directory. Most tables are handed to a
 * Dos object, whose answers show where a program would start. The directories are made afresh in a
 * temporary place, since parsing refuses one that does not exist.
 */
#include <gtest/gtest.h>

#include <string>

#include "dos_test_machine.h"
#include "platform/dos/dos.h"
#include "support/temp_dir.h"

namespace korvelin::platform {
namespace {

namespace fs = std::filesystem;

TEST(ParseDriveOption, TakesALetterAndAnExistingDirectory) {
  testing::TempDir dir;
  auto parsed = ParseDriveOption("d=" + dir.Path().string());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first, 'D');
  EXPECT_EQ(parsed->second, dir.Path());
}

TEST(ParseDriveOption, RefusesMalformedValuesWithAReason) {
  testing::TempDir dir;
  dir.MakeFile("plain.txt");
  struct Case {
    std::string value;
    std::string reason;
  };
  const Case cases[] = {
      {"D", "LETTER=DIRECTORY"},
      {"D=", "LETTER=DIRECTORY"},
      {"D:" + dir.Path().string(), "LETTER=DIRECTORY"},
      {"DD=" + dir.Path().string(), "LETTER=DIRECTORY"},
      {"1=" + dir.Path().string(), "A to Z"},
      {"D=" + (dir / "missing").string(), "not an existing directory"},
      {"D=" + (dir / "plain.txt").string(), "not an existing directory"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseDriveOption(c.value, &error)) << c.value;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.value << ": " << error;
    // The reason has to stay on a single line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// The current directory a drive table starts in, written as the host directory it names.
fs::path StartingHostDir(const DriveTable& table, Runtime& runtime) {
  Dos dos(runtime, table);
  // GetCurrentDir takes 0 for the current drive and 3 for C, while the drives array starts at A,
  // so C is drives[2] there.
  return dos.HostPath(dos.GetCurrentDir(0)).value_or("?");
}

TEST(DriveTableFromOptions, ByDefaultDriveCIsTheHostRootAndStartsInTheWorkingDirectory) {
  testing::DosMachine machine;
  auto work = machine.disk.MakeDir("Work Dir/sub");  // an aliased name on the way
  auto table = DriveTable::FromOptions({}, work);
  ASSERT_TRUE(table.drives[2]);
  EXPECT_EQ(table.drives[2]->root, fs::path("/"));
  EXPECT_EQ(table.currentDrive, 2);
  EXPECT_EQ(StartingHostDir(table, machine.runtime), work);
  // Only the tail is compared, because the temporary directory's own path comes before it.
  EXPECT_NE(table.drives[2]->currentDir.find("WORKDI~1\\SUB"), std::string::npos);
}

TEST(DriveTableFromOptions, ATooLongWorkingDirectoryBecomesTheRootOfDriveC) {
  testing::DosMachine machine;
  // Six names of eight letters and five separators make 53 characters, and the temporary
  // directory's path comes on top.
  auto work = machine.disk.MakeDir("aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff");
  auto table = DriveTable::FromOptions({}, work);
  EXPECT_EQ(table.drives[2]->root, work);
  EXPECT_EQ(table.drives[2]->currentDir, "");
  Dos dos(machine.runtime, table);
  EXPECT_EQ(dos.GetCurrentDir(0), "C:\\");
}

TEST(DriveTableFromOptions, TheMountHoldingTheWorkingDirectoryIsCurrent) {
  testing::DosMachine machine;
  auto data = machine.disk.MakeDir("x/data");
  auto work = machine.disk.MakeDir("x/data/work");
  auto other = machine.disk.MakeDir("other");
  // The working directory lies under both mounts; the deeper one, D, wins, and C starts in its
  // root.
  Dos inner(machine.runtime, DriveTable::FromOptions({{'C', machine.disk / "x"}, {'d', data}}, work));
  EXPECT_EQ(inner.GetCurrentDir(0), "D:\\WORK");
  EXPECT_EQ(inner.GetCurrentDir(3), "C:\\");

  Dos outside(machine.runtime, DriveTable::FromOptions({{'C', data}}, other));
  EXPECT_EQ(outside.GetCurrentDir(0), "C:\\");

  // No mount holds the working directory and there is no C, so the only drive given becomes
  // current.
  Dos noC(machine.runtime, DriveTable::FromOptions({{'E', data}}, other));
  EXPECT_EQ(noC.GetCurrentDir(0), "E:\\");
}

}  // namespace
}  // namespace korvelin::platform

/*
 * Checks the DOS directory services against real host directories mounted as drives: searching
 * with patterns and attribute masks, changing directories, and turning DOS paths into host paths.
 * Searches report through SearchError, while ChangeDir and file calls leave an I/O result that has
 * to be taken before the next call can work. Host names that do not fit DOS rules appear under
 * short aliases, and links are followed only while they stay inside the mount.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "dos_test_machine.h"

namespace korvelin::platform {
namespace {

using testing::DosMachine;

// C:\DATA with a plain file, a read-only one, a hidden one, a text file and a subdirectory.
class DirSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.disk.MakeFile("data/plain.dbf", "12345");
    machine.disk.MakeFile("data/ro.dbf");
    // A host file without write permission shows up as read-only.
    machine.disk.SetMode("data/ro.dbf", 0444);
    // The leading dot makes the file hidden, and as the name does not fit DOS it is listed as
    // SECRET~1.DBF.
    machine.disk.MakeFile("data/.secret.dbf");
    machine.disk.MakeFile("data/notes.txt");
    machine.disk.MakeDir("data/sub");
  }

  std::vector<std::string> Names(std::string_view path, std::uint8_t mask) {
    std::vector<std::string> names;
    SearchRecord record;
    // SearchError both ends the loop and tells why it ended, so it is saved afterwards for the
    // caller.
    for (dos.DirSearchFirst(path, mask, record); dos.SearchError == 0; dos.DirSearchNext(record)) {
      names.push_back(record.name);
    }
    lastError = dos.SearchError;
    // The host gives directory entries in no fixed order, so they are sorted before comparing.
    std::sort(names.begin(), names.end());
    return names;
  }

  SearchRecord Find(std::string_view path, std::uint8_t mask = attr::AnyFile) {
    SearchRecord record;
    dos.DirSearchFirst(path, mask, record);
    EXPECT_EQ(dos.SearchError, 0) << path;
    return record;
  }

  DosMachine machine;
  Dos& dos = machine.dos;
  std::int16_t lastError = 0;
};

TEST_F(DirSearch, MaskAndPatternDecideWhatIsFound) {
  using List = std::vector<std::string>;
  struct Case {
    const char* path;
    std::uint8_t mask;
    List names;
  };
  // The mask adds entries and does not filter: plain and read-only files match even with 0, while
  // hidden files and directories need their bit. A pattern without an extension matches only names
  // without one, so "*" finds SUB but not NOTES.TXT.
  const Case cases[] = {
      {"C:\\DATA\\*.DBF", 0, {"PLAIN.DBF", "RO.DBF"}},
      {"c:\\data\\*.dbf", attr::ReadOnly, {"PLAIN.DBF", "RO.DBF"}},
      {"C:\\DATA\\*.DBF", attr::Hidden, {"PLAIN.DBF", "RO.DBF", "SECRET~1.DBF"}},
      {"C:\\DATA\\*.*", 0, {"NOTES.TXT", "PLAIN.DBF", "RO.DBF"}},
      {"C:\\DATA\\*.*", attr::Directory, {".", "..", "NOTES.TXT", "PLAIN.DBF", "RO.DBF", "SUB"}},
      {"C:\\DATA\\*", attr::Directory, {".", "..", "SUB"}},
      {"C:\\DATA\\*.*", attr::AnyFile,
       {".", "..", "NOTES.TXT", "PLAIN.DBF", "RO.DBF", "SECRET~1.DBF", "SUB"}},
      {"C:\\DATA\\P?AIN.DBF", 0, {"PLAIN.DBF"}},
      {"C:\\*.*", attr::Directory, {"DATA"}},  // a drive's root has no "." or ".."
      {"C:\\DATA\\SUB\\..\\*.TXT", 0, {"NOTES.TXT"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names(c.path, c.mask), c.names) << c.path << " mask " << int(c.mask);
    // A search that found something also ends with NoMoreFiles, after its last match.
    EXPECT_EQ(lastError, io::NoMoreFiles) << c.path;
  }
}

TEST_F(DirSearch, ReportsWhyNothingWasFound) {
  struct Case {
    const char* path;
    std::uint8_t mask;
    std::int16_t error;
  };
  // A wildcard that matches nothing gives NoMoreFiles, a plain name that is not there gives
  // FileNotFound, and a directory part that is missing, is a file or is on an unmounted drive
  // gives PathNotFound.
  const Case cases[] = {
      {"C:\\DATA\\*.*", attr::VolumeLabel, io::NoMoreFiles},  // there are no volume labels
      {"C:\\DATA\\*.XYZ", 0, io::NoMoreFiles},
      {"C:\\DATA\\NOTHING.XYZ", 0, io::FileNotFound},
      {"C:\\DATA\\SUB", 0, io::FileNotFound},  // a directory, and the mask does not ask for one
      {"C:\\MISSING\\*.*", 0, io::PathNotFound},
      {"C:\\DATA\\NOTES.TXT\\*.*", 0, io::PathNotFound},
      {"Q:\\*.*", 0, io::PathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Names(c.path, c.mask).empty()) << c.path;
    EXPECT_EQ(lastError, c.error) << c.path;
  }
}

TEST_F(DirSearch, RecordCarriesAttributesSizeAndPackedTime) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 101 and 1 mean February 2001. The -1 in
  // tm_isdst lets mktime work out daylight saving time.
  local.tm_year = 101, local.tm_mon = 1, local.tm_mday = 3;  // 2001-02-03 04:05:06
  local.tm_hour = 4, local.tm_min = 5, local.tm_sec = 6, local.tm_isdst = -1;
  std::time_t when = std::mktime(&local);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (machine.disk / "data/plain.dbf").c_str(), times, 0), 0);

  auto plain = Find("C:\\DATA\\PLAIN.DBF");
  EXPECT_EQ(plain.attribute, attr::Archive);
  EXPECT_EQ(plain.size, 5u);
  // The date is in the high word as years since 1980 (21), month and day. The time is in the low
  // word as hour, minute and seconds halved, so 6 seconds are stored as 3.
  EXPECT_EQ(plain.time, (21u << 9 | 2u << 5 | 3u) << 16 | (4u << 11 | 5u << 5 | 3u));
  EXPECT_EQ(Find("C:\\DATA\\RO.DBF").attribute, attr::Archive | attr::ReadOnly);
  EXPECT_EQ(Find("C:\\DATA\\SECRET~1.DBF").attribute, attr::Archive | attr::Hidden);
  EXPECT_EQ(Find("C:\\DATA\\SUB").attribute, attr::Directory);
  EXPECT_EQ(Find("C:\\DATA\\SUB\\.").attribute, attr::Directory);
}

TEST_F(DirSearch, PathIsCutTo79Characters) {
  // Doubled backslashes name nothing extra, so they pad the path to 79 characters exactly.
  std::string path = "C:" + std::string(63, '\\') + "DATA\\NOTES.TXT";
  ASSERT_EQ(path.size(), 79u);
  // The added "\X" lies past the cut and is dropped. If it were kept, NOTES.TXT would have to be a
  // directory and the search would find nothing.
  EXPECT_EQ(Names(path + "\\X", 0), std::vector<std::string>{"NOTES.TXT"});
}

class Directories : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.disk.MakeDir("Data/Sub");
    machine.disk.MakeFile("Data/file.txt");
  }
  std::uint16_t Change(std::string_view path) {
    dos.ChangeDir(path);
    // Taking the result also clears it, without which the next ChangeDir would do nothing.
    return machine.runtime.TakeIoResult();
  }

  // Must be declared before machine, whose initialiser uses its path.
  testing::TempDir other;
  DosMachine machine{{{'D', other.Path()}}};
  Dos& dos = machine.dos;
};

TEST_F(Directories, ChangeDirFollowsTheDriveRules) {
  other.MakeDir("out");
  struct Case {
    const char* path;
    std::uint16_t result;
    const char* current;  // GetCurrentDir(0) afterwards
  };
  // The steps build on each other: each starts from the directory the one before left, and a
  // failed step must leave the expected current directory.
  const Case steps[] = {
      {"data", 0, "C:\\DATA"},
      {"sub", 0, "C:\\DATA\\SUB"},
      {"..", 0, "C:\\DATA"},
      {"\\DATA\\SUB\\..\\..\\..\\..", 0, "C:\\"},  // never above the root
      {"C:\\data\\sub\\", 0, "C:\\DATA\\SUB"},
      {"C:\\MISSING", io::PathNotFound, "C:\\DATA\\SUB"},
      {"C:\\DATA\\FILE.TXT", io::PathNotFound, "C:\\DATA\\SUB"},
      {"", io::PathNotFound, "C:\\DATA\\SUB"},
      {"Q:", io::InvalidDrive, "C:\\DATA\\SUB"},
      {"Q:\\DATA", io::InvalidDrive, "C:\\DATA\\SUB"},
      {"d:", 0, "D:\\"},
      {"D:OUT", 0, "D:\\OUT"},
      {"C:", 0, "C:\\DATA\\SUB"},  // each drive keeps its own directory
      {"D:\\MISSING", io::PathNotFound, "D:\\OUT"},  // the drive changes even so
  };
  for (const auto& step : steps) {
    EXPECT_EQ(Change(step.path), step.result) << step.path;
    EXPECT_EQ(dos.GetCurrentDir(0), step.current) << step.path;
  }
  // A path too long for DOS is refused, not cut down to one that names another directory.
  std::string overlong = "C:\\";
  while (overlong.size() < 79) overlong += ".\\";
  // The prefix is 3 + 38 * 2 = 79 characters and stands for the root. Cut to that length, the path
  // would lose MISSING and the change would succeed.
  EXPECT_EQ(Change(overlong + "MISSING"), io::PathNotFound);
  EXPECT_EQ(dos.GetCurrentDir(0), "D:\\OUT");
  // 0 asks for the current drive, 3 is C:, 4 is D: and 5 is E:.
  EXPECT_EQ(dos.GetCurrentDir(3), "C:\\DATA\\SUB");
  EXPECT_EQ(dos.GetCurrentDir(4), "D:\\OUT");
  EXPECT_EQ(dos.GetCurrentDir(5), "E:\\");  // not mounted: no path
  EXPECT_EQ(dos.HostPath("C:\\"), machine.disk.Path());
  // With no backslash after the colon the path starts from C:'s own directory, DATA\SUB, although
  // D: is current. The host path comes back in the host's spelling, "Data".
  EXPECT_EQ(dos.HostPath("C:..\\FILE.TXT"), machine.disk / "Data/file.txt");
}

TEST_F(Directories, ChangeDirDoesNothingWhileAResultIsPending) {
  // The result set here has to survive the call, and the directory has to stay at the root.
  machine.runtime.SetIoResult(io::AccessDenied);
  dos.ChangeDir("C:\\DATA");
  EXPECT_EQ(machine.runtime.TakeIoResult(), io::AccessDenied);
  EXPECT_EQ(dos.GetCurrentDir(0), "C:\\");
}

TEST_F(Directories, NoPathLeadsOutOfTheMount) {
  other.MakeFile("secret.txt", "outside");
  machine.disk.MakeSymlink(other.Path(), "Data/out");
  machine.disk.MakeSymlink(other / "secret.txt", "Data/leak.txt");
  machine.disk.MakeSymlink("Sub", "Data/inside");  // stays in the mount: allowed
  EXPECT_EQ(Change("C:\\DATA\\OUT"), io::AccessDenied);
  EXPECT_EQ(Change("C:\\DATA\\INSIDE"), 0);
  EXPECT_EQ(dos.GetCurrentDir(0), "C:\\DATA\\INSIDE");

  std::uint16_t result = 0;
  EXPECT_EQ(machine.ReadAll("C:\\DATA\\LEAK.TXT", result), "");
  EXPECT_EQ(result, io::AccessDenied);
  // The climb stops at the root of C:, so the rest of the path is looked up inside the mount,
  // where it does not exist.
  EXPECT_EQ(machine.ReadAll("C:\\..\\..\\..\\" + other.Path().filename().string() + "\\SECRET.TXT", result), "");
  EXPECT_NE(result, 0);
  EXPECT_FALSE(dos.HostPath("C:\\DATA\\OUT\\SECRET.TXT"));

  // A link to a file not there yet must not let a new file be made outside.
  machine.disk.MakeSymlink(other / "planted.txt", "Data/new.txt");
  platform::TextFile planted;
  dos.Assign(planted, "C:\\DATA\\NEW.TXT");
  dos.Rewrite(planted);
  EXPECT_EQ(machine.runtime.TakeIoResult(), io::AccessDenied);
  EXPECT_FALSE(planted.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(other / "planted.txt"));

  SearchRecord record;
  std::vector<std::string> names;
  for (dos.DirSearchFirst("C:\\DATA\\*.*", attr::AnyFile, record); dos.SearchError == 0;
       dos.DirSearchNext(record)) {
    names.push_back(record.name);
  }
  // Links that lead outside are left out of listings as well, while the one that stays inside is
  // listed once.
  EXPECT_EQ(std::count(names.begin(), names.end(), "OUT"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "LEAK.TXT"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "INSIDE"), 1);
}

TEST_F(Directories, AnUnreadableDirectoryIsAccessDenied) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root reads every directory whatever its mode; the mapping of EACCES to 5 "
                    "is covered by DosErrorFromHost.MapsHostFailuresToDosCodes";
  }
  machine.disk.SetMode("Data/Sub", 0);
  EXPECT_EQ(Change("C:\\DATA\\SUB"), io::AccessDenied);
  SearchRecord record;
  dos.DirSearchFirst("C:\\DATA\\SUB\\*.*", attr::AnyFile, record);
  EXPECT_EQ(dos.SearchError, io::AccessDenied);
}

TEST_F(Directories, AliasedNamesAreStableAndOpenTheirFile) {
  machine.disk.MakeFile("Data/Quarterly Report.dbf", "q");
  // To the host this is one file with a backslash in its name, reachable from DOS only by its
  // alias, A_B~1.DBF.
  machine.disk.MakeFile("Data/a\\b.dbf", "slash");
  SearchRecord first, second;
  dos.DirSearchFirst("C:\\DATA\\QUARTE~1.DBF", 0, first);
  ASSERT_EQ(dos.SearchError, 0);
  DosMachine again;  // a second run over the same directory
  // This Dos borrows only the runtime of the second machine and mounts the first machine's
  // directory, so no names remembered by the first Dos can help it. The alias has to come out the
  // same from the directory alone.
  Dos rerun(again.runtime, DriveTable::FromOptions({{'C', machine.disk.Path()}}, machine.disk.Path()));
  rerun.DirSearchFirst("C:\\DATA\\QUARTE~1.DBF", 0, second);
  EXPECT_EQ(rerun.SearchError, 0);
  EXPECT_EQ(first.name, second.name);

  std::uint16_t result = 0;
  EXPECT_EQ(machine.ReadAll("c:\\data\\quarte~1.dbf", result), "q");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(machine.ReadAll("C:\\DATA\\A_B~1.DBF", result), "slash");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(machine.ReadAll("C:\\DATA\\A\\B.DBF", result), "");
  EXPECT_EQ(result, io::PathNotFound);  // the backslash in the host name means nothing to DOS
}

}  // namespace
}  // namespace korvelin::platform

/*
 * Table-driven checks of the DOS layer's pure functions: host names turned into 8.3 names and
 * found again, wildcard matching, host error codes turned into DOS codes, path normalising and the
 * rule for valid names. The tests pass literal values in and compare what comes out, so they need
 * no files and no machine. DosNamesOf and Listing are checked against each other: the names the
 * first gives for a whole listing are the keys the second is asked to find.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/short_names.h"
#include "platform/dos/wildcard.h"
#include "platform/runtime/runtime.h"

namespace korvelin::platform {
namespace {

// dosNames[i] is the name expected for hostNames[i], so both lists have the same length and order.
// hostNames must not be empty, because the failure message reads its first element.
struct NamesCase {
  std::vector<std::string> hostNames;
  std::vector<std::string> dosNames;
};

TEST(DosNamesOf, ValidNamesShowUpperCasedAndEveryOtherNameUnderAnAlias) {
  const std::vector<NamesCase> cases = {
      {{"readme.txt", "Customer.DBF", "A"}, {"README.TXT", "CUSTOMER.DBF", "A"}},
      // Same name in two cases: the byte-order first keeps it.
      {{"readme.txt", "README.TXT"}, {"README~1.TXT", "README.TXT"}},
      {{"longfilenumber.dbf", "longfilename.dbf"}, {"LONGFI~2.DBF", "LONGFI~1.DBF"}},
      // A host file that is itself called like an alias keeps that name.
      {{"longfilename.dbf", "LONGFI~1.DBF"}, {"LONGFI~2.DBF", "LONGFI~1.DBF"}},
      {{".profile", ".x.dbf"}, {"PROFIL~1", "X~1.DBF"}},
      {{"archive.tar.gz", "data.json", "name."}, {"ARCHIV~1.GZ", "DATA~1.JSO", "NAME~1"}},
      // Characters that would change what a path means are never shown.
      {{"my file.txt", "a:b", "a\\b.dbf", "x*.dbf", "q?.txt", "tab\tname", "a..b"},
       {"MYFILE~1.TXT", "A_B~1", "A_B~1.DBF", "X_~1.DBF", "Q_~1.TXT", "TAB_NA~1", "A~1.B"}},
      {{"m\xc3\xbcller.dbf"}, {"M\x9a" "LLER.DBF"}},                   // ü has a capital in 437
      {{"\xe6\x97\xa5\xe6\x9c\xac.txt", "\xff.txt"}, {"__~1.TXT", "_~1.TXT"}},  // no 437 form
      {{"...", "a:b", "a;b"}, {"_~1", "A_B~1", "A_B~2"}},
      // An overlong point is no point: the real a.txt keeps its name.
      {{"A\xc0\xaeTXT", "a.txt"}, {"A_TXT~1", "A.TXT"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosNamesOf(c.hostNames), c.dosNames) << "first host name: " << c.hostNames[0];
  }
}

// The part before the point stays within eight characters: LONGNA~9 has six letters and a
// two-character tail, so ~10 leaves room for five letters and gives LONGN~10.
TEST(DosNamesOf, NumbersPastNineShortenTheName) {
  std::vector<std::string> hostNames;
  // Eleven names, longnamea.txt to longnamek.txt, already in byte order, so index i gets number i
  // + 1 and indexes 9 and 10 get two digits.
  for (char c = 'a'; c <= 'k'; ++c) hostNames.push_back(std::string("longname") + c + ".txt");
  auto names = DosNamesOf(hostNames);
  EXPECT_EQ(names[0], "LONGNA~1.TXT");
  EXPECT_EQ(names[8], "LONGNA~9.TXT");
  EXPECT_EQ(names[9], "LONGN~10.TXT");
  EXPECT_EQ(names[10], "LONGN~11.TXT");
}

TEST(DosNamesOf, DoesNotDependOnTheOrderOfTheListing) {
  // Both dated reports shorten to the stem that the host file REPORT~1.TXT already uses, so
  // numbering by position in the listing would show up as different aliases once the list is
  // reversed.
  std::vector<std::string> listing = {"Report 2024.txt", "report 2023.txt", "REPORT~1.TXT",
                                      "report.txt", ".hidden", "zeta.longext"};
  auto expected = DosNamesOf(listing);
  std::vector<std::string> reversed(listing.rbegin(), listing.rend());
  auto names = DosNamesOf(reversed);
  // names[i] belongs to reversed[i]; turning the result round lines it up with expected.
  std::reverse(names.begin(), names.end());
  EXPECT_EQ(names, expected);
}

// A name without '~' is found without the listing's table: it must be the same entry the table
// gives it, and a name the table does not hold must not be found.
TEST(Listing, FindsEveryNameAsTheTableGivesIt) {
  const std::vector<std::vector<std::string>> listings = {
      {"readme.txt", "Readme.txt", "README.TXT", "readme.txt.bak", "a"},
      {"m\xc3\xbcller.dbf", "M\xc3\x9cLLER.DBF", "muller.dbf", "longfilename.dbf", "LONGFI~1.DBF"},
      {"A\xc0\xaeTXT", "a.txt", "a:b", "\xe6\x97\xa5.txt", "my file.txt", "MYFILE.TXT"},
  };
  for (const auto& hostNames : listings) {
    const auto dosNames = DosNamesOf(hostNames);
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
      const Listing fresh(hostNames);  // nothing named yet
      auto entry = fresh.Find(dosNames[i]);
      ASSERT_TRUE(entry.has_value()) << dosNames[i];
      EXPECT_EQ(entry->hostName, hostNames[i]) << dosNames[i];
      // A '~' marks an alias except in LONGFI~1.DBF, which is a host name of that shape and is
      // shown as itself.
      EXPECT_EQ(entry->aliased,
                dosNames[i].find('~') != std::string::npos && hostNames[i] != "LONGFI~1.DBF")
          << dosNames[i];
    }
    // Near misses: a name without its extension, a cut extension, a spelled-out umlaut, two host
    // names that can only be shown under an alias, and an alias that no entry owns.
    for (const char* absent : {"README", "A.TX", "MUELLER.DBF", "MY FILE.TXT", "A:B", "ZZ~1"}) {
      EXPECT_FALSE(Listing(hostNames).Find(absent).has_value()) << absent;
    }
  }
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// A pattern without a point asks for an empty extension, so "*" misses TEST.EXE while "*.*" takes
// TEST. '?' also matches past the end of a part (TEST? takes TEST), and what follows '*' within a
// part is ignored, which is why A*B takes ALPHA.
TEST(MatchesPattern, NameAndExtensionAreMatchedApart) {
  const MatchCase cases[] = {
      {"*.*", "TEST", true},          {"*", "TEST.EXE", false},      {"*", "TEST", true},
      {"*.DBF", "CUSTOMER.DBF", true}, {"*.dbf", "CUSTOMER.DBF", true}, {"*.DBF", "CUSTOMER.DBX", false},
      {"TEST?", "TEST", true},        {"TEST?", "TESTA", true},      {"TEST?", "TESTAB", false},
      {"?.DBF", "A.DBF", true},       {"?.DBF", "AB.DBF", false},    {"A*B", "ALPHA", true},
      {"*.", "README", true},         {"*.", "README.TXT", false},   {"*.*", ".", true},
      {"*.*", "..", true},            {"*.DBF", ".", false},         {"CUST*.D?F", "CUSTOMER.DBF", true},
      {"C*.DB", "CUSTOMER.DBF", false}, {"", "A", false},            {"README.TXT", "README.TXT", true},
      {"*.D*", "X.D", true},          {"????????.???", "ABCDEFGH.IJK", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

struct ErrorCase {
  int host;
  IoOperation operation;
  std::uint16_t dos;
};

// The operation decides where one errno has several meanings: ENOENT is FileNotFound only for
// FindFile, and EIO becomes a read, write or hardware error.
TEST(DosErrorFromHost, MapsHostFailuresToDosCodes) {
  const ErrorCase cases[] = {
      {0, IoOperation::Open, io::Ok},
      {ENOENT, IoOperation::FindFile, io::FileNotFound},
      {ENOENT, IoOperation::FindPath, io::PathNotFound},
      {ENOENT, IoOperation::Open, io::PathNotFound},
      {ENOTDIR, IoOperation::FindFile, io::PathNotFound},
      {EMFILE, IoOperation::Open, io::TooManyOpenFiles},
      {ENFILE, IoOperation::Open, io::TooManyOpenFiles},
      {EACCES, IoOperation::FindPath, io::AccessDenied},
      {EPERM, IoOperation::Open, io::AccessDenied},
      {EROFS, IoOperation::Open, io::AccessDenied},
      {EISDIR, IoOperation::Open, io::AccessDenied},
      {ENOSPC, IoOperation::Write, io::DiskWriteError},
      {EFBIG, IoOperation::Write, io::DiskWriteError},
      {EDQUOT, IoOperation::Write, io::DiskWriteError},
      {EIO, IoOperation::Read, io::DiskReadError},
      {EIO, IoOperation::Write, io::DiskWriteError},
      {EIO, IoOperation::Open, io::HardwareFailure},
      {EBADF, IoOperation::Read, io::InvalidHandle},
      {ENXIO, IoOperation::Open, io::DriveNotReady},
      {EPROTO, IoOperation::Open, io::HardwareFailure},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosErrorFromHost({c.host, std::generic_category()}, c.operation), c.dos)
        << "errno " << c.host << " operation " << static_cast<int>(c.operation);
  }
}

struct PathCase {
  const char* path;
  const char* currentDir;
  int drive;  // -1: none given
  const char* normalised;
};

// From WORK, "..\..\..\etc" goes up to the root once, stays there for the other two steps and ends
// as ETC. A drive letter alone does not make a path absolute: "c:data" still starts in WORK.
TEST(NormalisePath, ResolvesPointsInsideTheDosPathAndNeverAboveTheRoot) {
  const PathCase cases[] = {
      {"C:\\WORK\\SUB", "", 2, "WORK\\SUB"},   {"sub\\..\\x", "WORK", -1, "WORK\\X"},
      {"..\\..\\..\\etc", "WORK", -1, "ETC"},  {"\\", "WORK", -1, ""},
      {"c:data", "WORK", 2, "WORK\\DATA"},     {"./a/./b", "", -1, "A\\B"},
      {"D:\\A\\\\B\\", "", 3, "A\\B"},         {"..", "", -1, ""},
  };
  for (const auto& c : cases) {
    DosPath parsed = ParseDosPath(c.path);
    // Drives count from 0 for A, so C is 2 and D is 3.
    EXPECT_EQ(parsed.drive ? *parsed.drive : -1, c.drive) << c.path;
    EXPECT_EQ(JoinDosNames(NormalisePath(parsed, c.currentDir)), c.normalised) << c.path;
  }
}

// Lower case and '~' are accepted, so an alias is itself a valid name. A point needs at least one
// character on both sides, and there may be only one.
TEST(IsValidDosName, FollowsTheEightDotThreeRule) {
  for (const char* valid : {"A", "README.TXT", "12345678.123", "A-B_C.$$$", "a.b", "X~1"}) {
    EXPECT_TRUE(IsValidDosName(valid)) << valid;
  }
  for (const char* invalid : {"", ".X", "123456789", "A.1234", "A.", "A B", "A*", "A?.X", "A.B.C",
                              "A:B", "A\\B", "A\x01", "A+B", "A=B"}) {
    EXPECT_FALSE(IsValidDosName(invalid)) << invalid;
  }
}

}  // namespace
}  // namespace korvelin::platform

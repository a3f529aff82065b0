#include "converter/converter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/frontend/keys.h"
#include "support/dbf_builder.h"
#include "support/dialogue.h"

namespace korvelin::converter {
namespace {

using platform::key::Enter;
using platform::key::Esc;

using Dialogue = testing::Dialogue;

std::string Customers() {
  return testing::DbfBuilder()
      .AddField("NAME", 'C', 6)
      .AddField("BORN", 'D', 8)
      .AddRecord({"SMITH", "19650304"})
      .AddRecord({"JONES", "        "}, true)
      .Bytes();
}

TEST(Dialogue, BlankPathsConvertBesideTheTableAndEscEnds) {
  Dialogue d;
  d.dir.MakeFile("CUST.DBF", Customers());
  d.Keys({'x', Esc, Enter, Enter, Enter, Esc});
  EXPECT_EQ(d.Run(), 0);
  EXPECT_EQ(d.dir.ReadFile("CUST.PRN"),
            " SMITH  03/04/1965 \r\n"
            "*JONES    /  /     \r\n");
  EXPECT_TRUE(d.ScreenShows("KORVELIN has finished."));
}

TEST(Dialogue, EscInTheFormAbortsWithExitCodeZero) {
  Dialogue d;
  d.Keys({Esc, Esc});
  EXPECT_EQ(d.Run(), 0);
  EXPECT_EQ(d.status, status::Aborted);
  EXPECT_TRUE(d.ScreenShows("Program Aborted"));
}

TEST(Dialogue, InvalidSourceWaitsForEscAndTheFormComesBackCompleted) {
  Dialogue d;
  d.dir.MakeFile("CUST.DBF", Customers());
  d.Keys({Esc});
  d.Type("nowhere");
  d.Keys({Enter, Enter});
  // Both checks fail (a blank destination is the source): each display waits for Esc, and
  // other keys redraw it.
  d.Keys({'x', Esc, Esc});
  d.Keys({25, Enter, 25, Enter});  // Ctrl-Y clears both: blank means the start directory
  d.Keys({Esc});                   // Esc in the list
  EXPECT_EQ(d.Run(), 0);
  EXPECT_EQ(d.status, status::NothingChosen);
  EXPECT_TRUE(d.ScreenShows("File Not Found"));
}

TEST(Dialogue, TheRootTypedAsABackslashIsAValidPath) {
  Dialogue d;
  d.dir.MakeFile("CUST.DBF", Customers());
  d.Keys({Esc, '\\', Enter, '\\', Enter, Enter, Esc});
  EXPECT_EQ(d.Run(), 0);
  EXPECT_TRUE(std::filesystem::exists(d.dir / "CUST.PRN"));
}

// The source check leaves C:\DATA current; the destination names a drive DOS refuses.
void EnterValidSourceAndRefusedDrive(Dialogue& d) {
  d.dir.MakeDir("DATA");
  d.Keys({Esc});
  d.Type("data");
  d.Keys({Enter});
  d.Type("q:\\x");
  d.Keys({Enter});
}

TEST(Dialogue, ARefusedDriveShowsItsDosTextAndWaitsForEsc) {
  Dialogue d;
  EnterValidSourceAndRefusedDrive(d);
  d.Keys({'x'});  // not Esc: the display stays
  d.RunUntilItWaits();
  EXPECT_EQ(d.dialogue.probe.Text(13, 14, 21), "Invalid Drive Number ");
}

TEST(Dialogue, AfterAFailedCheckTheStartDirectoryIsBackAndTheFormShowsTheCompletedPaths) {
  Dialogue d;
  EnterValidSourceAndRefusedDrive(d);
  d.Keys({Esc});
  d.RunUntilItWaits();  // in the form again
  EXPECT_EQ(d.dialogue.system.dos.GetCurrentDir(0), "C:\\");
  EXPECT_EQ(d.dialogue.probe.Text(10, 13, 7), "\\DATA\\ ");
  EXPECT_EQ(d.dialogue.probe.Text(16, 13, 6), "Q:\\X\\ ");
}

TEST(Dialogue, SecondCycleKeepsThePathsAndADestinationElsewhere) {
  Dialogue d;
  d.dir.MakeFile("DATA/A.DBF", Customers());
  d.dir.MakeFile("DATA/B.DBF", Customers());
  d.dir.MakeDir("OUT");
  d.Keys({Esc});
  d.Type("\\data");
  d.Keys({Enter});
  d.Type("c:out");
  d.Keys({Enter, Enter, 'x'});                             // A.DBF, then another cycle
  d.Keys({Enter, Enter});                                  // the form again, with its paths
  d.dialogue.frontend.PushExtended(platform::scan::Down);  // Down to B.DBF
  d.Keys({Enter, Esc});
  EXPECT_EQ(d.Run(), 0);
  EXPECT_EQ(d.dir.ReadFile("OUT/A.PRN"), d.dir.ReadFile("OUT/B.PRN"));
  EXPECT_FALSE(d.dir.ReadFile("OUT/A.PRN").empty());
}

// Each path is used where it was checked: a destination without a drive on the drive the
// source check left current, a blank one in the directory the source check reached, and a
// drive-relative source in the pick list as in its check.
TEST(Dialogue, TheOutputGoesIntoTheDirectoryThatWasChecked) {
  struct Case {
    const char* source;
    const char* destination;
    const char* table;  // C: is the first directory, D: the second
    const char* output;
  } cases[] = {
      {"d:\\", "\\out", "D:/T.DBF", "D:/OUT/T.PRN"},
      {"c:data", "", "C:/WORK/DATA/T.DBF", "C:/WORK/DATA/T.PRN"},
      {"d:data", "", "D:/DATA/T.DBF", "D:/DATA/T.PRN"},
      {"d:data", "d:\\out", "D:/DATA/T.DBF", "D:/OUT/T.PRN"},
  };
  for (const Case& c : cases) {
    Dialogue d("WORK");
    const auto on = [&d](std::string_view path) {
      return (path[0] == 'C' ? d.dir.Path() : d.second.Path()) / std::string(path.substr(3));
    };
    for (const char* decoy : {"C:/OUT/T.PRN", "C:/DATA/T.PRN", "D:/DATA/DATA/T.DBF"}) {
      std::filesystem::create_directories(on(decoy).parent_path());
      testing::DbfBuilder().AddField("X", 'C', 1).WriteTo(on(decoy));
    }
    std::filesystem::create_directories(on(c.output).parent_path());
    std::filesystem::create_directories(on(c.table).parent_path());
    const std::string table = Customers();
    std::ofstream(on(c.table), std::ios::binary) << table;
    d.Keys({Esc});
    d.Type(c.source);
    d.Keys({Enter});
    d.Type(c.destination);
    d.Keys({Enter, Enter, Esc});
    EXPECT_EQ(d.Run(), 0) << c.source << " " << c.destination;
    EXPECT_EQ(d.status, status::Ok) << c.source << " " << c.destination;
    std::ifstream written(on(c.output), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
              " SMITH  03/04/1965 \r\n*JONES    /  /     \r\n")
        << c.source << " " << c.destination;
    for (const char* decoy : {"C:/OUT/T.PRN", "C:/DATA/T.PRN"}) {
      EXPECT_EQ(std::filesystem::file_size(on(decoy)), 32u + 32 + 1 + 1)
          << decoy << " untouched for " << c.source << " " << c.destination;
    }
  }
}

TEST(Dialogue, ABadTableEndsWithItsErrorNumber) {
  Dialogue d;
  d.dir.MakeFile("BAD.DBF", std::string("\x04 not a table at all", 20));
  d.Keys({Esc, Enter, Enter, Enter});
  EXPECT_EQ(d.Run(), 210);
  EXPECT_TRUE(d.ScreenShows("Error # 210 (Not a dBASE data file)"));
  EXPECT_TRUE(std::filesystem::exists(d.dir / "BAD.PRN"));  // created before the table was opened
}

// An output name that leads to the table itself is never emptied: creating it fails with 5,
// which the I/O check reports, and the table keeps every byte.
TEST(Dialogue, AnOutputThatIsTheTableLeavesTheTableWhole) {
  for (const bool symbolic : {true, false}) {
    Dialogue d;
    d.dir.MakeFile("CUST.DBF", Customers());
    if (symbolic) {
      d.dir.MakeSymlink("CUST.DBF", "CUST.PRN");
    } else {
      std::filesystem::create_hard_link(d.dir / "CUST.DBF", d.dir / "CUST.PRN");
    }
    d.Keys({Esc, Enter, Enter, Enter});
    EXPECT_EQ(d.Run(), 5) << (symbolic ? "symbolic link" : "hard link");
    EXPECT_TRUE(d.ScreenShows("Runtime error 005"));
    EXPECT_EQ(d.dir.ReadFile("CUST.DBF"), Customers());
  }
}

// SALES2~1.DBF is sales.2024.dbf; SALES2~1.PRN is the alias of sales.2025.prn. The text goes
// to a new file of its own, never into sales.2025.prn.
TEST(Dialogue, AnOutputNameThatIsAnotherFilesAliasMakesAFileOfItsOwn) {
  Dialogue d;
  d.dir.MakeFile("sales.2024.dbf", Customers());
  d.dir.MakeFile("sales.2025.dbf", Customers());
  d.dir.MakeFile("sales.2025.prn", "kept");
  d.Keys({Esc, Enter, Enter, Enter, Esc});  // the first in the list: SALES2~1.DBF
  EXPECT_EQ(d.Run(), 0);
  EXPECT_EQ(d.dir.ReadFile("sales.2025.prn"), "kept");
  EXPECT_EQ(d.dir.ReadFile("SALES2~1.PRN"),
            " SMITH  03/04/1965 \r\n"
            "*JONES    /  /     \r\n");
}

}  // namespace
}  // namespace korvelin::converter

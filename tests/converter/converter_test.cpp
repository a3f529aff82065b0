#include "converter/converter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/frontend/break_signal.h"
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

// A directory whose path fills the form (60 characters with its backslash) is a destination
// like any other, with or without a drive, typed or left blank: the form keeps the path as
// it was completed, and the output goes into that directory on the drive it was checked on.
TEST(Dialogue, ADestinationThatFillsTheFormIsCheckedWhereItIsAndShownWhole) {
  const std::string deep = "\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCD\\";
  ASSERT_EQ(deep.size(), 60u);
  const std::string typed = deep.substr(0, 59);  // its backslash added by the completion
  struct Case {
    std::string source, destination;
    const char* table;  // C: is the first directory, D: the second
    const char* output;
    std::string shownSource;
  } cases[] = {
      {"", typed, "C:/WORK/T.DBF",
       "C:/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCD/T.PRN", "C:\\WORK\\"},
      // 60 characters fill the field, which ends the READ without Enter.
      {"", deep, "C:/WORK/T.DBF",
       "C:/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCD/T.PRN", "C:\\WORK\\"},
      {"d:\\", typed, "D:/T.DBF",
       "D:/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCD/T.PRN", "D:\\"},
      {typed, "", "C:/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCD/T.DBF",
       "C:/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCD/T.PRN", deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("source '" + c.source + "', destination '" + c.destination + "'");
    Dialogue d("WORK");
    const auto on = [&d](std::string_view path) {
      return (path[0] == 'C' ? d.dir.Path() : d.second.Path()) / std::string(path.substr(3));
    };
    std::filesystem::create_directories(on(c.output).parent_path());
    std::filesystem::create_directories(on(c.table).parent_path());
    std::ofstream(on(c.table), std::ios::binary) << Customers();
    d.Keys({Esc});
    d.Type(c.source);
    if (c.source.size() < 60) d.Keys({Enter});
    d.Type(c.destination);
    if (c.destination.size() < 60) d.Keys({Enter});
    d.Keys({Enter, 'x'});  // the table, then another cycle: the form with the paths it kept
    d.RunUntilItWaits();
    std::ifstream written(on(c.output), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
              " SMITH  03/04/1965 \r\n*JONES    /  /     \r\n");
    EXPECT_EQ(d.dialogue.probe.Text(10, 13, 60),
              c.shownSource + std::string(60 - c.shownSource.size(), ' '));
    EXPECT_EQ(d.dialogue.probe.Text(16, 13, 60), deep);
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

// A table that ends inside a record halts with 213, and every line of the records read before
// it is on disk: the few of a small table, and those of a large one that the output's buffer
// still held when the program ended.
TEST(Dialogue, ATableCutShortHaltsWithTheLinesOfTheRecordsReadOnDisk) {
  for (const int records : {3, 30000}) {
    SCOPED_TRACE(std::to_string(records) + " records");
    Dialogue d;
    testing::DbfBuilder table;
    table.AddField("N", 'N', 6).AddField("TEXT", 'C', 12);
    std::string lines;
    for (int n = 1; n <= records; ++n) {
      std::string number = std::to_string(n);
      number.insert(0, 6 - number.size(), ' ');
      std::string text = "row " + std::to_string(n);
      table.AddRecord({number, text});
      text.resize(12, ' ');
      if (n < records) lines += " " + number + " " + text + " \r\n";  // the last one is cut
    }
    table.EndOfFileByte(false).CutBy(5);
    table.WriteTo(d.dir / "CUT.DBF");
    d.Keys({Esc, Enter, Enter, Enter});
    EXPECT_EQ(d.Run(), 213);
    EXPECT_TRUE(d.ScreenShows("Error # 213 (End of file found unexpectedly)"));
    const std::string written = d.dir.ReadFile("CUT.PRN");
    EXPECT_EQ(written.size(), lines.size());
    EXPECT_TRUE(written == lines) << "the output differs from the lines of the records read";
  }
}

// Whatever ends the program while the output is open writes out the lines its buffer holds:
// the error report, the I/O check and a break alike.
TEST(Dialogue, EveryEndingWithTheOutputOpenKeepsItsLines) {
  struct Case {
    const char* ending;
    int exitCode;
    void (*end)(system::System&);
  } cases[] = {
      {"error report", 213, [](system::System& s) { s.errors.Raise(213, "[GetDbfRecord]"); }},
      {"I/O check", 100,
       [](system::System& s) {
         s.runtime.SetIoResult(100);
         s.runtime.IoCheck();
       }},
      {"break", 255,
       [](system::System& s) {
         platform::RequestBreak();
         s.console.CheckBreak();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    Dialogue d;
    auto& system = d.dialogue.system;
    Converter converter(system);
    system.dos.Assign(converter.OutputFile, "C:\\T.PRN");
    system.dos.Rewrite(converter.OutputFile);
    system.dos.Write(converter.OutputFile, " ONE \r\n TWO \r\n");
    ASSERT_EQ(system.runtime.TakeIoResult(), 0);
    try {
      c.end(system);
      ADD_FAILURE() << "the program went on";
    } catch (const platform::ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, c.exitCode);
    }
    EXPECT_EQ(d.dir.ReadFile("T.PRN"), " ONE \r\n TWO \r\n");
  }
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

/*
 * Runs the file picker on a temporary directory mounted as drive C: and checks the names it lists,
 * the path it returns and what it leaves on the screen. Keys are scripted beforehand. When the
 * script runs out, the picker stops with its window still shown, and the names are read from
 * screen memory; with a closing key it returns normally. The failure tests cover an empty search,
 * too little memory and a host call that fails.
 */
#include <string>
#include <vector>

#include "pick_list_fixture.h"
#include "support/fault_host_io.h"
#include "platform/runtime/runtime.h"
#include "support/temp_dir.h"

namespace korvelin::picklist {
namespace {

namespace scan = platform::scan;

// Holds the directory in a base class so that it exists before PickListTest, whose constructor
// needs its path.
struct DataDir {
  testing::TempDir dir_;
};

// Drive C: on a fresh directory with DATA\ holding tables of every kind of attribute.
class PickFileTest : private DataDir, public PickListTest {
 protected:
  // Bases are built in the order they are declared, so DataDir must stay ahead of PickListTest in
  // the class head. The directory serves both as drive C: and as the working directory.
  PickFileTest() : PickListTest({{'C', dir_.Path()}}, dir_.Path()) {
    dir_.MakeFile("DATA/ORDERS.DBF", "x");
    dir_.MakeFile("DATA/CUSTOMER.DBF", "x");
    dir_.MakeFile("DATA/ACCOUNTS.DBF", "x");
    dir_.MakeFile("DATA/NOTES.TXT", "x");
  }
  const testing::TempDir& Dir() const { return dir_; }

  // Runs the picker until it waits for a key the script lacks; gives the names on the list.
  // The window is put back afterwards, as the picker would have done had it returned.
  std::vector<std::string> Listed(const std::string& spec) {
    const PickLists::Window kept = picks().PickWindow;
    std::string result;
    // With no keys queued the picker should run out of script, so nullopt is the good outcome
    // here. The 1 merely gives Until a number to return.
    EXPECT_EQ(Until([&] {
                result = picks().PickFile(spec);
                return 1;
              }),
              std::nullopt)
        << spec << " returned " << result;
    const auto& w = picks().PickWindow;
    std::vector<std::string> names;
    // PickWindow counts from 0 and the screen probe from 1: the top border is on probe row top +
    // 1, the first name on top + 2 and the last inner row on bottom. The first blank row ends the
    // list.
    for (int row = w.top + 2; row <= w.bottom; ++row) {
      const std::string line = screen().Bytes(row, w.left + 2, w.innerWidth);
      if (line.find_first_not_of(' ') == std::string::npos) break;
      EXPECT_EQ(line[0], ' ') << "a list line starts with a blank";
      // Skips the leading blank and reads up to the next one. If the name fills the row, find
      // gives npos and substr takes the rest, which is how a cut name such as ORDERS.D is read.
      names.push_back(line.substr(1, line.find(' ', 1) - 1));
    }
    picks().PickWindow = kept;
    return names;
  }
  // Queues the keys before the call and returns the picker's result. The window is put back here
  // just when the script runs out, so after a normal return a test sees what the picker itself
  // restored.
  std::string Chosen(const std::string& spec, std::initializer_list<platform::KeyCode> keys) {
    Type(keys);
    const PickLists::Window kept = picks().PickWindow;
    std::string result;
    if (!Until([&] {
          result = picks().PickFile(spec);
          return 1;
        })) {
      picks().PickWindow = kept;
      return "(script ran out)";
    }
    return result;
  }
};

using Names = std::vector<std::string>;

TEST_F(PickFileTest, ListsMatchingTablesSortedInAFittedWindow) {
  // The bottom is given as row 24 but the window shrinks to its three names: border on row 10,
  // names on 11 to 13, border on 14. The title is centred in 21 columns: (21 - 15) / 2 = 3, so it
  // starts at column 33.
  picks().SetPickWindow(30, 10, 50, 24, 2, "Select DBF File");
  EXPECT_EQ(Listed("C:\\DATA\\*.DBF"), (Names{"ACCOUNTS.DBF", "CUSTOMER.DBF", "ORDERS.DBF"}));
  // Three inner rows, then the bottom border; the 15-character title keeps the width.
  EXPECT_EQ(screen().Bytes(14, 30, 1), "\xC8");
  EXPECT_EQ(screen().Bytes(10, 33, 15), "Select DBF File");
  EXPECT_EQ(screen().Bytes(10, 50, 1), "\xBB");
}

TEST_F(PickFileTest, ReturnsTheChosenPathAndPutsTheWindowBack) {
  picks().SetPickWindow(30, 10, 50, 24, 2, "Select DBF File");
  const PickLists::Window before = picks().PickWindow;
  EXPECT_EQ(Chosen("C:\\DATA\\*.DBF", {Ext(scan::Down), Key('\r')}), "C:\\DATA\\CUSTOMER.DBF");
  // A request in lower case still returns an upper-case path, and the letter moves the bar to
  // ORDERS.DBF.
  EXPECT_EQ(Chosen("c:\\data\\*.dbf", {Key('o'), Key('\r')}), "C:\\DATA\\ORDERS.DBF");
  EXPECT_EQ(Chosen("C:\\DATA\\*.DBF", {Key(27)}), "");
  const PickLists::Window& after = picks().PickWindow;
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.innerWidth, before.innerWidth);
}

TEST_F(PickFileTest, WithoutATitleTheWindowIsJustWideEnoughForAName) {
  picks().SetPickWindow(30, 10, 50, 24, 1, "");
  EXPECT_EQ(Listed("C:\\DATA\\*.DBF").size(), 3u);
  // A name of 8 + 1 + 3 characters with a blank on each side makes 14 inner columns, so the right
  // border falls on 30 + 15 = 45. Without extensions it is 8 + 2 = 10, and column 41.
  EXPECT_EQ(screen().Bytes(10, 45, 1), "\xBF") << "right border at left + 15";
  picks().SetPickWindow(30, 10, 50, 24, 1, "");
  EXPECT_EQ(Listed("C:\\DATA\\*.DBF NOEXTENSION"), (Names{"ACCOUNTS", "CUSTOMER", "ORDERS"}));
  EXPECT_EQ(screen().Bytes(10, 41, 1), "\xBF") << "right border at left + 11";
  // The extension hidden on the list is added again to the returned path.
  EXPECT_EQ(Chosen("C:\\DATA\\*.DBF NOEXTENSION", {Key('\r')}), "C:\\DATA\\ACCOUNTS.DBF");
}

TEST_F(PickFileTest, AWindowNearTheRightEdgeStaysOnTheScreen) {
  // Columns 70 to 80 leave 9 inner columns, a blank and 8 characters of the name, so the list
  // shows names cut short.
  picks().SetPickWindow(70, 10, 80, 20, 1, "");
  EXPECT_EQ(Listed("C:\\DATA\\*.DBF"), (Names{"ACCOUNTS", "CUSTOMER", "ORDERS.D"}));
  EXPECT_EQ(screen().Bytes(10, 80, 1), "\xBF") << "right border on the last column";
  EXPECT_EQ(screen().Bytes(11, 1, 3), "   ") << "nothing wrapped onto the next row";
}

TEST_F(PickFileTest, ChoosesEntriesByTheirAttributes) {
  Dir().MakeFile("DATA/LOCKED.DBF", "x");
  // A file without write permission shows up as read-only, and a directory can match *.DBF by its
  // name; the cases below tell the two apart.
  Dir().SetMode("DATA/LOCKED.DBF", 0444);
  Dir().MakeDir("DATA/ARCHIVE.DBF");
  struct Case {
    const char* spec;
    Names listed;
  };
  // A keyword replaces the plain files and NORMAL brings them back: READONLY lists LOCKED.DBF
  // alone, READONLY NORMAL lists it among the others. The last case adds outer blanks and lower
  // case, which must not matter.
  const Case cases[] = {
      {"C:\\DATA\\*.DBF", {"ACCOUNTS.DBF", "CUSTOMER.DBF", "ORDERS.DBF"}},
      {"C:\\DATA\\*.DBF READONLY", {"LOCKED.DBF"}},
      {"C:\\DATA\\*.DBF READONLY NORMAL",
       {"ACCOUNTS.DBF", "CUSTOMER.DBF", "LOCKED.DBF", "ORDERS.DBF"}},
      {"C:\\DATA\\*.DBF DIRECTORY", {"ARCHIVE.DBF"}},
      {"C:\\DATA\\*.DBF ANYFILE", {"ARCHIVE.DBF", "LOCKED.DBF"}},
      {"C:\\DATA\\*.DBF ANYFILE NORMAL",
       {"ACCOUNTS.DBF", "ARCHIVE.DBF", "CUSTOMER.DBF", "LOCKED.DBF", "ORDERS.DBF"}},
      {"  c:\\data\\*.dbf readonly  ", {"LOCKED.DBF"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Listed(c.spec), c.listed) << c.spec;
}

TEST_F(PickFileTest, ListsHiddenEntriesOnlyWhenAsked) {
  // A name that starts with a dot counts as hidden. Just the number of entries is checked, not how
  // such a name is shown.
  Dir().MakeFile("DATA/.SECRET.DBF", "x");
  const Names hidden = Listed("c:\\data\\*.dbf hidden");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(Listed("C:\\DATA\\*.DBF"), (Names{"ACCOUNTS.DBF", "CUSTOMER.DBF", "ORDERS.DBF"}));
  EXPECT_EQ(Listed("C:\\DATA\\*.DBF HIDDEN NORMAL").size(), 4u);
}

TEST_F(PickFileTest, SortsByByteValue) {
  Dir().MakeFile("SORT/AB.DBF", "x");
  Dir().MakeFile("SORT/A.DBF", "x");
  Dir().MakeFile("SORT/A_B.DBF", "x");
  Dir().MakeFile("SORT/A1.DBF", "x");
  // The byte after the first A decides: point 2Eh, 1 31h, B 42h, underscore 5Fh. A sort by
  // language rules could order these differently.
  EXPECT_EQ(Listed("C:\\SORT\\*.DBF"), (Names{"A.DBF", "A1.DBF", "AB.DBF", "A_B.DBF"}));
}

TEST_F(PickFileTest, ShowsNoFilesUntilEscAndReturnsNothing) {
  Dir().MakeDir("EMPTY");
  for (const char* spec : {"C:\\EMPTY\\*.DBF", "C:\\MISSING\\*.DBF"}) {
    const auto before = ScreenBytes();
    // Other keys, and an extended key whose scan code is 27, leave the notice up.
    Type({Key('x'), Key('\r'), Ext(27)});
    // Running out of script proves that none of the three keys closed the notice.
    EXPECT_EQ(Until([&] { return static_cast<std::int32_t>(picks().PickFile(spec).size()); }),
              std::nullopt);
    const auto& w = picks().PickWindow;  // default window: borders at columns 10 and 25
    EXPECT_EQ(screen().Bytes(w.top + 1, w.left + 1, 16), "\xDA\xC4\xC4Press <Esc>\xC4\xBF") << spec;
    EXPECT_EQ(screen().Bytes(w.top + 2, w.left + 1, 16), "\xB3No Files      \xB3") << spec;
    EXPECT_EQ(screen().Bytes(w.top + 3, w.left + 1, 16), "\xC0" + std::string(14, '\xC4') + "\xD9")
        << spec;
    // Until does not put PickWindow back after an unfinished run, so the next call is given a
    // window of its own.
    picks().SetPickWindow(10, 10, 30, 20, 1, "");

    SetScreenBytes(before);  // the notice the script left up
    Type({Key(27)});
    // The Esc is already queued above, so no further keys are passed.
    EXPECT_EQ(Chosen(spec, {}), "") << spec;
    EXPECT_EQ(ScreenBytes(), before) << spec;
  }
}

TEST_F(PickFileTest, NoFilesInAShallowWindowLeavesTheScreenAsItWas) {
  Dir().MakeDir("EMPTY");
  auto& console = sys().console;
  // A different letter on each row makes a shifted or unrestored row show up in the comparison.
  // Lines of 79 characters do not reach the last column, so they do not wrap.
  for (int row = 1; row <= 24; ++row)
    console.ConsoleOutLine(std::string(79, static_cast<char>('a' + row)));
  const auto before = ScreenBytes();
  // A one-row window: the notice reaches two rows below it. On the last two rows: the notice
  // reaches past the screen.
  for (const std::uint8_t top : {std::uint8_t{5}, std::uint8_t{24}}) {
    picks().SetPickWindow(10, top, 30, top, 1, "");
    EXPECT_EQ(Chosen("C:\\EMPTY\\*.DBF", {Key(27)}), "") << "row " << int{top};
    EXPECT_EQ(ScreenBytes(), before) << "row " << int{top};
    // Puts the picture back so that a failure in the first window does not spoil the second.
    SetScreenBytes(before);
  }
}

TEST_F(PickFileTest, GivesBackTheMemoryOfItsList) {
  auto& heap = sys().runtime.Memory();
  // The largest free block shrinks if the list keeps memory, so equal values before and after show
  // that it was given back.
  const std::uint32_t free = heap.LargestFreeBlock();
  EXPECT_EQ(Chosen("C:\\DATA\\*.DBF", {Key('\r')}), "C:\\DATA\\ACCOUNTS.DBF");
  EXPECT_EQ(heap.LargestFreeBlock(), free);
}

TEST_F(PickFileTest, HaltsWithInsufficientMemoryWhenAnEntryDoesNotFit) {
  auto& heap = sys().runtime.Memory();
  // Leaves 30 bytes, so the list fails after it has begun to fill.
  ASSERT_TRUE(heap.TryTake(heap.LargestFreeBlock() - 30));  // room for one entry only
  try {
    // The halt arrives as a ProgramEnd exception; a normal return has to fail the test explicitly.
    picks().PickFile("C:\\DATA\\*.DBF");
    FAIL() << "PickFile returned";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 217);
  }
  const std::string shown = screen().Snapshot();
  EXPECT_NE(shown.find("Insufficient memory"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[PickFile]"), std::string::npos) << shown;
}

// A table that cannot be looked at is not hidden behind "No Files": the failed search is
// reported as the picker reports its other failures, with the DOS code and "[PickFile]".
TEST(PickFileFailures, AnEntryThatCannotBeReadIsReportedNotHidden) {
  testing::TempDir dir;
  dir.MakeFile("DATA/ORDERS.DBF", "x");
  // Declared before the system that is given it, so it is destroyed after it.
  testing::FaultHostIo io;
  testing::TestSystem whole({{'C', dir.Path()}}, {}, platform::Heap::DefaultBudget, dir.Path(), io);
  // With halting off the failure is left in the error fields and PickFile returns an empty path,
  // which the checks below read.
  whole.system.errors.HaltOnError = false;
  // EIO from the host has to come out as the DOS code HardwareFailure.
  io.FailEvery("fstatat", EIO);
  whole.frontend.PushKey(platform::KeyCode::Char(27));  // HaltOnError off: the notice follows
  EXPECT_EQ(whole.system.picks.PickFile("C:\\DATA\\*.DBF"), "");
  EXPECT_EQ(whole.system.errors.ErrorNumber, platform::io::HardwareFailure);
  EXPECT_EQ(whole.system.errors.ErrorContext, "[PickFile]");
}

}  // namespace
}  // namespace korvelin::picklist

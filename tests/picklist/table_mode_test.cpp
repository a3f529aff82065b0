/*
 * Runs a pick list whose items are the records of a DBF table, so the list position and the table
 * position move together. Each test writes a table, places it on a record, queues keys and calls
 * Pick, then checks the result, the screen or the table. Without an Enter key Pick gives nullopt,
 * and the painted list stays for checking. Since Pick moves the table, a test that needs a known
 * start must position it again first.
 */
#include <cstdio>
#include <string>

#include "pick_list_fixture.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::picklist {
namespace {

// These follow from the window (10, 5, 30, 19) set in the fixture: the borders take rows 5 and 19
// and columns 10 and 30, leaving rows 6 to 18 and 30 - 10 - 1 = 19 columns.
constexpr int FirstRow = 6, InnerColumn = 11, InnerWidth = 19, BorderRow = 19;

std::string Name(int record) {
  char text[16];
  // Two digits keep the names at six characters, the number ExpectShown reads from each row.
  std::snprintf(text, sizeof text, "REC %02d", record);
  return text;
}

namespace scan = platform::scan;

// Made before the system, which mounts it as drive C:.
struct TableDir {
  testing::TempDir dir_;
};

// A table in work area 1, shown on a 13-row list window.
class TableModeTest : private TableDir, public PickListTest {
 protected:
  // Base classes are constructed in the order they are listed, so dir_ exists by the time its path
  // is passed on here.
  TableModeTest() : PickListTest({{'C', dir_.Path()}}, dir_.Path()) {
    picks().SetPickWindow(10, 5, 30, 19, 1, "");
  }

  void UseTable(int records) {
    testing::DbfBuilder table;
    table.AddField("NAME", 'C', 10);
    for (int i = 1; i <= records; ++i) table.AddRecord({Name(i)});
    table.WriteTo(dir_ / "T.DBF");
    sys().tables.UseTable("C:\\T.DBF");
  }
  // Moves the table by the step and gives the record's name field.
  ItemTextFunc Records() {
    return [this](std::int16_t& step) {
      sys().tables.SKIP(step);
      return std::get<std::string>(sys().tables.CurrentFields().values.at(0));
    };
  }
  std::optional<std::int32_t> Pick(std::int32_t first, std::int32_t last) {
    return Until([&] { return picks().PickList(Records(), first, last, 0); });
  }
  void ExpectShown(int topRecord, int bottomRecord) {
    for (int r = topRecord; r <= bottomRecord; ++r) {
      EXPECT_EQ(screen().Bytes(FirstRow + r - topRecord, InnerColumn, 6), Name(r))
          << "record " << r;
    }
  }
  bool BarOn(int row) { return screen().Attr(row, InnerColumn) == sys().entry.EnhancedAttr; }
  // Reads the two cells left of the bottom right corner. In the PC character set \x18 is an up
  // arrow and \xC4 a plain border line.
  std::string Marks() { return screen().Bytes(BorderRow, 28, 2); }
};

TEST_F(TableModeTest, StartsOnTheCurrentRecordAndReturnsRecordNumbers) {
  UseTable(20);
  sys().tables.SKIP(9);
  EXPECT_EQ(Pick(1, 100), std::nullopt);
  // Record 10 goes to the middle of the 13 rows: record 4 is at the top, and 10 - 4 = 6 puts the
  // bar six rows below it.
  ExpectShown(4, 16);
  EXPECT_TRUE(BarOn(FirstRow + 6));

  sys().tables.GoTop();
  sys().tables.SKIP(9);
  Type({Key('\r')});
  EXPECT_EQ(Pick(1, 100), 10);
  // The table still stands on record 10 from the pick before, so two steps down reach 12.
  Type({Ext(scan::Down), Ext(scan::Down), Key('\r')});
  EXPECT_EQ(Pick(100, 1), 12) << "first and last are swapped, the mode stays";
  Type({Ext(scan::Home), Key('\r')});
  EXPECT_EQ(Pick(1, 100), 1);
}

TEST_F(TableModeTest, EndStopsOnTheLastRecordWhenLastIsLargerThanTheTable) {
  UseTable(20);
  Type({Ext(scan::End)});
  EXPECT_EQ(Pick(1, 100), std::nullopt);
  ExpectShown(8, 20);
  EXPECT_TRUE(BarOn(FirstRow + 12));
  EXPECT_EQ(Marks(), "\x18\xC4") << "the list now ends on the last record";

  sys().tables.GoTop();
  // The Down after End must not carry the table past record 20, which is why Eof is checked as
  // well.
  Type({Ext(scan::End), Ext(scan::Down), Key('\r')});
  EXPECT_EQ(Pick(1, 100), 20);
  EXPECT_EQ(sys().tables.RecNo(), 20);
  EXPECT_FALSE(sys().tables.Eof());
}

TEST_F(TableModeTest, ATableShorterThanThePageEndsTheListAtItsLastRecord) {
  UseTable(5);
  Type({Ext(scan::Down)});
  EXPECT_EQ(Pick(1, 100), std::nullopt);
  ExpectShown(1, 5);
  EXPECT_EQ(screen().Bytes(FirstRow + 5, InnerColumn, InnerWidth), std::string(InnerWidth, ' '));
  EXPECT_EQ(Marks(), "\xC4\xC4");

  sys().tables.GoTop();
  for (int i = 0; i < 8; ++i) Type({Ext(scan::Down)});
  Type({Key('\r')});
  EXPECT_EQ(Pick(1, 100), 5);
}

TEST_F(TableModeTest, ACurrentRecordOutsideTheListPutsTheBarOnItsNearestEnd) {
  // The table stands on record 50, past the list's last item 30: the bar starts on 30, and
  // moving it never paints outside the window.
  UseTable(60);
  sys().tables.SKIP(49);
  const auto above = screen().Bytes(FirstRow - 2, 1, 80);
  Type({Ext(scan::Down)});
  EXPECT_EQ(Pick(1, 30), std::nullopt);
  // The bar's record 30 is centred like any other: 24 is at the top and 30 six rows below, with
  // nothing listed after it.
  ExpectShown(24, 30);
  EXPECT_TRUE(BarOn(FirstRow + 6));
  EXPECT_EQ(screen().Bytes(FirstRow - 2, 1, 80), above);
  for (int row = 1; row <= 25; ++row) {
    if (row < FirstRow || row >= BorderRow) {
      EXPECT_NE(screen().Attr(row, InnerColumn), sys().entry.EnhancedAttr) << "row " << row;
    }
  }
  sys().tables.GoTop();
  sys().tables.SKIP(49);
  Type({Key('\r')});
  EXPECT_EQ(Pick(1, 30), 30);

  // A table past its end: the bar starts on the last record, not on the blank row after it.
  sys().tables.GoTop();
  sys().tables.SKIP(60);
  ASSERT_TRUE(sys().tables.Eof());
  EXPECT_EQ(Pick(1, 100), std::nullopt);
  // Record 55 at the top is what centring on the blank row 61 gives (61 - 6). The bar then sits on
  // 60, one row above the middle.
  ExpectShown(55, 60);
  EXPECT_TRUE(BarOn(FirstRow + 5));
  EXPECT_FALSE(BarOn(FirstRow + 6));
}

}  // namespace
}  // namespace korvelin::picklist

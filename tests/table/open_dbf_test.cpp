/*
 * Checks how table files are opened, refused and closed, and the header parsing beneath that.
 * Tables come from DbfBuilder or a generated set of malformed headers, are written to the
 * fixture's directory and go through Open, which returns the error number left by OpenDbf. A
 * refusal must leave the file closed and no heap in use, so many cases check both. Since the error
 * state outlives a call, a test that opens again after a failure resets it first.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <span>

#include "support/malformed_tables.h"
#include "table/dbf_header.h"
#include "table_fixture.h"

namespace korvelin::table {
namespace {

using testing::DbfBuilder;

TEST_F(TableFixture, OpensTheThreeLayoutsWithTheirHeaderValues) {
  struct Case {
    std::uint8_t version;
    bool hasMemo;
    std::uint16_t headerLength;
  } cases[] = {{0x03, false, 129}, {0x83, true, 129}, {0x02, false, 521}};
  for (const Case& c : cases) {
    DbfBuilder b(c.version);
    b.AddField("NAME", 'C', 10).AddField("BORN", 'D', 8).AddField("OK", 'L', 1);
    b.AddRecord({"SMITH", "19650304", "T"}).AddRecord({"JONES", "", "F"}, true);
    DbfTable t;
    ASSERT_EQ(Open(t, Write(b)), 0) << int{c.version};
    EXPECT_EQ(t.openState, 1);
    EXPECT_EQ(t.hasMemo, c.hasMemo);
    EXPECT_EQ(t.headerLength, c.headerLength);
    // One deletion byte plus 10 + 8 + 1 field bytes. The same sum gives the offsets: 1, then 1 +
    // 10 = 11, then 11 + 8 = 19.
    EXPECT_EQ(t.recordLength, 20);
    EXPECT_EQ(t.recordCount, 2u);
    EXPECT_EQ(t.lastUpdate, "03/07/88");
    EXPECT_EQ(t.header[0], c.version);
    ASSERT_EQ(t.fieldCount, 3);
    EXPECT_EQ(t.fields[0].fieldName, "NAME");
    EXPECT_EQ(t.fields[1].typeLetter, 'D');
    EXPECT_EQ(t.fields[0].fieldOffset, 1);
    EXPECT_EQ(t.fields[1].fieldOffset, 11);
    EXPECT_EQ(t.fields[2].fieldOffset, 19);
    EXPECT_EQ(t.recNo, 1);
    EXPECT_FALSE(t.atEof || t.atBof);
    tables.GetDbfRecord(t, 2);
    // The leading '*' is the deletion mark; five blanks pad the name and eight more are the empty
    // date.
    EXPECT_EQ(RecordText(t), "*JONES             F");
    tables.CloseDbf(t);
    EXPECT_EQ(machine.runtime.Memory().Used(), 0u) << "CloseDbf gives the buffers back";
  }
}

TEST(DbfHeader, UpdateTextAndDbase2Count) {
  EXPECT_EQ(UpdateText(3, 7, 88), "03/07/88");
  // Year 104 would make "12/31/104"; the text is cut to eight characters.
  EXPECT_EQ(UpdateText(12, 31, 104), "12/31/10");
  DbfBuilder b(0x02);
  // 40000 does not fit a signed 16-bit number, so the dBASE II count has to be read unsigned.
  b.AddField("A", 'N', 5).RecordCount(40000);
  const std::string bytes = b.Bytes();
  const DbfHeader h =
      ReadDbfHeader({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_EQ(h.recordCount, 40000u);
  EXPECT_EQ(h.headerLength, 521);
  EXPECT_EQ(h.fields.at(0).fieldWidth, 5);
}

TEST_F(TableFixture, EmptyTableOpensAtBothEnds) {
  DbfBuilder b;
  b.AddField("A", 'C', 3);
  DbfTable t;
  ASSERT_EQ(Open(t, Write(b)), 0);
  // Record number 0 stands for no current record; a table with records opens on 1.
  EXPECT_EQ(t.recNo, 0);
  EXPECT_TRUE(t.atBof);
  EXPECT_TRUE(t.atEof);
}

DbfBuilder Fields129() {
  DbfBuilder b;
  // The descriptors fill bytes 32 to 4159, so the terminator lies far outside the stated length of
  // 100.
  for (int i = 0; i < 129; ++i) b.AddField("F" + std::to_string(i), 'C', 1);
  return b.HeaderLength(100);  // claims little, so the header check passes
}

TEST_F(TableFixture, RefusesTablesItCannotRead) {
  const auto base = [] {
    DbfBuilder b;
    b.AddField("NAME", 'C', 10).AddRecord({"X"});
    return b;
  };
  struct Case {
    const char* what;
    DbfBuilder builder;
    int number;
    std::string contextTail;
  } cases[] = {
      {"version 04h", DbfBuilder(0x04).AddField("A", 'C', 1), 210, " is not a dBASE database."},
      {"cut short of its header", base().HeaderLength(97).CutBy(1000), 210,
       " is not a dBASE database."},
      {"fields wider than the record", base().RecordLength(8), 210, " is not a dBASE database."},
      {"record length 0", base().RecordLength(0), 210, " is not a dBASE database."},
      {"no terminator", base().NoTerminator().HeaderLength(64).EndOfFileByte(false).CutBy(11), 210,
       " is not a dBASE database."},
      {"129 fields", Fields129(), 210, " is not a dBASE database."},
      {"dBASE II cut short", DbfBuilder(0x02).AddField("A", 'C', 1).CutBy(200), 210,
       " is not a dBASE database."},
  };
  for (Case& c : cases) {
    errors.ErrorNumber = 0;
    DbfTable t;
    const std::string path = Write(c.builder);
    EXPECT_EQ(Open(t, path), c.number) << c.what;
    EXPECT_EQ(errors.TakeErrorContext(), path + c.contextTail) << c.what;
    EXPECT_FALSE(t.tableFile.IsOpen()) << c.what;
    EXPECT_EQ(machine.runtime.Memory().Used(), 0u) << c.what;
  }
}

// Descriptors and terminator must fit inside the header length: no header or record byte
// beyond it is ever taken for a field, and such a table opens nowhere.
TEST_F(TableFixture, DescriptorsOutsideTheHeaderLengthAreNotATable) {
  const std::vector<testing::GeneratedTable> set = testing::MalformedHeaderTables();
  int refused = 0;
  for (const testing::GeneratedTable& table : set) {
    const std::string path = (dir / "t.dbf").string();
    // The temporary stream closes at the end of this statement, so all bytes are written before
    // Open reads them. Truncating lets every case reuse one path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << table.bytes;
    errors.ErrorNumber = 0;
    DbfTable t;
    const int number = Open(t, path);
    if (table.valid) {
      EXPECT_EQ(number, 0) << table.what;
      // The buffers must be given back here, or the zero heap check of a later refused table would
      // fail.
      tables.CloseDbf(t);
      continue;
    }
    ++refused;
    EXPECT_EQ(number, 210) << table.what;
    EXPECT_EQ(t.openState, 0) << table.what;
    EXPECT_FALSE(t.tableFile.IsOpen()) << table.what;
    EXPECT_EQ(machine.runtime.Memory().Used(), 0u) << table.what;
  }
  // Guards against a generated set that has shrunk and would let the loop pass while testing
  // little.
  EXPECT_GT(refused, 1000);
}

TEST(DbfHeader, ScanStopsAtTheHeaderLength) {
  // Three descriptors and the terminator at 128; a header length of 97 leaves the third out.
  std::string bytes = testing::malformed::Layout(false, 3, 97, 128, ' ', 129);
  const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size());
  // Descriptors start at 32, 64 and 96. A span of 129 bytes just includes the terminator at 128, a
  // span of 128 just misses it, and 97 holds only one byte of the third descriptor.
  EXPECT_EQ(ScanDescriptors(all.first(129), false).fault, DescriptorFault::None);
  EXPECT_EQ(ScanDescriptors(all.first(129), false).count, 3u);
  EXPECT_EQ(ScanDescriptors(all.first(128), false).fault, DescriptorFault::NoTerminator);
  EXPECT_EQ(ScanDescriptors(all.first(97), false).fault, DescriptorFault::NoTerminator);
  // All 129 bytes are passed in, but the header's own length of 97 sets the limit, so the table is
  // refused.
  const DbfHeader h = ReadDbfHeader(all);
  EXPECT_EQ(HeaderRefusal(h), 210);
  // An invalid type inside the header is 211; the same letter past the header is not looked at.
  bytes[64 + 11] = 'F';
  EXPECT_EQ(ScanDescriptors(all.first(129), false).fault, DescriptorFault::InvalidType);
  EXPECT_EQ(ScanDescriptors(all.first(129), false).count, 1u);
  EXPECT_EQ(ScanDescriptors(all.first(64), false).fault, DescriptorFault::NoTerminator);
}

TEST_F(TableFixture, InvalidFieldTypeNamesFieldAndLetter) {
  DbfBuilder b;
  // The first field is valid, so the message has to name the second one.
  b.AddField("NAME", 'C', 4).AddField("PRICE", 'F', 8, 2);
  DbfTable t;
  const std::string path = Write(b, "ITEMS.DBF");
  EXPECT_EQ(Open(t, path), 211);
  EXPECT_EQ(errors.ErrorContext, "Field: PRICE [F] in " + path + " is not a valid field type.");
  EXPECT_FALSE(t.tableFile.IsOpen());
}

TEST_F(TableFixture, OpenFailuresCarryTheIoResult) {
  DbfTable missing;
  const std::string path = (dir / "none.dbf").string();
  // Errors of the open itself keep their DOS numbers: 2 is file not found, 5 below is access
  // denied.
  EXPECT_EQ(Open(missing, path), 2);
  EXPECT_EQ(errors.ErrorContext, "Failure to open " + path + " [OpenDbf]");

  // Opened for reading and writing, a read-only table is refused.
  DbfBuilder b;
  b.AddField("A", 'C', 1);
  const std::string readOnly = Write(b, "ro.dbf");
  ::chmod(readOnly.c_str(), 0444);
  DbfTable t;
  errors.ErrorNumber = 0;
  EXPECT_EQ(Open(t, readOnly), 5);
  EXPECT_EQ(errors.ErrorContext, "Failure to open " + readOnly + " [OpenDbf]");
  dos.FileMode = 0;
  errors.ErrorNumber = 0;
  EXPECT_EQ(Open(t, readOnly), 0) << "read-only access opens it";
}

TEST_F(TableFixture, HaltingRefusalReportsAndEnds) {
  errors.HaltOnError = true;
  DbfTable t;
  const std::string path = Write(DbfBuilder(0x04).AddField("A", 'C', 1), "V4.DBF");
  try {
    Open(t, path);
    // Reached only if the refusal returned instead of throwing ProgramEnd, whose exit code is the
    // error number.
    FAIL() << "OpenDbf returned";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 210);
  }
  EXPECT_EQ(machine.probe.Bytes(3, 1, 36), "Error # 210 (Not a dBASE data file) ");
}

struct DosNamesFixture : TableFixture {
  DosNamesFixture() {
    // Runs after the base constructor, so it replaces the host path mode set there; C: is the
    // test's own directory.
    dos.Paths = platform::PathMode::Dos;
    dos.Drives() = platform::DriveTable::FromOptions({{'C', dir.Path()}}, dir.Path());
  }
};

TEST_F(DosNamesFixture, AppendsDbfOnlyWhenTheNameHasNoPoint) {
  DbfBuilder b;
  b.AddField("A", 'C', 1);
  dir.MakeDir("MY.DIR");
  Write(b, "CUSTOMER.DBF");
  Write(b, "MY.DIR/CUSTOMER");
  DbfTable t;
  EXPECT_EQ(Open(t, "C:\\CUSTOMER"), 0);
  EXPECT_EQ(t.fileName, "C:\\CUSTOMER.DBF");
  tables.CloseDbf(t);
  DbfTable u;
  // The point in the directory name counts too: the whole path is looked at, so CUSTOMER is opened
  // without an added .DBF.
  EXPECT_EQ(Open(u, "C:\\MY.DIR\\CUSTOMER"), 0);
  EXPECT_EQ(u.fileName, "C:\\MY.DIR\\CUSTOMER");
}

struct SmallHeapFixture : TableFixture {
  // The heap holds just 64 bytes, so even a small table can exhaust it.
  SmallHeapFixture() : TableFixture(64) {}
};

TEST_F(SmallHeapFixture, NoRoomForTheRecordIsInsufficientMemory) {
  DbfBuilder b;
  // The record takes 1 + 100 bytes, more than the whole heap.
  b.AddField("A", 'C', 100);
  DbfTable t;
  const std::string path = Write(b);
  EXPECT_EQ(Open(t, path), 217);
  EXPECT_EQ(errors.ErrorContext, "Not enough memory to open " + path);
  EXPECT_EQ(machine.runtime.Memory().Used(), 0u);
  DbfBuilder many;
  // The record (1 + 4 bytes) and the field data (64 bytes) would each fit alone; their sum of 69
  // does not.
  for (int i = 0; i < 4; ++i) many.AddField("F" + std::to_string(i), 'C', 1);
  errors.ErrorNumber = 0;
  EXPECT_EQ(Open(t, Write(many, "m.dbf")), 217) << "5 + 64 field bytes do not fit in 64";
}

}  // namespace
}  // namespace korvelin::table

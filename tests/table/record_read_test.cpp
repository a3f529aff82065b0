/*
 * Checks reading records by number, the errors for numbers and files that do not fit, and what
 * closing leaves behind. Most tests open a table from ThreeRecords, sometimes with a changed count
 * or cut bytes, and call GetDbfRecord on it directly. Error 212 means the number is outside the
 * header's count; 213 means the count allows it but the file ends too soon.
 */
#include "table_fixture.h"

namespace korvelin::table {
namespace {

using testing::DbfBuilder;

// Header length 97, record length 20, three records: record 2 is bytes 117-136.
DbfBuilder ThreeRecords() {
  // The header is 32 + 2 * 32 + 1 = 97 bytes and a record 1 + 10 + 9 = 20, so record n starts at
  // 97 + (n - 1) * 20.
  DbfBuilder b;
  b.AddField("NAME", 'C', 10).AddField("CITY", 'C', 9);
  b.AddRecord({"ADAMS", "LEEDS"}).AddRecord({"BAKER", "YORK"}, true).AddRecord({"CLARK", "BATH"});
  return b;
}

TEST_F(TableFixture, ReadsRecordsByNumberFromTheirOffsets) {
  DbfTable t;
  ASSERT_EQ(Open(t, Write(ThreeRecords())), 0);
  ASSERT_EQ(t.headerLength, 97);
  ASSERT_EQ(t.recordLength, 20);
  const std::string bytes = ThreeRecords().Bytes();
  // The order goes forward, back and forward again, so each read must seek and cannot rely on
  // where the last one ended.
  for (std::int64_t n : {2, 3, 1, 2}) {
    tables.GetDbfRecord(t, n);
    ASSERT_EQ(errors.ErrorNumber, 0);
    EXPECT_EQ(RecordText(t), bytes.substr(static_cast<std::size_t>(97 + (n - 1) * 20), 20));
    EXPECT_EQ(t.recNo, n);
  }
  EXPECT_EQ(RecordText(t)[0], '*') << "deleted records read like any other";
}

TEST_F(TableFixture, RecordNumbersOutsideTheTableAreBeyondRange) {
  DbfTable t;
  const std::string path = Write(ThreeRecords(), "A.DBF");
  ASSERT_EQ(Open(t, path), 0);
  struct Case {
    std::int64_t n;
    std::string number;
  } cases[] = {{0, "0"}, {4, "4"}, {-1234567, "-12345"}};
  for (const Case& c : cases) {
    tables.GetDbfRecord(t, c.n);
    EXPECT_EQ(errors.ErrorNumber, 212);
    EXPECT_EQ(errors.TakeErrorContext(),
              "Invalid record number = " + c.number + " (" + path + ")  [GetDbfRecord]");
  }
}

TEST_F(TableFixture, RecordCutShortIsUnexpectedEndOfFile) {
  DbfTable t;
  // Record 3 keeps 15 of its 20 bytes. Opening still succeeds, and the error comes only when that
  // record is read.
  const std::string path = Write(ThreeRecords().EndOfFileByte(false).CutBy(5));
  ASSERT_EQ(Open(t, path), 0);
  tables.GetDbfRecord(t, 2);
  EXPECT_EQ(errors.ErrorNumber, 0);
  tables.GetDbfRecord(t, 3);
  EXPECT_EQ(errors.ErrorNumber, 213);
  EXPECT_EQ(errors.ErrorContext, "File:  " + path + "  [GetDbfRecord]");
  // The record number moves to 3 although the read failed.
  EXPECT_EQ(t.recNo, 3);
}

TEST_F(TableFixture, CountWithTopBitSetIsReadUnsignedAndEndsAtTheMissingRecord) {
  DbfTable t;
  // Read as signed, this count would be negative and even record 1 would be out of range.
  ASSERT_EQ(Open(t, Write(ThreeRecords().RecordCount(0x80000003u))), 0);
  EXPECT_EQ(t.recordCount, 0x80000003u);
  EXPECT_EQ(t.recNo, 1);
  tables.GetDbfRecord(t, 3);
  EXPECT_EQ(errors.ErrorNumber, 0);
  tables.GetDbfRecord(t, 4);
  EXPECT_EQ(errors.ErrorNumber, 213);
}

TEST_F(TableFixture, FarRecordPositionsDoNotWrapAround) {
  // Record 2^24 + 2 of 256-byte records lies 2^32 + 256 bytes after the header: in 32 bits
  // that would be record 2.
  DbfBuilder b;
  // The huge count keeps the record number within range, so the error must come from the file's
  // end.
  b.AddField("A", 'C', 255).RecordCount(0xFFFFFFFFu);
  b.AddRecord({"FIRST"}).AddRecord({"SECOND"});
  DbfTable t;
  ASSERT_EQ(Open(t, Write(b)), 0);
  tables.GetDbfRecord(t, (std::int64_t{1} << 24) + 2);
  EXPECT_EQ(errors.ErrorNumber, 213);
}

TEST_F(TableFixture, ClosingTwiceIsFileNotOpen) {
  DbfTable t;
  const std::string path = Write(ThreeRecords());
  ASSERT_EQ(Open(t, path), 0);
  tables.CloseDbf(t);
  EXPECT_EQ(errors.ErrorNumber, 0);
  EXPECT_EQ(t.openState, 0);
  EXPECT_TRUE(t.recordBuffer.empty());
  tables.CloseDbf(t);
  EXPECT_EQ(errors.ErrorNumber, 103);
  // The message still has the path, so closing keeps the file name.
  EXPECT_EQ(errors.ErrorContext, "File:  " + path + " [CloseDbf]");
  tables.GetDbfRecord(t, 1);
  EXPECT_EQ(errors.ErrorNumber, 103) << "a closed table reads nothing";
}

TEST_F(TableFixture, ExitProcedureClosesWorkAreasNotCallersTables) {
  const std::string path = Write(ThreeRecords());
  DbfTable own;
  ASSERT_EQ(Open(own, path), 0);
  tables.SelectArea(3);
  tables.UseTable(path);
  ASSERT_EQ(errors.ErrorNumber, 0);
  ASSERT_TRUE(tables.Area(3).table.tableFile.IsOpen());
  // The halt throws, so the test can go on and inspect the tables after the exit procedure has
  // run.
  EXPECT_THROW(machine.runtime.HaltProgram(0), platform::ProgramEnd);
  EXPECT_FALSE(tables.Area(3).table.tableFile.IsOpen());
  EXPECT_FALSE(tables.Area(3).table.inUse);
  EXPECT_EQ(tables.CurrentArea(), 1);
  EXPECT_TRUE(own.tableFile.IsOpen());
}

}  // namespace
}  // namespace korvelin::table

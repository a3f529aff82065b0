/*
 * Reads tables from a corpus directory, from small built files and from in-memory streams, and
 * compares the records, decoded values and error numbers with known ones. The path is the same
 * throughout: Open checks the header, Next or NextRecordsInto hands over raw records until it
 * gives an empty span, and Decode turns the current record into field values. An empty span means
 * either the end or a failure, so the reader's Error has to be asked after the loop. Show turns
 * values into short strings, which lets whole tables be compared at once. The FieldDecode tests
 * skip the reader and call the date and number decoding on hand-made bytes.
 */
#include "dbf/table_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dbf/field_decode.h"
#include "dbf/table_encoding.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::dbf {
namespace {

namespace fs = std::filesystem;

// KORVELIN_CORPUS_DIR is a macro that the build has to define as a string.
const fs::path Flavours = fs::path(KORVELIN_CORPUS_DIR) / "flavours";

// A value in a form the cases below can state: "I:1", "D:2.3", "Y:12000", "T:...", "M:...",
// "date:2020-02-20", "time:1800-01-01 01:01:01.000", "L:T", "null", "empty".
std::string Show(const FieldValue& v) {
  // The longest text formatted here, a date-time, takes 28 characters with a four-digit year, and
  // snprintf cuts off whatever would not fit.
  char text[64];
  switch (v.kind) {
    case ValueKind::Null:
      return "null";
    case ValueKind::Empty:
      return "empty";
    case ValueKind::Text:
      // Padding blanks are kept, so an expected text has to spell out the full field width where
      // the decoder leaves them in.
      return "T:" + std::string(v.bytes);
    case ValueKind::Number:
      return "N:" + std::string(v.bytes);
    case ValueKind::Integer:
      return "I:" + std::to_string(v.integer);
    case ValueKind::Currency:
      // The integer is printed as it is held, with no decimal point put in, so an expected value
      // is the unscaled number.
      return "Y:" + std::to_string(v.integer);
    case ValueKind::Double:
      // Ten significant digits hide the binary tail of a double: the nearest double to -199.99
      // still prints as -199.99.
      std::snprintf(text, sizeof text, "D:%.10g", v.real);
      return text;
    case ValueKind::Date:
      // An invalid date has no usable year, month and day, so its stored bytes are shown instead.
      if (v.invalid) return "bad date:" + std::string(v.raw);
      std::snprintf(text, sizeof text, "date:%04d-%02u-%02u", v.date.year, unsigned{v.date.month},
                    unsigned{v.date.day});
      return text;
    case ValueKind::DateTime:
      // The time is one count of milliseconds since midnight, split by division: 3,661,000 gives
      // hour 1, minute 61 % 60 = 1, second 3661 % 60 = 1 and 000 milliseconds.
      std::snprintf(text, sizeof text, "time:%04d-%02u-%02u %02u:%02u:%02u.%03u", v.date.year,
                    unsigned{v.date.month}, unsigned{v.date.day}, v.millisecond / 3600000,
                    v.millisecond / 60000 % 60, v.millisecond / 1000 % 60, v.millisecond % 1000);
      return text;
    case ValueKind::Logical:
      // A logical field has a third state besides true and false, shown as L:? so that it cannot
      // pass for L:F.
      return v.logical == Logical::True ? "L:T" : v.logical == Logical::False ? "L:F" : "L:?";
    case ValueKind::Memo:
      return "M:" + std::string(v.bytes);
  }
  // Reached only by a kind that has no case above. The switch has no default, so a compiler that
  // checks enum switches can point out a newly added kind.
  return "?";
}

// What one pass over a table gave. An error and records can both be present, since the records
// decoded before a failure stay; after a failed Open the header keeps its default state.
struct Opened {
  std::optional<TableError> error;
  std::vector<std::vector<std::string>> records;  // shown values, by field
  TableHeader header;
};

// Takes the options by value and forces every field type and the memos on, so a caller's choice
// counts only for the other settings, such as blankBadMemos. The shown strings own their text and
// outlive the reader, which is gone on return.
Opened ReadAll(const fs::path& path, ReaderOptions options = {}) {
  options.rules.allTypes = true;
  options.memos = true;
  TableReader reader(host::SystemHostIo());
  Opened result;
  result.error = reader.Open(path.string(), options);
  if (result.error) return result;
  result.header = reader.Header();
  std::vector<FieldValue> values;
  while (!reader.Next().empty()) {
    // A record that cannot be decoded ends the pass before a row is added for it, so the number of
    // rows is the number of fully decoded records.
    if (!reader.Decode(values)) break;
    auto& shown = result.records.emplace_back();
    for (const FieldValue& v : values) shown.push_back(Show(v));
  }
  // Covers both ways out of the loop: Next giving nothing because of a failure, and Decode
  // returning false.
  if (reader.Error()) result.error = reader.Error();
  return result;
}

// Matches the name exactly, case included. A missing name records a failure and returns 0, so the
// caller goes on with the first field and the test still fails.
std::size_t FieldIndex(const TableHeader& h, const std::string& name) {
  for (std::size_t i = 0; i < h.fields.size(); ++i) {
    if (h.fields[i].name == name) return i;
  }
  ADD_FAILURE() << "no field " << name;
  return 0;
}

// Values as formats.md gives them, decoded by hand from these files.
TEST(TableReader, DecodesEveryFlavourAsItsFilesWereFoundToHoldThem) {
  if (!fs::is_directory(Flavours)) GTEST_SKIP() << "no corpus at " << Flavours;
  struct Case {
    const char* table;
    std::size_t record;  // from 0
    const char* field;
    const char* value;
  } cases[] = {
      {"php-xbase__vfp.dbf", 0, "NAME", "T:Groot               "},
      {"php-xbase__vfp.dbf", 0, "DOUBLE", "D:2.3"},
      {"php-xbase__vfp.dbf", 0, "CURRENCY", "Y:12000"},
      {"php-xbase__vfp.dbf", 0, "DATETIME", "time:1800-01-01 01:01:01.000"},
      {"php-xbase__vfp.dbf", 0, "IS_MAN", "L:F"},
      {"php-xbase__dBaseVII_int.dbf", 0, "INT", "I:1"},
      {"php-xbase__dBaseVII_int.dbf", 1, "INT", "I:-1"},
      {"php-xbase__dBaseVII_int.dbf", 4, "INT", "I:2147483647"},
      {"php-xbase__dBaseVII_int.dbf", 5, "INT", "I:-2147483647"},
      {"php-xbase__dBaseVII.dbf", 0, "BLOB", "M:qwe"},
      {"php-xbase__dBaseVII.dbf", 0, "DATETIME", "time:1800-01-01 01:01:01.000"},
      {"php-xbase__dBaseVII.dbf", 1, "INTEGER", "I:2"},
      {"infused-dbf__dbase_8c.dbf", 0, "ID", "I:1"},
      {"infused-dbf__dbase_8b.dbf", 0, "MEMO", "M:First memo\r\n"},
      {"infused-dbf__dbase_30.dbf", 0, "ACCESSNO", "T:1999.1         "},
      {"infused-dbf__dbase_32.dbf", 0, "NAME", "T:Bad Meets Evil"},
      {"infused-dbf__dbase_31.dbf", 0, "UNITPRICE", "Y:180000"},
      {"dbffile__vfp9_30.dbf", 0, "FIELD3", "time:2013-12-12 08:30:00.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.field);
    ReaderOptions options;
    options.blankBadMemos = true;  // vfp.dbf's G pointers lead into its memo header
    const Opened t = ReadAll(Flavours / c.table, options);
    // An ASSERT leaves the whole test, not just this case, so the cases after a table that fails
    // to open are not tried.
    ASSERT_FALSE(t.error) << t.error->number << " " << t.error->context;
    // Has to come before the lookup below, which indexes the records without a bounds check.
    ASSERT_GT(t.records.size(), c.record);
    EXPECT_EQ(t.records[c.record][FieldIndex(t.header, c.field)], c.value);
  }
}

TEST(TableReader, ReadsEveryTableOfTheFlavoursCorpusWithItsMemos) {
  if (!fs::is_directory(Flavours)) GTEST_SKIP() << "no corpus at " << Flavours;
  int read = 0;
  for (const auto& entry : fs::directory_iterator(Flavours)) {
    const std::string name = entry.path().filename().string();
    // The memo files lie in the same directory and are passed over by their extension.
    if (entry.path().extension() != ".dbf" && entry.path().extension() != ".DBF") continue;
    SCOPED_TRACE(name);
    // Some were published without their memo file, two with pointers into its header.
    ReaderOptions options;
    options.blankBadMemos = true;
    const Opened t = ReadAll(entry.path(), options);
    // Published cut short: its header counts 4247 records, the file holds 4219.
    if (name == "dbffile__vfp_gb2312_memo.dbf") {
      // The error comes along with the 4219 whole records, not in place of them. This table then
      // leaves the loop early, because the record count check further down would fail for it.
      EXPECT_EQ(t.error ? t.error->number : 0, TableCutShort);
      EXPECT_EQ(t.records.size(), 4219u);
      continue;
    }
    if (t.error) {
      // Noted without stopping, so one unreadable table does not hide the results of the others.
      ADD_FAILURE() << t.error->number << " " << t.error->context;
      continue;
    }
    // Each record the header counts must arrive as a row, so a reader that dropped deleted records
    // would fail here.
    EXPECT_EQ(t.records.size(), t.header.recordCount);
    ++read;
  }
  // Without a lower bound the test would pass on an empty or misplaced corpus, where the loop has
  // nothing to check.
  EXPECT_GT(read, 40);
}

// A table whose character fields are ASCII alone, with letters beyond it in its memos only: the
// guess reads the memo text too, and no memo byte is lost to a page that cannot hold it.
TEST(TableReader, TheCodePageGuessReadsTheMemoText) {
  if (!fs::is_directory(Flavours)) GTEST_SKIP() << "no corpus at " << Flavours;
  const std::string path = (Flavours / "dbffile__dbase_83.dbf").string();
  TableReader reader(host::SystemHostIo());
  ReaderOptions options;
  options.memos = true;
  ASSERT_FALSE(reader.Open(path, options));
  // The guess is made on the opened reader before the first Next, and the loop below still has to
  // find the records from the start.
  const TableEncoding encoding = ChooseTableEncoding(host::SystemHostIo(), path, reader, {});
  ASSERT_EQ(encoding.error, 0) << encoding.failed;
  EXPECT_EQ(encoding.choice.page.Number(), 437) << encoding.choice.reason;
  std::string text;
  // Adds up what DecodeAppend returns for each memo. The total has to stay 0 for the chosen page
  // to hold the whole memo text.
  std::size_t undefined = 0;
  std::vector<FieldValue> values;
  while (!reader.Next().empty()) {
    ASSERT_TRUE(reader.Decode(values));
    for (const FieldValue& v : values) {
      if (v.kind == ValueKind::Memo)
        undefined += codepage::DecodeAppend(encoding.choice.page, v.bytes, text);
    }
  }
  EXPECT_EQ(undefined, 0u);
  // The right page number alone would not show that the letters come out right, so a word with an
  // accented letter is looked for in the decoded text.
  EXPECT_NE(text.find("Crème"), std::string::npos);
}

TEST(TableReader, MemoFilesAreFoundInAnyCaseAndTheirFaultsAreNamed) {
  if (!fs::is_directory(Flavours)) GTEST_SKIP() << "no corpus at " << Flavours;
  testing::TempDir dir;
  // t.dbf beside T.FPT.
  fs::copy_file(Flavours / "infused-dbf__dbase_30.dbf", dir / "t.dbf");
  // The extension differs in case from the table's own, so on a case-sensitive file system the
  // memo file is found only by a search that ignores case.
  fs::copy_file(Flavours / "infused-dbf__dbase_30.fpt", dir / "T.FPT");
  Opened t = ReadAll(dir / "t.dbf");
  ASSERT_FALSE(t.error);
  EXPECT_EQ(t.records[0][FieldIndex(t.header, "CLASSES")], "M:Domestic Life\r\nWeddings\r\n");

  // No memo file: a named error, or blank memos when asked.
  t = ReadAll(Flavours / "infused-dbf__dbase_83_missing_memo.dbf");
  ASSERT_TRUE(t.error);
  EXPECT_EQ(t.error->number, MemoError);
  EXPECT_NE(t.error->context.find("no memo file"), std::string::npos) << t.error->context;
  ReaderOptions blank;
  // The same table now opens and reads to its end, with the memos it cannot fetch left blank
  // instead of stopping the pass.
  blank.blankBadMemos = true;
  t = ReadAll(Flavours / "infused-dbf__dbase_83_missing_memo.dbf", blank);
  EXPECT_FALSE(t.error);

  // A memo file cut short: the pointers beyond it are damaged.
  fs::copy_file(Flavours / "infused-dbf__dbase_83.dbf", dir / "cut.dbf");
  fs::copy_file(Flavours / "infused-dbf__dbase_83.dbt", dir / "cut.dbt");
  // 1024 bytes leave the 512-byte header block and block 1, so a pointer to block 2 or higher
  // leads past the end.
  fs::resize_file(dir / "cut.dbt", 1024);
  t = ReadAll(dir / "cut.dbf");
  ASSERT_TRUE(t.error);
  EXPECT_EQ(t.error->number, MemoError);
  EXPECT_NE(t.error->context.find("beyond the end"), std::string::npos) << t.error->context;

  // G pointers 1, 2, 3 with 64-byte blocks point into the 512-byte FPT header.
  t = ReadAll(Flavours / "php-xbase__vfp.dbf");
  ASSERT_TRUE(t.error);
  EXPECT_NE(t.error->context.find("inside the memo header"), std::string::npos) << t.error->context;
}

// A dBASE III memo whose block starts exactly where its file ends (a memo file cut at a block
// boundary) is damaged like one beyond it, not an empty memo.
TEST(TableReader, AMemoBlockAtTheEndOfItsFileIsDamaged) {
  testing::TempDir dir;
  testing::DbfBuilder b;
  // Record 1 points to block 1, which is present, and record 2 to block 2, which is not. One good
  // and one bad pointer show that just the bad one is reported.
  b.AddField("M", 'M', 10).AddRecord({"1"}).AddRecord({"2"});
  b.WriteTo(dir / "edge.dbf");
  // Block 0, the header, fills the first 512 bytes, so block 1 starts at offset 512 with the text
  // appended next. Two 0x1A bytes end that text.
  std::string dbt(512, '\0');
  dbt += "first\x1a\x1a";
  dbt.resize(1024, '\0');  // block 2 would start at 1024, where the file ends
  // The unnamed stream is closed at the end of this statement, so the bytes are on disk before the
  // table is read.
  std::ofstream(dir / "edge.dbt", std::ios::binary) << dbt;
  Opened t = ReadAll(dir / "edge.dbf");
  ASSERT_TRUE(t.error);
  EXPECT_EQ(t.error->number, MemoError);
  EXPECT_NE(t.error->context.find("record 2, field M: memo block 2 is beyond the end"),
            std::string::npos)
      << t.error->context;
  ReaderOptions blank;
  blank.blankBadMemos = true;
  // The reader is used directly here because ReadAll does not pass on the count of blanked memos.
  TableReader reader(host::SystemHostIo());
  blank.memos = true;
  ASSERT_FALSE(reader.Open((dir / "edge.dbf").string(), blank));
  std::vector<FieldValue> values;
  while (!reader.Next().empty()) ASSERT_TRUE(reader.Decode(values));
  // Block 1 was read normally and block 2 was blanked, so the count is 1 and not 2.
  EXPECT_EQ(reader.BlankedMemos(), 1u);
}

TEST(TableReader, HeaderRulesOfTheInteractiveProgramAndOfEveryFlavour) {
  using testing::DbfBuilder;
  // Each table is opened twice, once under each set of rules, and carries the expected error
  // number for both. A float field, for example, is refused under the first set and read under the
  // second.
  struct Case {
    const char* what;
    DbfBuilder table;
    int dialogue;  // the number under the interactive program's rules, 0 when read
    int allTypes;  // the same under every flavour's
  };
  const std::vector<Case> cases = {
      {"plain", DbfBuilder().AddField("A", 'C', 3).AddRecord({"x"}), 0, 0},
      {"float field", DbfBuilder().AddField("F", 'F', 5).AddRecord({"1.5"}), InvalidFieldType, 0},
      {"unknown type", DbfBuilder().AddField("Z", 'Z', 1).AddRecord({"z"}), InvalidFieldType,
       InvalidFieldType},
      {"VFP version", DbfBuilder(0x30).AddField("A", 'C', 1), NotATable, 0},
      {"unknown version", DbfBuilder(0x45).AddField("A", 'C', 1), NotATable, NotATable},
      {"no terminator", DbfBuilder().AddField("A", 'C', 1).NoTerminator(), NotATable, NotATable},
      {"fields wider than the record",
       DbfBuilder().AddField("A", 'C', 5).RecordLength(3).AddRecord({"x"}), NotATable, NotATable},
      {"record length 0", DbfBuilder().AddField("A", 'C', 1).RecordLength(0), NotATable, NotATable},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir / "t.dbf";
    // Each case overwrites the same file, so a reader must not outlive its turn of the inner loop.
    c.table.WriteTo(path);
    for (const bool all : {false, true}) {
      TableReader reader(host::SystemHostIo());
      ReaderOptions options;
      options.rules.allTypes = all;
      const auto error = reader.Open(path.string(), options);
      // The error is optional, so its absence is mapped to 0 to compare with the table of cases.
      // Just the outcome of Open is checked; no record is read.
      EXPECT_EQ(error ? error->number : 0, all ? c.allTypes : c.dialogue) << "all types " << all;
    }
  }
}

TEST(TableReader, ATableCutShortGivesTheRecordsItHoldsThen213) {
  using testing::DbfBuilder;
  testing::TempDir dir;
  DbfBuilder b;
  b.AddField("A", 'C', 4).AddRecord({"one"}).AddRecord({"two"}).AddRecord({"six"});
  // Without the end-of-file byte the cut falls inside the last record. A record is 5 bytes with
  // its deletion flag, so 15 - 2 = 13 bytes remain, which hold 13 / 5 = 2 whole records.
  b.EndOfFileByte(false).CutBy(2);
  b.WriteTo(dir / "t.dbf");
  TableReader reader(host::SystemHostIo());
  ASSERT_FALSE(reader.Open((dir / "t.dbf").string(), {}));
  // Known right after Open, before any record is read: the count comes from what the file holds,
  // not from the 3 that were added.
  EXPECT_EQ(reader.RecordsPresent(), 2u);
  int records = 0;
  while (!reader.Next().empty()) ++records;
  EXPECT_EQ(records, 2);
  // A table cut short opens without an error. The error is there once Next has run out of whole
  // records.
  ASSERT_TRUE(reader.Error());
  EXPECT_EQ(reader.Error()->number, TableCutShort);
}

// Windows of the caller's own give the records in order, after any the reader read ahead for
// Next, up to a limit; a table cut short gives its whole records, then 213.
TEST(TableReader, WindowsOfTheCallersOwnGiveTheRecordsInOrder) {
  using testing::DbfBuilder;
  testing::TempDir dir;
  DbfBuilder b;
  b.AddField("A", 'C', 3);
  // The values 100 to 109 are all three characters wide, so a record is exactly 4 bytes with its
  // flag, and its number can be read off its text.
  for (int i = 0; i < 10; ++i) b.AddRecord({std::to_string(100 + i)});
  b.EndOfFileByte(false).CutBy(2);  // the tenth record is cut
  b.WriteTo(dir / "t.dbf");
  // Here 0 stands for no limit, in which case EndAfter is not called; 7 ends the reading before
  // the damaged record.
  for (const std::uint32_t limit : {0u, 7u}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    TableReader reader(host::SystemHostIo());
    ASSERT_FALSE(reader.Open((dir / "t.dbf").string(), {}));
    if (limit > 0) reader.EndAfter(limit);
    // One record is taken through Next first, so that whatever the reader fetched beyond it has to
    // turn up in the first window, neither lost nor repeated.
    std::string read(reinterpret_cast<const char*>(reader.Next().data()), 4);
    // 14 bytes hold three records of 4 and 2 bytes over. The reader has to leave the spare bytes
    // unused, since a part of a record would break the size check below.
    std::vector<std::uint8_t> window(3 * 4 + 2);  // three records and a part
    for (;;) {
      const auto records = reader.NextRecordsInto(window);
      if (records.empty()) break;
      EXPECT_EQ(records.size() % 4, 0u);
      read.append(reinterpret_cast<const char*>(records.data()), records.size());
    }
    const std::uint32_t last = limit > 0 ? limit : 9;
    std::string expected;
    // The blank before each number is the deletion flag of a record that is not deleted, which
    // makes the expected text the raw bytes of the records.
    for (std::uint32_t i = 0; i < last; ++i) expected += " " + std::to_string(100 + i);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(reader.RecordNumber(), last);
    // Without a limit the header's 10 records less the 9 read leave 1, the cut one. With a limit
    // of 7 the count is taken against the limit, so nothing is left.
    EXPECT_EQ(reader.RecordsLeft(), limit > 0 ? 0u : 1u);
    // The damage is reported only when reading gets as far as the cut record; stopping at 7 ends
    // without an error.
    ASSERT_EQ(reader.Error().has_value(), limit == 0);
    if (limit == 0) {
      EXPECT_EQ(reader.Error()->number, TableCutShort);
    }
  }
}

// Every day of years 0 to 10000 and some beyond, against the standard library's calendar.
TEST(FieldDecode, JulianDaysAgreeWithTheCivilCalendar) {
  // The Julian day of 1970-01-01, where sys_days counts from 0.
  constexpr std::int64_t UnixEpoch = 2440588;
  // Day 1721060 is 1 January of year 0, a leap year, which puts 0001-01-01 at 1721060 + 366 =
  // 1721426. The 800 days taken off reach back into negative years, where a division that rounds
  // towards zero would go wrong.
  for (std::int64_t day = 1721060 - 800; day < 5373484 + 800; ++day) {
    const std::chrono::year_month_day civil{
        std::chrono::sys_days{std::chrono::days{day - UnixEpoch}}};
    const CivilDate expected{static_cast<int>(civil.year()),
                             static_cast<std::uint8_t>(static_cast<unsigned>(civil.month())),
                             static_cast<std::uint8_t>(static_cast<unsigned>(civil.day()))};
    // Stops at the first day that differs; otherwise one slip could print millions of failures.
    ASSERT_EQ(FromJulianDay(day), expected) << day;
  }
}

// Times are rounded to the second; a time of day rounded up to midnight, or outside the day,
// moves the date.
TEST(FieldDecode, DateTimesRoundToTheSecond) {
  struct Case {
    std::int32_t day;
    std::int32_t ms;
    CivilDate date;
    std::uint32_t millisecond;
  };
  // A half second goes up: 499 gives 0 and 500 gives 1000. 86,399,500 rounds to 86,400,000, a full
  // day, so it becomes 0 on 2 January.
  const Case cases[] = {
      {2451545, 0, {2000, 1, 1}, 0},          {2451545, 499, {2000, 1, 1}, 0},
      {2451545, 500, {2000, 1, 1}, 1000},     {2451545, 86'399'499, {2000, 1, 1}, 86'399'000},
      {2451545, 86'399'500, {2000, 1, 2}, 0}, {2451545, 86'400'000 + 1500, {2000, 1, 2}, 2000},
      {2451545, -1, {2000, 1, 1}, 0},         {2451545, -1600, {1999, 12, 31}, 86'399'000},
  };
  for (const Case& c : cases) {
    std::uint8_t stored[8];
    // The stored form is 8 bytes: the Julian day in the first four and the milliseconds of the day
    // in the last four.
    std::memcpy(stored, &c.day, 4);
    std::memcpy(stored + 4, &c.ms, 4);
    StoredTime time;
    ASSERT_EQ(StoredDateTime(stored, time), StoredKind::InRange);
    EXPECT_EQ(time.date, c.date) << c.day << " " << c.ms;
    EXPECT_EQ(time.millisecond, c.millisecond) << c.day << " " << c.ms;
  }
}

// A date or date-time outside the years 1 to 9999 is null, marked out of range, in every
// codec: no output can write it as a date.
TEST(FieldDecode, DatesOutsideTheWrittenYearsAreNull) {
  // Builds a one-field record: a blank as the deletion flag, then the 8 bytes of the double. The
  // flag is why the fields below start at offset 1.
  const auto big = [](double ms) {
    // dBASE 7's milliseconds since day 0: a double, big-endian.
    const auto bits = std::bit_cast<std::uint64_t>(ms);
    std::string stored(" ");
    // Counts down so that the highest byte goes first: i = 7 shifts by 56 bits. For 1.0 the first
    // byte stored is 0x3F.
    for (int i = 7; i >= 0; --i) stored += static_cast<char>(bits >> (8 * i));
    return stored;
  };
  const auto vfp = [](std::int32_t day, std::int32_t ms) {
    std::string stored(" ");
    stored.append(reinterpret_cast<const char*>(&day), 4);
    stored.append(reinterpret_cast<const char*>(&ms), 4);
    return stored;
  };
  struct Case {
    const char* what;
    FieldInfo field;
    Codec codec;
    std::string record;
    bool outOfRange;
  };
  // The @ cases count days with 0001-01-01 as day 1, so 9999-12-31 is day 3,652,059: 3,652,000
  // falls 59 days before it and 3,652,100 falls 41 days after. In the T cases the limit lies
  // between 5373484 and 5373485. February 29 exists in year 0, so that D case is refused for its
  // year, not its day.
  const Case cases[] = {
      {"@ 1e20 ms", {"TS", '@', 1, 8}, Codec::Timestamp7, big(1e20), true},
      {"@ NaN", {"TS", '@', 1, 8}, Codec::Timestamp7, big(std::nan("")), true},
      {"@ before year 1", {"TS", '@', 1, 8}, Codec::Timestamp7, big(-86'400'000.0 * 400), true},
      {"@ year 9999", {"TS", '@', 1, 8}, Codec::Timestamp7, big(86'400'000.0 * 3'652'000), false},
      {"@ year 10000", {"TS", '@', 1, 8}, Codec::Timestamp7, big(86'400'000.0 * 3'652'100), true},
      {"T day 2147483647", {"T", 'T', 1, 8}, Codec::DateTime, vfp(2147483647, 0), true},
      {"T day 1", {"T", 'T', 1, 8}, Codec::DateTime, vfp(1, 0), true},
      {"T 9999-12-31", {"T", 'T', 1, 8}, Codec::DateTime, vfp(5373484, 0), false},
      {"T 10000-01-01", {"T", 'T', 1, 8}, Codec::DateTime, vfp(5373485, 0), true},
      {"D year 0", {"D", 'D', 1, 8}, Codec::Date, " 00000229", true},
      {"D year 1", {"D", 'D', 1, 8}, Codec::Date, " 00010101", false},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.record.data());
    const FieldValue v = DecodeField(c.field, c.codec, {bytes, c.record.size()}, {});
    EXPECT_EQ(v.outOfRange, c.outOfRange) << c.what;
    // Checked against the same flag as the line above, so a date within the years must not be null
    // and one outside must be both null and marked.
    EXPECT_EQ(v.kind == ValueKind::Null, c.outOfRange) << c.what;
  }
}

TEST(FieldDecode, JulianDaysAndDBase7Timestamps) {
  EXPECT_EQ(FromJulianDay(2440588), (CivilDate{1970, 1, 1}));
  // The first day of year 1, the earliest date that is still written and not made null.
  EXPECT_EQ(FromJulianDay(1721426), (CivilDate{1, 1, 1}));
  EXPECT_EQ(FromJulianDay(2451604), (CivilDate{2000, 2, 29}));
  // dBASE 7 @: 1970-01-01 is 719163 days after day 1; O: -199.99 stored with all bits inverted.
  FieldInfo ts{"TS", '@', 1, 8};
  // After the flag these bytes are the double 62,135,683,200,000, which is 719,163 days of
  // 86,400,000 milliseconds.
  const std::uint8_t epoch[] = {' ', 0x42, 0xcc, 0x41, 0x8b, 0xa9, 0x9a, 0x00, 0x00};
  const FieldValue t = DecodeField(ts, Codec::Timestamp7, epoch, {});
  EXPECT_EQ(Show(t), "time:1970-01-01 00:00:00.000");
  FieldInfo o{"O", 'O', 1, 8};
  // As a double -199.99 is C0 68 FF AE 14 7A E1 48. Inverting each byte gives the 3F 97 00 51 EB
  // 85 1E B7 stored here, which the decoder has to turn back.
  const std::uint8_t minus[] = {' ', 0x3f, 0x97, 0x00, 0x51, 0xeb, 0x85, 0x1e, 0xb7};
  EXPECT_EQ(Show(DecodeField(o, Codec::DoubleBe7, minus, {})), "D:-199.99");
}

// Reads in binary mode so that line ends and zero bytes stay as they are. A file that cannot be
// opened gives an empty string.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every flavour read as a stream (pulled a few bytes at a time, as a pipe gives them) with its
// memo file held in memory reads as from the file: header, values, memo text, code page sample.
TEST(TableReader, AStreamWithItsMemoInMemoryReadsAsTheFile) {
  int tables = 0;
  for (const auto& entry : fs::directory_iterator(Flavours)) {
    const fs::path path = entry.path();
    std::string ext = path.extension().string();
    // The cast to unsigned char is needed because tolower is undefined for the negative values a
    // plain char can have.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".dbf") continue;
    const Opened file = ReadAll(path);
    // These have to match what ReadAll sets, or the two readings would differ for reasons that
    // have nothing to do with the stream.
    ReaderOptions options;
    options.rules.allTypes = true;
    options.memos = true;
    const std::string bytes = FileText(path);
    std::size_t at = 0;
    // Gives at most 7 bytes a call, so headers and records are split across calls, and 0 once the
    // bytes run out, which means the end. It refers to bytes and at, so both have to outlive the
    // reader.
    auto pull = [&](std::span<std::byte> buffer) -> ssize_t {
      const std::size_t n = std::min({buffer.size(), bytes.size() - at, std::size_t{7}});
      std::memcpy(buffer.data(), bytes.data() + at, n);
      at += n;
      return static_cast<ssize_t>(n);
    };
    // Called with the kind of memo file wanted. It looks beside the table as for a file on disk,
    // but hands the content over from memory, or a message when there is none.
    auto memo = [&](MemoKind kind) {
      const BesideFile beside =
          FindBeside(host::SystemHostIo(), path.string(), kind == MemoKind::Fpt ? ".fpt" : ".dbt");
      if (beside.path.empty()) return MemoBytes{nullptr, {}, "no memo file"};
      return MemoBytes{std::make_unique<MemorySource>(FileText(beside.path)), beside.path, {}};
    };
    TableReader reader(host::SystemHostIo());
    const auto error = reader.Open(std::make_unique<StreamSource>(pull, std::nullopt),
                                   path.string(), options, memo);
    if (error) {
      // A table that cannot be opened from the file must fail as a stream too, with the same
      // number. It is then left out of the count.
      ASSERT_TRUE(file.error) << path;
      EXPECT_EQ(error->number, file.error->number) << path;
      continue;
    }
    // A second reader on the file is needed because Opened carries no sample text.
    TableReader fromFile(host::SystemHostIo());
    ASSERT_FALSE(fromFile.Open(path.string(), options));
    // The sample is taken before the first record is read. The comparison of records below then
    // shows that sampling a stream loses none of them.
    EXPECT_EQ(reader.SampleText(1 << 20), fromFile.SampleText(1 << 20)) << path;
    std::vector<std::vector<std::string>> records;
    std::vector<FieldValue> values;
    while (!reader.Next().empty() && reader.Decode(values)) {
      auto& shown = records.emplace_back();
      for (const FieldValue& v : values) shown.push_back(Show(v));
    }
    EXPECT_EQ(records, file.records) << path;
    // Both have to end the same way, so a table with damaged memos must give the same rows and
    // then the same error number.
    ASSERT_EQ(reader.Error().has_value(), file.error.has_value()) << path;
    if (file.error) {
      EXPECT_EQ(reader.Error()->number, file.error->number) << path;
    }
    ++tables;
  }
  EXPECT_GT(tables, 10);
}

// Past its kept start a stream cannot go back: a read behind it fails, never gives other bytes.
TEST(StreamSource, ReadsBehindWhatIsKeptFail) {
  std::string bytes(StreamSource::KeptBytes + 100000, 'x');
  // Neighbouring bytes differ, so a read from a wrong offset is noticed: byte 1000 is 7000 % 256 =
  // 88. The pattern repeats after 256 bytes, so a shift by a multiple of that would not show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::size_t at = 0;
  StreamSource source(
      [&](std::span<std::byte> buffer) {
        const std::size_t n = std::min(buffer.size(), bytes.size() - at);
        std::memcpy(buffer.data(), bytes.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
      },
      std::nullopt);
  std::string piece(100, '\0');
  // Shrinks piece to the bytes really read, or to nothing on failure, so the comparisons below
  // never see leftovers of an earlier read.
  auto read = [&](std::uint64_t offset, std::size_t size) {
    piece.resize(size);
    const ssize_t n = source.ReadAt(std::as_writable_bytes(std::span(piece)), offset);
    piece.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return n;
  };
  ASSERT_EQ(read(1000, 100), 100);
  EXPECT_EQ(piece, bytes.substr(1000, 100));
  ASSERT_EQ(read(0, 100), 100);  // kept
  EXPECT_EQ(piece, bytes.substr(0, 100));
  // Ends 1100 bytes beyond KeptBytes, which takes the stream past the part it can go back to. The
  // source is 100,000 bytes longer than KeptBytes, so the end is not reached yet.
  ASSERT_EQ(read(1100, StreamSource::KeptBytes), static_cast<ssize_t>(StreamSource::KeptBytes));
  EXPECT_EQ(piece, bytes.substr(1100, StreamSource::KeptBytes));
  // Cleared so that the ESPIPE checked below can only come from this read. Offset 0 was readable
  // earlier, so what changed is how far the stream has moved.
  errno = 0;
  EXPECT_EQ(read(0, 10), -1);
  EXPECT_EQ(errno, ESPIPE);
  // 100 bytes are asked for and 50 are left, so a short count marks the end. It also shows that
  // the refused read did not stop the source from going forward.
  EXPECT_EQ(read(bytes.size() - 50, 100), 50);  // skips forward to the end
  EXPECT_EQ(piece, bytes.substr(bytes.size() - 50));
}

}  // namespace
}  // namespace korvelin::dbf

/*
 * Runs the info command in process and checks its exit status, its report and its messages, each
 * captured apart. Each test builds small tables in a temporary directory or takes one from the
 * shared corpus, passes their paths through one helper, and searches the output for fragments
 * instead of comparing it whole, so other report lines may change freely. The expected statuses
 * are 0 when every table was read, 1 when some input failed while the others were still reported,
 * and 2 for arguments the command rejects.
 */
#include "app/info_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;

struct InfoRun {
  int code;
  std::string out;
  std::string messages;
};

// The arguments start after the command name. Files are reached through the system's real host
// calls, so paths must exist on disk.
InfoRun Info(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream messages;
  const int code = RunInfoCommand(args, out, messages, host::SystemHostIo());
  return {code, out.str(), messages.str()};
}

TEST(InfoCommand, JsonDescribesAVisualFoxProTableAndItsMemoFile) {
  const fs::path table = fs::path(KORVELIN_CORPUS_DIR) / "flavours/infused-dbf__calls.dbf";
  if (!fs::exists(table)) GTEST_SKIP() << "no corpus";
  const InfoRun r = Info({"--json", table.string()});
  EXPECT_EQ(r.code, 0) << r.messages;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one object a line";
  // The comma closing a number is part of the match: without it "record_length":283 would also
  // accept 2830. The header length fits six fields: 32 + 6 * 32 + 1 + 263 = 488, the last part
  // being Visual FoxPro's database link area.
  for (const char* member :
       {"\"version\":48,", "\"flavour\":\"Visual FoxPro\"", "\"records_in_header\":16,",
        "\"records_in_file\":16,", "\"header_length\":488,", "\"record_length\":283,",
        "\"language_driver\":3,", "\"code_page\":{\"name\":\"windows-1252\"",
        "\"source\":\"language driver\"", "\"kind\":\"fpt\"", "calls.FPT\",\"block_size\":64,",
        "{\"name\":\"CALL_ID\",\"type\":\"I\",\"type_words\":\"Integer\",\"width\":4,"
        "\"decimals\":0,\"offset\":1,\"nullable\":false,\"binary\":true,\"autoincrement\":"
        "false,",
        "\"pgsql_type\":\"integer\",\"long_name\":null}",
        "\"pgsql_type\":\"timestamp\",\"long_name\":null}"}) {
    EXPECT_NE(r.out.find(member), std::string::npos) << member << "\n" << r.out;
  }
}

TEST(InfoCommand, AMissingMemoFileIsReportedAndABadTableFailsAsForConvert) {
  testing::TempDir dir;
  testing::DbfBuilder memo(0x83);
  // The record points to memo block 1, but only the table is written, so the memo file is missing.
  memo.AddField("NOTE", 'M', 10).AddRecord({"1"});
  memo.WriteTo(dir / "m.dbf");
  testing::DbfBuilder bad;
  bad.AddField("X", 'Z', 1);
  bad.WriteTo(dir / "bad.dbf");
  // The readable table comes first; its report must still appear although the second one fails
  // with error 211 for type Z.
  const InfoRun r = Info({(dir / "m.dbf").string(), (dir / "bad.dbf").string()});
  // The table that cannot be read fails the run; its number stays in its message.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("memo file:              missing: no memo file (.DBT)"), std::string::npos)
      << r.out;
  // The first field starts at offset 1 because byte 0 of a record is the deletion flag.
  EXPECT_NE(r.out.find("width    10  decimals   0  offset     1  PostgreSQL text\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.messages.find("korvelin info: " + (dir / "bad.dbf").string() +
                            ": error 211 (Invalid database field type encountered)"),
            std::string::npos)
      << r.messages;
  // No table named at all gives 2, distinct from the 1 of a table that failed.
  EXPECT_EQ(Info({}).code, 2);
}

// The version byte in words: 43h and 63h have no memo bit (80h, or 08h for dBASE IV).
TEST(InfoCommand, DBaseIVSqlTablesAreNamedByTheirVersionByte) {
  testing::TempDir dir;
  // CBh is 43h with both 80h and 08h set (43h + 88h), hence "with memo".
  const std::pair<std::uint8_t, std::string> cases[] = {
      {0x43, "\"flavour\":\"dBASE IV SQL table\","},
      {0x63, "\"flavour\":\"dBASE IV SQL system file\","},
      {0xCB, "\"flavour\":\"dBASE IV SQL table with memo\","},
  };
  for (const auto& [version, flavour] : cases) {
    testing::DbfBuilder b(version);
    b.AddField("X", 'C', 1).AddRecord({"a"});
    b.WriteTo(dir / "t.dbf");
    const InfoRun r = Info({"--json", (dir / "t.dbf").string()});
    EXPECT_EQ(r.code, 0) << r.messages;
    EXPECT_NE(r.out.find(flavour), std::string::npos) << r.out;
  }
}

// The header's last update is a date only when its bytes make one: else null in JSON (its
// bytes beside it) and "not a date" in the text.
TEST(InfoCommand, AnImpossibleLastUpdateIsNoDate) {
  testing::TempDir dir;
  // The year byte counts from 1900: 124 gives 2024, a leap year, so 29 February stands, while 123
  // gives 2023 and the same day is refused. The other two cases have a day of 136 and a month of
  // 158.
  struct Case {
    std::uint8_t year, month, day;
    const char* json;
    const char* text;
  } cases[] = {
      {111, 5, 136, "\"last_update\":null,\"last_update_bytes\":[111,5,136]",
       "last update:            not a date (bytes 6Fh 05h 88h)"},
      {5, 158, 13, "\"last_update\":null,", "not a date"},
      {123, 2, 29, "\"last_update\":null,", "not a date"},
      {124, 2, 29, "\"last_update\":\"2024-02-29\",\"last_update_bytes\":[124,2,29]",
       "last update:            2024-02-29"},
  };
  // The same table is read twice because JSON and text word a bad date differently.
  for (const Case& c : cases) {
    testing::DbfBuilder b;
    b.AddField("X", 'C', 1).AddRecord({"a"}).Updated(c.year, c.month, c.day);
    b.WriteTo(dir / "t.dbf");
    const InfoRun json = Info({"--json", (dir / "t.dbf").string()});
    EXPECT_EQ(json.code, 0) << json.messages;
    EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
    const InfoRun text = Info({(dir / "t.dbf").string()});
    EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
  }
}

// A directory gives one report per table, its archives' tables among them (memo files found
// inside); a directory holding none, or a damaged archive, fails the run (1), the others shown.
TEST(InfoCommand, DirectoriesAndArchivesGiveOneReportPerTable) {
  testing::TempDir dir;
  testing::DbfBuilder memo(0x83);
  memo.AddField("NOTE", 'M', 10).AddRecord({"1"});
  dir.MakeFile("d/Notes.DBF", memo.Bytes());
  // The name differs from Notes.DBF in case, so the memo is found only if the lookup ignores case.
  dir.MakeFile("d/NOTES.dbt", std::string(512, '\0'));
  testing::DbfBuilder plain;
  plain.AddField("NAME", 'C', 8).AddRecord({"a"});
  dir.MakeFile("d/sub/plain.dbf", plain.Bytes());
  // The memo goes into the archive ahead of its table, so finding it cannot depend on their order.
  // The empty directory is made beside d, not in it, which keeps it out of the -r run.
  const std::string make = "cd '" + (dir / "d").string() +
                           "' && tar -czf t.tar.gz NOTES.dbt Notes.DBF && mkdir ../empty && "
                           "echo damaged > bad.zip";
  ASSERT_EQ(std::system(make.c_str()), 0);
  InfoRun r = Info({"--json", "-r", (dir / "d").string()});
  EXPECT_EQ(r.code, 1) << r.messages;  // bad.zip
  // Three lines: the loose Notes.DBF, sub/plain.dbf and the archived Notes.DBF. The damaged
  // bad.zip adds only a message.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
  for (const std::string name : {"d/Notes.DBF\"", "d/sub/plain.dbf\"", "d/t.tar.gz:Notes.DBF\""}) {
    EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("t.tar.gz:NOTES.dbt\",\"block_size\":512,\"missing\":false"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.messages.find("bad.zip: error 100"), std::string::npos) << r.messages;
  r = Info({(dir / "d/t.tar.gz").string(), (dir / "empty").string()});
  EXPECT_EQ(r.code, 1);
  // Searching backwards from position 0 can match only at the start, so the text report must open
  // with the archive path, a colon and the member name.
  EXPECT_EQ(r.out.rfind((dir / "d/t.tar.gz:Notes.DBF\n").string(), 0), 0u) << r.out;
  EXPECT_NE(r.messages.find("empty: error 2 (File not found)"), std::string::npos) << r.messages;
  // Naming a memo file together with a directory is refused as a usage error (2), not reported as
  // a failed table (1).
  EXPECT_EQ(Info({"--memo-file", "x.dbt", (dir / "d").string()}).code, 2);
}

}  // namespace
}  // namespace korvelin::app

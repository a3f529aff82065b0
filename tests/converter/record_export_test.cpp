/*
 * Exports tables to text through RecordExport and compares the bytes written, either with literal
 * lines or with a second rendering that Expected makes straight from the table's bytes. The
 * fixture's Export opens a table, writes it to a text file, keeps the status, the number of
 * records written and the engine's error number in members, and returns the file's contents.
 * Tables come from DbfBuilder or from a corpus directory, and messages are read back from the
 * headless machine's screen. One test calls WriteField directly, and another makes host writes
 * fail.
 */
#include "converter/record_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "support/dbf_builder.h"
#include "support/fault_host_io.h"
#include "support/headless_machine.h"
#include "support/temp_dir.h"

namespace korvelin::converter {
namespace {

using testing::DbfBuilder;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text a table should give, worked out from its bytes alone, for well-formed tables.
std::string Expected(const std::string& bytes) {
  auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const bool dbase2 = u8(0) == 0x02;
  // Numbers are stored low byte first: bytes 2Ch 01h give 2Ch | 01h << 8 = 300. The top byte is
  // widened before its shift by 24, since 80h or more would reach the sign bit of an int.
  const std::size_t count =
      dbase2 ? u8(1) | u8(2) << 8 : u8(4) | u8(5) << 8 | u8(6) << 16 | std::size_t{u8(7)} << 24;
  // The older header has a fixed size: 8 bytes, 32 descriptors of 16 and a terminator make 521.
  const std::size_t start = dbase2 ? 521 : (u8(8) | u8(9) << 8);
  const std::size_t length = dbase2 ? (u8(6) | u8(7) << 8) : (u8(10) | u8(11) << 8);
  struct Column {
    std::size_t name, width;
    char type;
  };
  std::vector<Column> columns;
  // Descriptors run up to a 0Dh byte and nothing else ends the loop, which is why the table must
  // be well formed.
  for (std::size_t d = dbase2 ? 8 : 32; bytes[d] != '\x0D'; d += dbase2 ? 16 : 32) {
    // A name that fills all 10 bytes has no NUL to find, so its length is then taken as 10.
    const std::size_t name = std::string(bytes.data() + d, 10).find('\0');
    columns.push_back(
        {name == std::string::npos ? 10 : name, u8(d + (dbase2 ? 12 : 16)), bytes[d + 11]});
  }
  std::string text;
  for (std::size_t r = 0; r < count; ++r) {
    const std::string rec = bytes.substr(start + r * length, length);
    text += rec[0];
    std::size_t at = 1;
    for (const Column& c : columns) {
      const std::string value = rec.substr(at, c.width);
      if (c.type == 'D') {
        text += value.substr(4, 2) + "/" + value.substr(6, 2) + "/" + value.substr(0, 4);
      } else if (c.type != 'M') {
        text += value;
      }
      // Padding is reckoned from the stored width, not from the text written: a date of width 8
      // named BIRTHDATE gets 9 - 8 + 1 = 2 blanks though it prints 10 characters. A memo writes no
      // text but still gets its padding.
      text += std::string(c.width > c.name ? 1 : c.name - c.width + 1, ' ');
      at += c.width;
    }
    text += "\r\n";
  }
  return text;
}

struct ExportFixture : ::testing::Test {
  ExportFixture() {
    errors.HaltOnError = false;
    dos.Paths = platform::PathMode::Host;
    dos.FileMode = 0;
  }

  // Opens the table at `path` and exports it into out.prn; returns what was written.
  std::string Export(const std::string& path, bool interactive = false,
                     const std::string& output = "") {
    table::DbfTable table;
    table.fileName = path;
    tables.OpenDbf(table);
    EXPECT_EQ(errors.ErrorNumber, 0) << errors.ErrorContext;
    const std::string out = output.empty() ? (dir / "out.prn").string() : output;
    platform::TextFile file;
    dos.Assign(file, out);
    dos.Rewrite(file);
    EXPECT_EQ(machine.runtime.TakeIoResult(), 0);
    RecordExport exporter(dos, machine.runtime, errors, tables,
                          interactive ? &machine.console : nullptr);
    exporter.ExportRecords(table, file);
    // Copied into the fixture because the exporter ends with this function. The error number is
    // taken before the closes below, so they cannot alter it.
    status = exporter.StatusCode;
    written = exporter.RecordsWritten;
    readError = errors.ErrorNumber;
    dos.Close(file);
    closeResult = machine.runtime.TakeIoResult();
    tables.CloseDbf(table);
    return output.empty() ? ReadFile(out) : std::string();
  }
  std::string Export(const DbfBuilder& b, bool interactive = false) {
    const auto path = dir / "t.dbf";
    b.WriteTo(path);
    return Export(path.string(), interactive);
  }

  // Members are built in this order, and some need those above them: dos takes machine and io, and
  // tables takes dos and errors.
  testing::TempDir dir;
  testing::HeadlessMachine machine;
  testing::FaultHostIo io;
  platform::Dos dos{machine.runtime, platform::DriveTable{}, io};
  errors::Errors errors{machine.runtime, machine.console};
  table::TableEngine tables{dos, machine.runtime, errors};
  std::uint16_t status = 0;
  std::uint32_t written = 0;
  std::uint16_t closeResult = 0;
  int readError = 0;
};

TEST_F(ExportFixture, WritesTheWorkedExampleAndShowsTheMemoNotice) {
  DbfBuilder b;
  b.AddField("NAME", 'C', 10).AddField("AGE", 'N', 3).AddField("BIRTH", 'D', 8);
  b.AddField("PAID", 'L', 1).AddField("NOTES", 'M', 10);
  b.AddRecord({"SMITH", "42", "19650304", "T", "         1"});
  // 1 for the flag, 10 + 1 for NAME, 3 + 1 for AGE, 10 + 1 for BIRTH, 1 + 4 for PAID and one blank
  // for the memo make 33.
  const std::string line = " SMITH       42 03/04/1965 T     \r\n";
  ASSERT_EQ(line.size(), 33u + 2u);
  EXPECT_EQ(Export(b, true), line);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(machine.probe.Bytes(2, 1, 14), "Working . . . ");
  EXPECT_EQ(machine.probe.Bytes(3, 1, 11), "Memo field ");
}

TEST_F(ExportFixture, PadsFromStoredWidthAndName) {
  DbfBuilder b;
  b.AddField("BIRTHDATE", 'D', 8).AddField("X", 'C', 1).AddField("QTY", 'N', 5);
  // The second record is marked deleted, so its line starts with an asterisk; its blank date still
  // gets both slashes.
  b.AddRecord({"20011130", "A", ""}).AddRecord({"", "B", "7"}, true);
  EXPECT_EQ(Export(b),
            " 11/30/2001  A       \r\n"
            "*  /  /      B     7 \r\n");
}

TEST_F(ExportFixture, MemoOnlyTableWritesFlagsAndShowsNoticePerRecord) {
  DbfBuilder b;
  b.AddField("NOTES", 'M', 10).AddRecord({"1"}).AddRecord({"2"});
  EXPECT_EQ(Export(b, true), "  \r\n  \r\n");
  // Each notice is 10 characters and the second follows the first directly, so 21 characters take
  // in both and the blank after them.
  EXPECT_EQ(machine.probe.Bytes(3, 1, 21), "Memo fieldMemo field ");
  EXPECT_EQ(Export(b, false), "  \r\n  \r\n") << "the batch path shows no notice";
}

TEST_F(ExportFixture, ShortDateFieldCountsBlanksForMissingBytes) {
  DbfBuilder b;
  b.AddField("D", 'D', 6).AddField("C", 'C', 2);
  // The day would be characters 6 and 7, beyond the field's 6 bytes. It prints as blanks and does
  // not take ZZ from the next field.
  b.AddRecord({"196503", "ZZ"});
  EXPECT_EQ(Export(b), " 03/  /1965 ZZ \r\n");
}

TEST_F(ExportFixture, WriteFieldWritesOneFieldAndItsPaddingOrTheFailure) {
  const std::string record = "SMITH19650304";
  const auto* data = reinterpret_cast<const std::uint8_t*>(record.data());
  const table::DbfField name{"NAME", 'C', 5, 0, 1}, born{"BIRTHDATE", 'D', 8, 0, 6},
      notes{"NOTES", 'M', 10, 0, 14};
  const auto out = dir / "one.prn";
  platform::TextFile file;
  dos.Assign(file, out.string());
  dos.Rewrite(file);
  ASSERT_EQ(machine.runtime.TakeIoResult(), 0);
  RecordExport exporter(dos, machine.runtime, errors, tables, &machine.console);
  exporter.WriteField(data, name, file);
  // WriteField takes a pointer to the field's own first byte, so the date is passed from 5 bytes
  // in.
  exporter.WriteField(data + 5, born, file);
  exporter.WriteField(data, notes, file);
  EXPECT_EQ(exporter.StatusCode, 0);
  dos.Close(file);
  ASSERT_EQ(machine.runtime.TakeIoResult(), 0);
  EXPECT_EQ(ReadFile(out), "SMITH 03/04/1965   ");
  EXPECT_EQ(machine.probe.Bytes(1, 1, 11), "Memo field ");
  exporter.WriteField(data, name, file);
  EXPECT_EQ(exporter.StatusCode, 105) << "a closed file is not open for output";
  EXPECT_EQ(ReadFile(out), "SMITH 03/04/1965   ");
}

TEST_F(ExportFixture, TableCutShortStopsWithTheRecordsBeforeItWritten) {
  DbfBuilder b;
  b.AddField("A", 'C', 4).AddRecord({"ONE"}).AddRecord({"TWO"}).AddRecord({"SIX"});
  // A record takes 5 bytes with its flag, so cutting 2 leaves 3 bytes of the last one, and no part
  // of it is written.
  b.EndOfFileByte(false).CutBy(2);
  EXPECT_EQ(Export(b), " ONE  \r\n TWO  \r\n");
  EXPECT_EQ(readError, 213);
  EXPECT_EQ(written, 2u);
}

TEST_F(ExportFixture, FullDiskIsDiskWriteError) {
  DbfBuilder b;
  b.AddField("A", 'C', 200);
  // More text than the file's buffer holds, so the failure shows during the export.
  for (int i = 0; i < 8000; ++i) b.AddRecord({"X"});
  const auto path = dir / "t.dbf";
  b.WriteTo(path);
  // Reaches the export because dos makes its host calls through io. Each line is 1 + 200 + 1 + 2 =
  // 204 bytes, 1,632,000 for the whole table.
  io.FailEvery("write", ENOSPC);
  Export(path.string());
  EXPECT_EQ(status, 101);
  EXPECT_LT(written, 8000u);
}

// Real tables: every table the engine accepts gives the text worked out from its bytes;
// the others are refused with the numbers their faults call for.
TEST_F(ExportFixture, CorpusTablesConvertByteForByteOrAreRefused) {
  const std::map<std::string, int> refused = {
      {"epic4-script-lice__clones.dbf", 210},  // version 5Bh
      {"golang-github-gabriel-vasile-mimetype-dev__bad.dbf", 210},
      {"lazarus-src-2.2__SalesCustomer.dbf", 210},      // version 04h
      {"libterralib-doc__Mapa_Distritos_SP.dbf", 211},  // F fields
      {"python3-libpysal__arcgis_ohio.dbf", 211},
      {"r-cran-spdata__nyadjwts.dbf", 210},  // 200 fields, header of 9057 bytes
  };
  if (!std::filesystem::is_directory(KORVELIN_CORPUS_DIR)) {
    GTEST_SKIP() << "the shared table corpus is not beside this checkout: " << KORVELIN_CORPUS_DIR;
  }
  int converted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KORVELIN_CORPUS_DIR)) {
    if (entry.path().extension() != ".dbf") continue;
    const std::string name = entry.path().filename().string();
    // DOS names are at most 79 characters: reach the table through a short link.
    const std::string path = dir.MakeSymlink(entry.path(), name).string();
    // One error state serves the whole loop, and a refused table leaves its number there.
    errors.ErrorNumber = 0;
    table::DbfTable table;
    table.fileName = path;
    tables.OpenDbf(table);
    if (auto it = refused.find(name); it != refused.end()) {
      EXPECT_EQ(errors.ErrorNumber, it->second) << name;
      continue;
    }
    ASSERT_EQ(errors.ErrorNumber, 0) << name << ": " << errors.ErrorContext;
    tables.CloseDbf(table);
    EXPECT_EQ(Export(path), Expected(ReadFile(entry.path()))) << name;
    EXPECT_EQ(readError, 0) << name;
    ++converted;
  }
  // An exact count: an accepted table that goes missing from the corpus, or is added to it, fails
  // here until this number is changed.
  EXPECT_EQ(converted, 14);
}

}  // namespace
}  // namespace korvelin::converter

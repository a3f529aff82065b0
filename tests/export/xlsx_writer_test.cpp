// The workbook writer's rules, each in one function, and its sheets: names, number formats,
// the digits a number cell keeps, and records going on to further sheets, read back by openpyxl.
#include "export/xlsx/xlsx_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "export/output_file.h"
#include "support/temp_dir.h"

namespace korvelin::exporter {
namespace {

// The limit of 31 counts characters, not bytes, and the part suffix comes out of it: " (12)" takes
// five, so 26 letters of the table's name remain. The case with 30 letters and a two-byte letter
// comes to 32 bytes and is still whole. Part 1 carries no suffix, and an empty table name falls
// back to Sheet before the suffix is added. HISTORY is a name Excel keeps for itself, hence the
// underscore.
TEST(XlsxRules, SheetNamesHoldWhatASheetNameMay) {
  const struct {
    std::string table;
    std::uint32_t part;
    std::string name;
  } cases[] = {
      {"orders", 1, "orders"},
      {"orders", 2, "orders (2)"},
      {"a[1]:b*c?d/e\\f", 1, "a_1__b_c_d_e_f"},
      {"'quoted'", 1, "_quoted_"},
      {"", 1, "Sheet"},
      {"", 3, "Sheet (3)"},
      {"HISTORY", 1, "HISTORY_"},
      {"tab\there\x7f", 1, "tab_here_"},
      {"caf\xc3\xa9 \xff", 1, "caf\xc3\xa9 _"},  // a byte that is not UTF-8
      {std::string(40, 'x'), 1, std::string(31, 'x')},
      {std::string(40, 'x'), 12, std::string(26, 'x') + " (12)"},
      // Cut between characters, never inside one: 30 letters, then a two-byte one.
      {std::string(30, 'x') + "\xc3\xa9\xc3\xa9", 1, std::string(30, 'x') + "\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(SheetName(c.table, c.part), c.name) << c.table;
}

// The format has as many zeros after the point as the field has decimals, so a width of 10 with 2
// decimals gives "0.00". Type B depends on more than its letter: with width 8 and 3 decimals it is
// "0.000", but with 0 decimals the format is empty, since a double's fraction would be hidden by
// "0".
TEST(XlsxRules, NumberFormatsShowTheFieldsDecimals) {
  const auto field = [](char type, std::uint32_t width, std::uint8_t decimals) {
    dbf::FieldInfo f;
    f.type = type;
    f.width = width;
    f.decimals = decimals;
    return f;
  };
  const std::pair<dbf::FieldInfo, std::string> cases[] = {
      {field('N', 10, 0), "0"},
      {field('N', 10, 2), "0.00"},
      {field('F', 20, 5), "0.00000"},
      {field('I', 4, 0), "0"},
      {field('+', 4, 0), "0"},
      {field('Y', 8, 4), "0.0000"},
      {field('B', 8, 3), "0.000"},
      {field('B', 8, 0), ""},  // a double: General
      {field('B', 10, 0), ""},
      {field('O', 8, 0), ""},  // a binary memo; a double
      {field('D', 8, 0), "yyyy-mm-dd"},
      {field('T', 8, 0), "yyyy-mm-dd hh:mm:ss"},
      {field('@', 8, 0), "yyyy-mm-dd hh:mm:ss"},
      {field('C', 10, 0), ""},
      {field('L', 1, 0), ""},
  };
  for (const auto& [f, format] : cases) {
    // The decimals are a std::uint8_t, which a stream would print as a character; int{} makes the
    // failure message show a number.
    EXPECT_EQ(NumberFormat(f), format) << f.type << f.width << "," << int{f.decimals};
  }
}

// Zeros that merely place the point are not counted: "1200.500000000000" has 16 digits but counts
// as 1200.5. Integer zeros do count, so a 1 with twenty zeros is TooPrecise although a double
// could hold it. Values beyond a double's range, upwards or downwards, share that result, while
// text that is no plain decimal, "inf" and "nan" included, is NotNumber.
TEST(XlsxRules, ANumberCellKeepsFifteenSignificantDigitsWithinADoublesRange) {
  const struct {
    std::string text;
    NumberFit fit;
    double value;
  } cases[] = {
      {"12.50", NumberFit::Number, 12.5},
      {"-0.05", NumberFit::Number, -0.05},
      {"+3", NumberFit::Number, 3},
      {".5", NumberFit::Number, 0.5},
      {"1.2e+010", NumberFit::Number, 1.2e10},
      {"123456789012345", NumberFit::Number, 123456789012345.0},
      {"0.000123456789012345", NumberFit::Number, 0.000123456789012345},  // zeros in front
      {"1200.500000000000", NumberFit::Number, 1200.5},                   // and behind
      {"100000000000000000000", NumberFit::TooPrecise, 0},  // zeros of the integer count
      {"1234567890123456", NumberFit::TooPrecise, 0},
      {"123456789012345.67", NumberFit::TooPrecise, 0},
      {"1e999", NumberFit::TooPrecise, 0},
      {"1e-999", NumberFit::TooPrecise, 0},
      {"*****", NumberFit::NotNumber, 0},
      {"inf", NumberFit::NotNumber, 0},
      {"nan", NumberFit::NotNumber, 0},
      {"+-1", NumberFit::NotNumber, 0},
      {"-", NumberFit::NotNumber, 0},
      {"--1", NumberFit::NotNumber, 0},
      {"12a", NumberFit::NotNumber, 0},
      {"1 2", NumberFit::NotNumber, 0},
  };
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_EQ(FitNumber(c.text, value), c.fit) << c.text;
    // For the refused texts the table's value is a mere filler, so what FitNumber leaves in
    // `value` is compared for accepted ones alone. The comparison is exact: the result must be the
    // same double as the literal.
    if (c.fit == NumberFit::Number) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The header is repeated on every sheet; each sheet's filter covers its own rows; the
// warnings name the sheets.
TEST(XlsxWriter, RecordsBeyondASheetGoOnToTheNextUnderTheSameHeader) {
  ASSERT_NE(std::string(KORVELIN_OPENPYXL_PYTHON), "") << "python3-openpyxl is not installed";
  testing::TempDir dir;
  WriterOptions options;
  options.deletedColumn = true;
  std::vector<dbf::FieldInfo> fields(1);
  fields[0].name = "ID";
  fields[0].type = 'I';
  fields[0].width = 4;
  {
    // The last argument limits a sheet to 3 records, so 7 records fall into sheets of 3, 3 and 1
    // without writing a million rows. The colon in the table's name is there to show that the
    // cleaned name, "People_ all", reaches both the sheets and the warning.
    XlsxWriter writer(host::SystemHostIo(), (dir / "t.xlsx").string(), "People: all", options, 3);
    writer.Begin(fields);
    for (int i = 1; i <= 7; ++i) {
      dbf::FieldValue value;
      value.kind = dbf::ValueKind::Integer;
      value.integer = i;
      writer.Write(i == 5, std::span(&value, 1));
    }
    writer.Finish();
    const std::vector<Warning> warnings = writer.Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, "sheets");
    EXPECT_EQ(warnings[0].count, 7u);
    // The text quotes the format's own limit, 1048576 rows less the header, even though this
    // writer was told to stop at 3.
    EXPECT_EQ(warnings[0].text,
              "the 7 records fill 3 sheets, People_ all to People_ all (3): a sheet holds "
              "1048575 records below its header row");
  }
  // The stream is a temporary, destroyed at the end of the statement, so the script is flushed and
  // closed before python runs it.
  std::ofstream(dir / "read.py") << R"PY(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
for sheet in book:
    rows = [[c.value for c in row] for row in sheet.iter_rows()]
    print(sheet.title, sheet.freeze_panes, sheet.auto_filter.ref, rows, sheet["A1"].font.b)
)PY";
  const std::string command = std::string(KORVELIN_OPENPYXL_PYTHON) + " " +
                              (dir / "read.py").string() + " " + (dir / "t.xlsx").string() + " > " +
                              (dir / "out.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  // A1:B4 is the header with three records and A1:B2 the header with the last one, so a filter
  // range must shrink with its sheet. Record 5 was written as deleted and shows True in the middle
  // of the second sheet. The closing True is the header's bold font.
  EXPECT_EQ(dir.ReadFile("out.txt"),
            "People_ all A2 A1:B4 [['_deleted', 'ID'], [False, 1], [False, 2], [False, 3]] True\n"
            "People_ all (2) A2 A1:B4 [['_deleted', 'ID'], [False, 4], [True, 5], [False, 6]] "
            "True\n"
            "People_ all (3) A2 A1:B2 [['_deleted', 'ID'], [False, 7]] True\n");
}

// A writer given up (never finished) leaves nothing, and an output that is not a regular file
// is refused before anything is written.
TEST(XlsxWriter, NothingIsLeftOfAWorkbookNeverFinished) {
  testing::TempDir dir;
  WriterOptions options;
  dir.MakeFile("t.xlsx", "earlier");
  {
    // The block destroys the writer without Finish, and the checks after it see what the
    // destructor leaves behind.
    XlsxWriter writer(host::SystemHostIo(), (dir / "t.xlsx").string(), "t", options);
    writer.Begin({});
    writer.Write(false, {});
  }
  EXPECT_EQ(dir.ReadFile("t.xlsx"), "earlier");
  // A single entry means that no temporary file stays beside the earlier workbook.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  EXPECT_THROW(XlsxWriter(host::SystemHostIo(), "/dev/null", "t", options), OutputError);
}

}  // namespace
}  // namespace korvelin::exporter

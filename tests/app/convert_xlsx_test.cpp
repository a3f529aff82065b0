// Workbooks end to end through the batch command, read back by an independent reader
// (openpyxl): every cell's type, value and number format compared with what the table reader
// decodes of the record, on every readable table of both corpora, a table of more records than
// a sheet holds and memo text longer than a cell holds.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_command.h"
#include "app/format_output.h"
#include "codepage/code_page.h"
#include "dbf/table_encoding.h"
#include "dbf/table_reader.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
constexpr bool Sanitized = __has_feature(address_sanitizer);
#else
constexpr bool Sanitized = false;
#endif

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// UTF-16 units of the UTF-8 character starting with `lead`.
std::size_t Units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

// Text as a cell gives it back: cut at 32,767 units (NUL, U+FFFE and U+FFFF, written
// _x0000_, _xFFFE_, _xFFFF_, counting seven), control characters but tab and LF escaped as
// _xHHHH_. Empty: no cell.
std::string CellText(std::string_view text) {
  std::string out;
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if ((c & 0xC0) == 0x80) {
      out += text[at];
      continue;
    }
    const bool nonCharacter = text.substr(at, 2) == "\xEF\xBF" && at + 2 < text.size() &&
                              static_cast<unsigned char>(text[at + 2]) >= 0xBE;
    const std::size_t width = c == 0 || nonCharacter ? 7 : Units(c);
    if (units + width > 32767) break;
    units += width;
    if (c < 0x20 && c != '\t' && c != '\n') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "_x%04X_", c);
      out += escaped;
    } else if (nonCharacter) {
      out += text[at + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
      at += 2;
    } else {
      out += text[at];
    }
  }
  return out;
}

// From the first digit not 0 to the last, zeros ending a fraction left out.
int SignificantDigits(std::string_view text) {
  std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  if (mantissa.find('.') != std::string_view::npos) {
    mantissa = mantissa.substr(0, mantissa.find_last_not_of('0') + 1);
  }
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  int digits = 0;
  for (std::size_t i = first; i < mantissa.size(); ++i) {
    digits += mantissa[i] >= '0' && mantissa[i] <= '9';
  }
  return digits;
}

std::string Decimals(int count) {
  return count == 0 ? "0" : "0." + std::string(static_cast<std::size_t>(count), '0');
}

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string Iso(const dbf::CivilDate& d, std::uint32_t ms, char between) {
  char year[8];
  std::snprintf(year, sizeof year, "%04d", d.year);
  std::string text = std::string(year) + "-" + Two(d.month) + "-" + Two(d.day);
  const std::uint32_t s = ms / 1000;
  text += between + Two(static_cast<int>(s / 3600)) + ":" + Two(static_cast<int>(s / 60 % 60)) +
          ":" + Two(static_cast<int>(s % 60));
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03u", ms % 1000);
  return text + fraction;
}

// The cell expected of one value, as the check script reads it: null for no cell, else
// [kind, value, number format] with kind s (text), n (a decimal, read as a double), f (a
// double, as the library's 16 digits give it back), d (a date-time) or b.
class Expectation {
 public:
  explicit Expectation(codepage::CodePage page) : page_(page) {}

  std::string Cell(const dbf::FieldInfo& field, const dbf::FieldValue& v) {
    using dbf::ValueKind;
    switch (v.kind) {
      case ValueKind::Text: {
        if (v.binary) return "null";
        std::string_view bytes = v.bytes;
        while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
        return Text(Decode(bytes));
      }
      case ValueKind::Memo:
        return v.binary ? "null" : Text(Decode(v.bytes));
      case ValueKind::Number: {
        std::string_view s = v.bytes;
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
        while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
        return s.empty() ? "null" : Number(Decode(s), Decimals(field.decimals));
      }
      case ValueKind::Integer:
        return "[\"n\"," + Json(std::to_string(v.integer)) + ",\"0\"]";
      case ValueKind::Currency: {
        const std::int64_t whole = v.integer / 10000;
        const std::int64_t part = std::llabs(v.integer % 10000);
        char text[48];
        std::snprintf(text, sizeof text, "%s%lld.%04lld", v.integer < 0 && whole == 0 ? "-" : "",
                      static_cast<long long>(whole), static_cast<long long>(part));
        return Number(text, "0.0000");
      }
      case ValueKind::Double: {
        if (!std::isfinite(v.real)) return "null";
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v.real);
        const std::string format = field.decimals == 0 ? "General" : Decimals(field.decimals);
        return "[\"f\"," + Json(text) + "," + Json(format) + "]";
      }
      case ValueKind::Date:
      case ValueKind::DateTime: {
        if (v.invalid) return "null";
        const bool dateOnly = v.kind == ValueKind::Date;
        if (v.date.year < 1900 || v.date.year > 9999) {
          // As the other formats write it: .mmm only when not 0.
          std::string iso = Iso(v.date, v.millisecond, 'T');
          iso.resize(dateOnly ? 10 : v.millisecond % 1000 == 0 ? 19 : 23);
          return Text(iso);
        }
        return "[\"d\"," + Json(Iso(v.date, v.millisecond, 'T')) + "," +
               (dateOnly ? "\"yyyy-mm-dd\"" : "\"yyyy-mm-dd hh:mm:ss\"") + "]";
      }
      case ValueKind::Logical:
        if (v.logical == dbf::Logical::Unknown) return "null";
        return std::string("[\"b\",") + (v.logical == dbf::Logical::True ? "true" : "false") +
               ",\"General\"]";
      default:
        return "null";
    }
  }

  std::string Text(std::string_view text) {
    if (text.empty()) return "null";
    return "[\"s\"," + Json(CellText(text)) + ",\"General\"]";
  }

 private:
  std::string Decode(std::string_view bytes) {
    std::string out;
    codepage::DecodeAppend(page_, bytes, out);
    return out;
  }

  std::string Number(const std::string& text, const std::string& format) {
    const std::string_view digits = text.starts_with('+') ? std::string_view(text).substr(1) : text;
    double value = 0;
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool number = !digits.empty() && digits[0] != '+' && read.ec == std::errc{} &&
                        read.ptr == digits.data() + digits.size() && std::isfinite(value) &&
                        digits.find_first_of("iInN") == std::string_view::npos;
    if (!number || SignificantDigits(digits) > 15) return Text(text);
    return "[\"n\"," + Json(digits) + "," + Json(format) + "]";
  }

  codepage::CodePage page_;
};

// Writes what the check script compares the workbook of `table` (in `out`) with: a line naming
// the workbook, its sheets and header, then one line of cells per record, the deletion flag's
// first when `keep` (--deleted keep; else the live records only, without it).
void WriteExpected(const std::string& table, const fs::path& workbook, std::ofstream& out,
                   bool keep = true) {
  constexpr std::uint64_t sheetRecords = 1'048'575;
  dbf::TableReader reader(host::SystemHostIo());
  dbf::ReaderOptions options;
  options.rules.allTypes = true;
  options.memos = true;
  options.blankBadMemos = true;
  ASSERT_FALSE(reader.Open(table, options)) << table;
  const dbf::TableHeader& h = reader.Header();
  std::vector<dbf::FieldInfo> fields;
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < h.fields.size(); ++i) {
    if (h.fields[i].system) continue;
    fields.push_back(h.fields[i]);
    shown.push_back(i);
  }
  MakeNamesUnique(fields);
  const codepage::CodePage page =
      dbf::ChooseTableEncoding(host::SystemHostIo(), table, reader, std::nullopt).choice.page;
  Expectation expect(page);
  std::string header = keep ? expect.Text(DeletedColumnName(fields)) : "";
  for (const dbf::FieldInfo& f : fields) {
    std::string name;
    codepage::DecodeAppend(page, f.name, name);
    header += (header.empty() ? "" : ",") + expect.Text(name);
  }
  std::string rows;
  std::uint64_t records = 0;
  std::vector<dbf::FieldValue> values;
  for (auto record = reader.Next(); !record.empty(); record = reader.Next()) {
    const bool deleted = record[0] == '*';
    if (deleted && !keep) continue;
    ++records;
    ASSERT_TRUE(reader.Decode(values)) << table;
    std::string row =
        keep ? std::string("[\"b\",") + (deleted ? "true" : "false") + ",\"General\"]" : "";
    for (std::size_t k = 0; k < shown.size(); ++k) {
      row += (row.empty() ? "" : ",") + expect.Cell(fields[k], values[shown[k]]);
    }
    rows += "[" + row + "]\n";
  }
  ASSERT_FALSE(reader.Error()) << table;
  const std::uint64_t sheets = records == 0 ? 1 : (records + sheetRecords - 1) / sheetRecords;
  out << "{\"workbook\":" << Json(workbook.string()) << ",\"sheets\":" << sheets
      << ",\"sheetRecords\":" << sheetRecords << ",\"records\":" << records << ",\"header\":["
      << header << "]}\n"
      << rows;
}

constexpr std::string_view CheckScript = R"PY(
import datetime, json, sys
import openpyxl
from openpyxl.utils import get_column_letter

def same(cell, want, where):
    if want is None:
        assert cell.value is None, (where, cell.value)
        return
    kind, value, fmt = want
    assert cell.number_format == fmt, (where, cell.number_format, fmt)
    if kind == "s":
        assert cell.data_type == "s" and cell.value == value, (where, cell.data_type, cell.value, value)
    elif kind == "b":
        assert cell.data_type == "b" and cell.value is value, (where, cell.value, value)
    elif kind == "n":
        assert cell.data_type == "n" and float(cell.value) == float(value), (where, cell.value, value)
    elif kind == "f":  # the library writes 16 significant digits
        assert cell.data_type == "n" and float(cell.value) == float("%.16G" % float(value)), \
            (where, cell.value, value)
    elif kind == "d":
        assert cell.data_type == "d" and cell.value == datetime.datetime.fromisoformat(value), \
            (where, cell.value, value)

def check(table, rows):
    book = openpyxl.load_workbook(table["workbook"], read_only=True)
    sheets = book.worksheets
    assert len(sheets) == table["sheets"], (table["workbook"], book.sheetnames)
    per, header = table["sheetRecords"], table["header"]
    for n, sheet in enumerate(sheets):
        where = "%s sheet %s" % (table["workbook"], sheet.title)
        want = rows[n * per:(n + 1) * per]
        seen = 0
        for r, cells in enumerate(sheet.iter_rows(max_col=max(len(header), 1))):
            line = header if r == 0 else want[r - 1] if r - 1 < len(want) else None
            assert line is not None, (where, "more rows than records", r + 1)
            for k, expected in enumerate(line):
                same(cells[k], expected, "%s row %d column %d" % (where, r + 1, k + 1))
                if r == 0:
                    assert cells[k].font.b, (where, "header not bold")
            seen = r
        for line in want[seen:]:  # records of empty cells only have no row
            assert all(c is None for c in line), (where, "rows missing", seen, len(want))
        if n == 0 and table["records"] < 2000:
            full = openpyxl.load_workbook(table["workbook"])[sheet.title]
            assert full.freeze_panes == "A2", (where, full.freeze_panes)
            assert full.auto_filter.ref == "A1:%s%d" % (get_column_letter(len(header)),
                                                       len(want) + 1), (where, full.auto_filter.ref)
    return sum(len(r) for r in rows)

checked = 0
lines = open(sys.argv[1], encoding="utf-8")
table = None
rows = []
for line in lines:
    item = json.loads(line)
    if isinstance(item, dict):
        if table:
            checked += check(table, rows)
        table, rows = item, []
    else:
        rows.append(item)
if table:
    checked += check(table, rows)
print("%d cells checked" % checked)
)PY";

// Runs the check script over `expected`: true when every cell is as expected.
bool ReadBack(const testing::TempDir& dir, const fs::path& expected) {
  std::ofstream(dir / "check.py") << CheckScript;
  const std::string command = std::string(KORVELIN_OPENPYXL_PYTHON) + " " +
                              (dir / "check.py").string() + " " + expected.string();
  return std::system(command.c_str()) == 0;
}

int Convert(const std::vector<std::string>& args, std::ostringstream& messages) {
  return RunConvertCommand(args, messages, false);
}

// Every table of the corpus folder and its flavours that the batch command reads in full.
std::vector<std::string> ReadableTables() {
  std::vector<std::string> tables;
  const fs::path root(KORVELIN_CORPUS_DIR);
  for (const fs::path& folder : {root, root / "flavours"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string extension = entry.path().extension().string();
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (extension != ".dbf") continue;
      dbf::TableReader reader(host::SystemHostIo());
      dbf::ReaderOptions options;
      options.rules.allTypes = true;
      if (reader.Open(entry.path().string(), options)) continue;
      if (reader.RecordsPresent() < reader.Header().recordCount) continue;
      tables.push_back(entry.path().string());
    }
  }
  std::sort(tables.begin(), tables.end());
  return tables;
}

TEST(ConvertXlsx, EveryReadableTableReadsBackCellByCell) {
  ASSERT_NE(std::string(KORVELIN_OPENPYXL_PYTHON), "") << "python3-openpyxl is not installed";
  testing::TempDir dir;
  const std::vector<std::string> tables = ReadableTables();
  ASSERT_GT(tables.size(), 40u);
  std::ofstream expected(dir / "expected.jsonl");
  std::string warnings;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // Each into a folder of its own: two corpora may hold tables of one name.
    const fs::path out = dir.MakeDir(std::to_string(i));
    std::ostringstream messages;
    const std::vector<std::string> args = {"-f",    "xlsx", "--deleted",  "keep",   "--memo",
                                           "blank", "-o",   out.string(), tables[i]};
    ASSERT_EQ(RunConvertCommand(args, messages, false), 0) << tables[i] << ": " << messages.str();
    warnings += messages.str();
    const std::string name = fs::path(tables[i]).filename().string();
    WriteExpected(tables[i], out / OutputName(name, "xlsx"), expected);
  }
  expected.close();
  EXPECT_TRUE(ReadBack(dir, dir / "expected.jsonl"));
  // The binary values and the images held in memos that the corpus has.
  for (const char* warning : {"binary values left empty, as a workbook holds no bytes; -f jsonl "
                              "or -f sqlite writes them (first: record 1)",
                              "texts longer than a cell holds, cut at 32767 characters"}) {
    EXPECT_NE(warnings.find(warning), std::string::npos) << warning;
  }
}

// The fields of every kind of value a sheet holds, with what a cell cannot hold: numbers of
// more digits than a double keeps, beyond its range or no numbers, dates before 1900, codes
// with leading zeros, control characters.
TEST(ConvertXlsx, ValuesACellCannotHoldAreTextAndWarnedOfOncePerField) {
  testing::TempDir dir;
  testing::DbfBuilder b;
  b.AddField("CODE", 'C', 8).AddField("AMOUNT", 'N', 20, 2).AddField("BIG", 'N', 20);
  b.AddField("BORN", 'D', 8).AddField("OK", 'L', 1);
  b.AddRecord({"00123", "12.50", "1", "19650304", "T"});
  b.AddRecord(
      {"a\x01"
       "b\tc",
       "123456789012345.67", "1e999", "18500101", "?"});
  b.AddRecord({"", "*****", "12345678901234567890", "20231341", "F"});
  b.AddRecord({"x", "-0.05", "100000000000000000000", "        ", " "}, true);
  b.AddRawRecord(std::string(" A\0B\xEF\xBF\xBFz\r\n", 9) + std::string(20, ' ') +
                 "              7" + std::string(5, ' ') + "19000101" + "Y");
  b.WriteTo(dir / "values.dbf");
  std::ostringstream messages;
  const std::string table = (dir / "values.dbf").string();
  ASSERT_EQ(Convert({"-f", "xlsx", "--deleted", "keep", table}, messages), 0);
  const std::string said = messages.str();
  for (const char* warning :
       {"field AMOUNT: 1 number of more than 15 significant digits or beyond a number cell's "
        "range, written as text with every digit (first: record 2)",
        "field AMOUNT: 1 value that is not a number, written as text as stored (first: record 3)",
        "field BIG: 3 numbers of more than 15",
        "field BORN: 1 date before 1900, which a date cell cannot hold, written as text (first: "
        "record 2)",
        "1 date is not a valid date and left empty (first: record 3"}) {
    EXPECT_NE(said.find(warning), std::string::npos) << warning << "\n" << said;
  }
  std::ofstream expected(dir / "expected.jsonl");
  WriteExpected(table, dir / "values.xlsx", expected);
  expected.close();
  EXPECT_TRUE(ReadBack(dir, dir / "expected.jsonl"));
}

// A dBASE III table with one memo field whose first record's memo holds `text`.
void WriteMemoTable(const fs::path& table, const std::string& text) {
  testing::DbfBuilder b(0x83);
  b.AddField("ID", 'N', 3).AddField("NOTES", 'M', 10);
  b.AddRecord({"1", "         1"}).AddRecord({"2", ""});
  b.WriteTo(table);
  std::string memo(512, '\0');
  const std::string body = text + "\x1a\x1a";
  const std::uint32_t blocks = 1 + static_cast<std::uint32_t>((body.size() + 511) / 512);
  for (int i = 0; i < 4; ++i)
    memo[static_cast<std::size_t>(i)] = static_cast<char>(blocks >> (8 * i));
  memo += body;
  memo.resize(std::size_t{blocks} * 512, '\0');
  fs::path dbt = table;
  std::ofstream(dbt.replace_extension(".dbt"), std::ios::binary) << memo;
}

TEST(ConvertXlsx, MemoTextLongerThanACellIsCutThereWithAWarning) {
  testing::TempDir dir;
  std::string text;
  while (text.size() < 40000) text += "line " + std::to_string(text.size()) + "\r\n";
  WriteMemoTable(dir / "memo.dbf", text);
  std::ostringstream messages;
  const std::string table = (dir / "memo.dbf").string();
  ASSERT_EQ(Convert({"-f", "xlsx", table}, messages), 0) << messages.str();
  EXPECT_NE(messages.str().find("field NOTES: 1 text longer than a cell holds, cut at 32767 "
                                "characters (first: record 1; the longest has " +
                                std::to_string(text.size()) + " characters)"),
            std::string::npos)
      << messages.str();
  std::ofstream expected(dir / "expected.jsonl");
  WriteExpected(table, dir / "memo.xlsx", expected, false);
  expected.close();
  EXPECT_TRUE(ReadBack(dir, dir / "expected.jsonl"));
}

// More records than a sheet holds go on to a second sheet of the same header. A million rows
// read back by openpyxl take half a minute under the sanitizers: that build leaves this to the
// plain one, and the sheets' rules to the writer's own tests.
TEST(ConvertXlsx, RecordsBeyondASheetGoOnToTheNext) {
  if (Sanitized) GTEST_SKIP() << "a million rows: left to the plain build";
  testing::TempDir dir;
  testing::DbfBuilder b;
  b.AddField("ID", 'N', 7);
  constexpr int Records = 1'048'580;
  for (int i = 1; i <= Records; ++i) {
    std::string id = std::to_string(i);
    b.AddRawRecord((i == 7 ? "*" : " ") + std::string(7 - id.size(), ' ') + id);
  }
  const std::string table = (dir / "big.dbf").string();
  b.WriteTo(table);
  std::ostringstream messages;
  ASSERT_EQ(Convert({"-f", "xlsx", table}, messages), 0) << messages.str();
  EXPECT_NE(messages.str().find("the 1048579 records fill 2 sheets, big to big (2): a sheet "
                                "holds 1048575 records below its header row"),
            std::string::npos)
      << messages.str();
  std::ofstream expected(dir / "expected.jsonl");
  WriteExpected(table, dir / "big.xlsx", expected, false);
  expected.close();
  fs::remove(table);
  EXPECT_TRUE(ReadBack(dir, dir / "expected.jsonl"));
}

}  // namespace
}  // namespace korvelin::app

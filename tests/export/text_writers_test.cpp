/*
 * Sample records go through the CSV, TSV and JSON Lines writers into a temporary file, and the
 * bytes read back are compared with literal text. A conversion calls Begin with the fields, Write
 * for each record with its deletion flag, then Finish, and reads the file after that. The number
 * check and the Base64 encoder are also called directly, on tables of input and expected result.
 * The last test gives converted files to Python's parsers, so the escaping is judged by
 * independent readers as well.
 */
#include "export/text_writers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "export/sample_records.h"
#include "support/temp_dir.h"

namespace korvelin::exporter {
namespace {

enum class Format { Csv, Tsv, Jsonl };

// The sample records written in `format` to a file, and its text.
std::string Convert(Format format, const WriterOptions& options,
                    const std::filesystem::path& path) {
  testing::SampleRecords sample;
  // Still open when the text is read back below, so the test sees what Finish has put in the file,
  // not what a destructor would add.
  OutputFile out(host::SystemHostIo(), path.string());
  std::unique_ptr<RecordWriter> writer;
  if (format == Format::Jsonl) {
    writer = std::make_unique<JsonLinesWriter>(out, options);
  } else {
    const auto dialect =
        format == Format::Csv ? DelimitedWriter::Dialect::Csv : DelimitedWriter::Dialect::Tsv;
    writer = std::make_unique<DelimitedWriter>(out, dialect, options);
  }
  writer->Begin(sample.fields);
  // The deletion flags and the records are parallel arrays: index i must mean the same record in
  // both.
  for (std::size_t i = 0; i < sample.records.size(); ++i) {
    writer->Write(sample.deleted[i], sample.records[i]);
  }
  writer->Finish();
  // Binary mode keeps CR LF as two bytes on hosts that would otherwise translate line ends.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Convert(Format format, const WriterOptions& options) {
  ::korvelin::testing::TempDir dir;
  // The text is in the returned string before the directory goes out of scope.
  return Convert(format, options, dir / "out");
}

// Options for the full-format expectations: a leading _deleted column, and text turned into UTF-8,
// so the stored byte 9Ah comes out as C3 9C.
WriterOptions Decoded() {
  WriterOptions options;
  options.deletedColumn = true;
  options.decode = testing::DecodeSample;
  return options;
}

TEST(TextWriters, EveryKindOfValueFollowsTheRulesInEachFormat) {
  // CSV quotes a value that holds a quote, comma or line break and doubles the quotes inside it.
  // Trailing blanks of NAME are gone by default while the leading ones stay. The deleted record
  // has no values but keeps a separator per field, so the columns still line up.
  EXPECT_EQ(Convert(Format::Csv, Decoded()),
            "_deleted,NAME,AMOUNT,QTY,COUNT,RATE,PRICE,BIRTH,STAMP,PAID,NOTES,PICTURE\r\n"
            "false,\"  Say \"\"hi\"\",\tA\\B\",1250.00,-.5,-2147483648,0.1,-12.3456,1999-12-31,"
            "2024-02-29T13:05:09.007,true,\"line one\r\nJ\xc3\x9cRGEN\x01\",AP8Q\r\n"
            "true,,,,,,,,,,,\r\n");
  // TSV does not quote. A tab, CR, LF or backslash inside a value becomes a two-character escape,
  // so a record stays on one line; quotes and the byte 01h pass through unchanged.
  EXPECT_EQ(
      Convert(Format::Tsv, Decoded()),
      "_deleted\tNAME\tAMOUNT\tQTY\tCOUNT\tRATE\tPRICE\tBIRTH\tSTAMP\tPAID\tNOTES\tPICTURE\r\n"
      "false\t  Say \"hi\",\\tA\\\\B\t1250.00\t-.5\t-2147483648\t0.1\t-12.3456\t1999-12-31\t"
      "2024-02-29T13:05:09.007\ttrue\tline one\\r\\nJ\xc3\x9cRGEN\x01\tAP8Q\r\n"
      "true\t\t\t\t\t\t\t\t\t\t\t\r\n");
  // JSON lines end in LF although the same options give CR LF in the other formats. The stored
  // number -.5 becomes a string because JSON wants a digit before the point, while 1250.00 stays
  // bare with its zeros. Blank text gives an empty string; a blank value of another kind gives
  // null.
  EXPECT_EQ(Convert(Format::Jsonl, Decoded()),
            "{\"_deleted\":false,\"NAME\":\"  Say \\\"hi\\\",\\tA\\\\B\",\"AMOUNT\":1250.00,"
            "\"QTY\":\"-.5\",\"COUNT\":-2147483648,\"RATE\":0.1,\"PRICE\":-12.3456,"
            "\"BIRTH\":\"1999-12-31\",\"STAMP\":\"2024-02-29T13:05:09.007\",\"PAID\":true,"
            "\"NOTES\":\"line one\\r\\nJ\xc3\x9cRGEN\\u0001\",\"PICTURE\":\"AP8Q\"}\n"
            "{\"_deleted\":true,\"NAME\":\"\",\"AMOUNT\":null,\"QTY\":null,\"COUNT\":null,"
            "\"RATE\":null,\"PRICE\":null,\"BIRTH\":null,\"STAMP\":null,\"PAID\":null,"
            "\"NOTES\":\"\",\"PICTURE\":null}\n");
}

TEST(TextWriters, OptionsShapeTheText) {
  WriterOptions options;  // no _deleted, raw bytes, CR LF, header
  options.trim = Trim::Both;
  options.memoText = false;
  options.header = false;
  options.lineEnd = LineEnd::Lf;
  const std::string csv = Convert(Format::Csv, options);
  // Cutting at the first LF gives the whole first record here: with memoText off the NOTES column
  // is empty, and the line break inside its text cannot end the cut early.
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1),
            "\"Say \"\"hi\"\",\tA\\B\",1250.00,-.5,-2147483648,0.1,-12.3456,1999-12-31,"
            "2024-02-29T13:05:09.007,true,,\n");
  options.trim = Trim::None;
  options.memoText = true;
  const std::string json = Convert(Format::Jsonl, options);
  // Untrimmed text; a raw byte that is not UTF-8 becomes its \u00XX.
  EXPECT_NE(json.find("{\"NAME\":\"  Say \\\"hi\\\",\\tA\\\\B  \","), std::string::npos);
  EXPECT_NE(json.find("J\\u009aRGEN"), std::string::npos);
}

TEST(TextWriters, OnlyNumbersByJsonsGrammarAreBareInJson) {
  // Leading zeros are refused in the integer part (007) but allowed in the exponent (1.2e+010). A
  // point needs digits on both sides, and an exponent needs at least one digit after its sign.
  const std::pair<std::string_view, bool> cases[] = {
      {"1250.00", true}, {"-0", true},     {"0.5", true},  {"1.2e+010", true}, {"1E5", true},
      {"-.5", false},    {".25", false},   {"5.", false},  {"+3", false},      {"007", false},
      {"*****", false},  {"1.2.3", false}, {"-", false},   {".", false},       {"1e", false},
      {"12a", false},    {"", false},      {"1e+", false},
  };
  for (const auto& [stored, bare] : cases) EXPECT_EQ(IsJsonNumber(stored), bare) << stored;
}

// A stored number with a byte above 7Fh is decoded in every format, so UTF-8 output stays UTF-8.
TEST(TextWriters, ANumberWithBytesAboveAsciiIsDecodedInEachFormat) {
  dbf::FieldInfo field;
  field.name = "N";
  field.type = 'N';
  field.width = 6;
  dbf::FieldValue value;
  value.kind = dbf::ValueKind::Number;
  // Six bytes, as wide as the field, with blanks on both sides of the digits.
  value.raw = value.bytes = "  12\x9a ";
  WriterOptions options;
  options.decode = testing::DecodeSample;
  options.lineEnd = LineEnd::Lf;
  for (const auto dialect : {DelimitedWriter::Dialect::Csv, DelimitedWriter::Dialect::Tsv}) {
    ::korvelin::testing::TempDir dir;
    {
      // The inner scope destroys the writer and then the file before ReadFile looks at the result.
      OutputFile out(host::SystemHostIo(), (dir / "out").string());
      DelimitedWriter writer(out, dialect, options);
      const dbf::FieldInfo fields[] = {field};
      const dbf::FieldValue values[] = {value};
      writer.Begin(fields);
      writer.Write(false, values);
      writer.Finish();
    }
    // Both blanks are trimmed and 9Ah becomes C3 9C. One column needs no separator, so the two
    // dialects give the same text.
    EXPECT_EQ(dir.ReadFile("out"), "N\n12\xc3\x9c\n");
  }
}

TEST(TextWriters, Base64PadsTheLastGroup) {
  // A last group of one byte gives two characters and "==", two bytes give three and "=", and
  // three bytes give four without padding. Empty input adds nothing.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [bytes, text] : cases) {
    std::string out;
    AppendBase64(bytes, out);
    EXPECT_EQ(out, text);
  }
}

// The text read back by Python's own csv and json modules, as a spreadsheet or a script would.
TEST(TextWriters, StandardParsersReadTheValuesBack) {
  // A trial run that does nothing tells whether the interpreter can be started; without it the
  // test is skipped, not failed.
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  ::korvelin::testing::TempDir dir;
  Convert(Format::Csv, Decoded(), dir / "out.csv");
  Convert(Format::Jsonl, Decoded(), dir / "out.jsonl");
  // Opening with newline="" keeps the CR LF inside NOTES intact for the csv module. Row 0 is the
  // header, so rows[1] pairs with lines[0], and index 10 is NOTES because _deleted takes index 0.
  // A failed assert ends Python with a non-zero code.
  const std::string script = R"PY(
import csv, json, sys
d = sys.argv[1]
rows = list(csv.reader(open(d + "/out.csv", newline="", encoding="utf-8")))
lines = [json.loads(l) for l in open(d + "/out.jsonl", encoding="utf-8")]
assert len(rows) == 3 and len(lines) == 2, (rows, lines)
assert rows[1][1] == '  Say "hi",\tA\\B' and lines[0]["NAME"] == rows[1][1]
assert rows[1][10] == "line one\r\nJ\u00dcRGEN\x01" == lines[0]["NOTES"]
assert lines[0]["AMOUNT"] == 1250 and lines[0]["QTY"] == "-.5" and lines[0]["RATE"] == 0.1
assert lines[0]["COUNT"] == -2147483648 and lines[0]["PAID"] is True
assert list(lines[0]) == ["_deleted"] + rows[0][1:], list(lines[0])
assert lines[1]["_deleted"] is True and lines[1]["BIRTH"] is None and rows[2][7] == ""
)PY";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(dir / "check.py") << script;
  const std::string command = "python3 " + (dir / "check.py").string() + " " + dir.Path().string();
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace korvelin::exporter

#include "export/prn_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <vector>

#include "export/value_text.h"
#include "support/temp_dir.h"

namespace korvelin::exporter {
namespace {

dbf::FieldInfo Field(std::string name, char type, std::uint32_t width, std::uint32_t offset) {
  dbf::FieldInfo f;
  f.name = std::move(name);
  f.type = type;
  f.width = width;
  f.offset = offset;
  return f;
}

// A memo column holds only its padding, often narrower than its name: the header line keeps
// the width of the records, each name where its column starts, cut to leave a blank before
// the next column.
TEST(PrnWriter, HeaderLineIsAsWideAsTheRecordsWhenNamesOutgrowTheirColumns) {
  struct Case {
    std::vector<dbf::FieldInfo> fields;
    std::string header;
  };
  const Case cases[] = {
      {{Field("NOTES", 'M', 10, 1)}, "  \r\n"},
      {{Field("NOTES", 'M', 10, 1), Field("NAME", 'C', 4, 11)}, "  NAME \r\n"},
      {{Field("CODE", 'C', 2, 1), Field("LONGNAME", 'G', 10, 3), Field("ID", 'I', 4, 13)},
       " CODE  ID          \r\n"},
      {{Field("BORN", 'D', 8, 1), Field("NAME", 'C', 6, 9)}, " BORN       NAME   \r\n"},
  };
  for (const Case& c : cases) {
    OutputFile out(host::SystemHostIo(), 1, "stdout");
    PrnWriter writer(out);
    writer.Begin(c.fields);
    const std::string header = writer.HeaderLine(c.fields);
    EXPECT_EQ(header, c.header);
    EXPECT_EQ(header.size(), writer.LineLength());
  }
}

// Currency is exact at both ends of its 64 bits, in prn and in the shared rendering.
TEST(PrnWriter, CurrencyExtremesAreExact) {
  const std::vector<dbf::FieldInfo> fields = {Field("PRICE", 'Y', 8, 1)};
  struct Case {
    std::int64_t value;
    std::string text;  // rendered
    std::string prn;   // the line, 20 wide: the most negative value overflows it
  };
  const Case cases[] = {
      {INT64_MIN, "-922337203685477.5808", " ********************"},
      {INT64_MAX, "922337203685477.5807", " 922337203685477.5807"},
      {-1, "-0.0001", "              -0.0001"},
  };
  WriterOptions options;
  ValueRenderer renderer(options);
  for (const Case& c : cases) {
    dbf::FieldValue v;
    v.kind = dbf::ValueKind::Currency;
    v.integer = c.value;
    EXPECT_EQ(renderer.Render(fields[0], v).text, c.text);
    ::korvelin::testing::TempDir dir;
    OutputFile out(host::SystemHostIo(), (dir / "out.prn").string());
    PrnWriter writer(out);
    writer.Begin(fields);
    writer.Write(false, std::span(&v, 1));
    writer.Finish();
    std::ifstream in(dir / "out.prn", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.prn + " \r\n");
  }
}

}  // namespace
}  // namespace korvelin::exporter

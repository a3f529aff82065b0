#include "export/prn_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "dbf/table_header.h"
#include "export/value_text.h"
#include "support/fault_host_io.h"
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

// A long run of records is laid in parts at once (by 0, 1 or 3 workers); the lines must be those
// laid one record at a time, value columns and stored bytes alike, whatever the values hold.
TEST(PrnWriter, ALongRunLaysTheLinesOfOneRecordAtATime) {
  const std::vector<dbf::FieldInfo> fields = {Field("NAME", 'C', 10, 1),  Field("ID", 'I', 4, 11),
                                              Field("PRICE", 'Y', 8, 15), Field("RATE", 'B', 8, 23),
                                              Field("STAMP", 'T', 8, 31), Field("BORN", 'D', 8, 39),
                                              Field("PAID", 'L', 1, 47)};
  constexpr std::size_t length = 48;
  constexpr std::size_t count = 25000;  // runs of thousands, the last one short
  std::mt19937_64 random(11);
  std::string records(count * length, ' ');
  for (std::size_t r = 0; r < count; ++r) {
    char* record = records.data() + r * length;
    const std::uint64_t bits = random();
    std::memcpy(record + 1, "ITEM      ", 10);
    std::memcpy(record + 11, &bits, 4);
    std::memcpy(record + 15, &bits, 8);
    const double rate = static_cast<double>(bits % 1000003) / 7.0 * (bits % 3 == 0 ? -1 : 1);
    std::memcpy(record + 23, &rate, 8);
    const std::uint32_t stamp[2] = {static_cast<std::uint32_t>(2440588 + bits % 20000),
                                    static_cast<std::uint32_t>((bits >> 20) % 86400000)};
    if (bits % 7 != 0) std::memcpy(record + 31, stamp, 8);  // else blank
    std::memcpy(record + 39, "19991231", 8);
    record[47] = bits % 2 ? 'T' : 'F';
  }
  const auto text = [&](bool oneAtATime, host::HostIo& io = host::SystemHostIo(),
                        bool /*behind*/ = false, unsigned workers = 3) {
    ::korvelin::testing::TempDir dir;
    OutputFile out(io, (dir / "out.prn").string());
    PrnWriter writer(out, workers);
    writer.Begin(fields);
    std::vector<dbf::Codec> codecs;
    for (const std::uint32_t column : writer.ValueColumns()) {
      const dbf::FieldInfo& f = fields[column];
      codecs.push_back(dbf::CodecOf(f.type, f.width, dbf::Layout::VisualFoxPro));
    }
    writer.PlanMixed(codecs, nullptr);
    const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(records.data()),
                                            records.size());
    for (std::size_t at = 0; at < all.size(); at += oneAtATime ? length : all.size()) {
      writer.WriteMixed(all.subspan(at, oneAtATime ? length : all.size()), length);
    }
    writer.Finish();
    std::ifstream in(dir / "out.prn", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string single = text(true);
  ASSERT_EQ(single.size(), count * 108);
  for (const unsigned workers : {0u, 1u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    EXPECT_TRUE(single == text(false, host::SystemHostIo(), false, workers));
    EXPECT_TRUE(single == text(true, host::SystemHostIo(), true, workers)) << "written behind";
    EXPECT_TRUE(single == text(false, host::SystemHostIo(), true, workers)) << "written behind";
    // A write that fails while the next lines are being laid ends the writing there.
    for (const bool behind : {false, true}) {
      ::korvelin::testing::FaultHostIo io;
      io.fails = [writes = 0](std::string_view call) mutable {
        return call == "write" && ++writes == 2 ? ENOSPC : 0;
      };
      EXPECT_THROW(text(false, io, behind, workers), OutputError);
    }
  }
}

// A span that ends inside a record lays the whole records before it, and no more.
TEST(PrnWriter, APartOfARecordAtTheEndHasNoLine) {
  const std::vector<dbf::FieldInfo> fields = {Field("NAME", 'C', 6, 1), Field("QTY", 'N', 3, 7)};
  const std::string records = " APPLE  12 PEAR    3 PLU";
  const auto text = [&](bool mixed, std::size_t size) {
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(records.data()),
                                             size);
    ::korvelin::testing::TempDir dir;
    OutputFile out(host::SystemHostIo(), (dir / "out.prn").string());
    PrnWriter writer(out);
    writer.Begin(fields);
    if (mixed) {
      writer.PlanMixed({}, nullptr);
      writer.WriteMixed(span, 10);
    } else {
      writer.WriteStored(span, 10);
    }
    writer.Finish();
    return dir.ReadFile("out.prn");
  };
  for (const bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "WriteMixed" : "WriteStored");
    const std::string whole = text(mixed, 20);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 2);
    EXPECT_NE(whole.find("PEAR"), std::string::npos);
    EXPECT_EQ(text(mixed, records.size()), whole);
  }
}

// Stored lines of several buffers, written at once or behind: the same text, and after a
// failed write the lines counted are those of the writes that ended well.
TEST(PrnWriter, LinesWrittenBehindAreTheSameAndCountedWhenOut) {
  const std::vector<dbf::FieldInfo> fields = {Field("NAME", 'C', 6, 1), Field("QTY", 'N', 3, 7)};
  std::string records;
  for (int i = 0; i < 300000; ++i) records += " ITEM" + std::to_string(i % 10) + " 123";
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(records.data()),
                                           records.size());
  struct Run {
    std::string text;
    std::uint64_t written = 0;
    bool failed = false;
  };
  const auto run = [&](bool /*behind*/, host::HostIo& io) {
    ::korvelin::testing::TempDir dir;
    Run result;
    OutputFile out(io, (dir / "out.prn").string());
    PrnWriter writer(out);
    writer.Begin(fields);
    try {
      for (std::size_t at = 0; at < span.size(); at += 100000) {
        writer.WriteStored(span.subspan(at, std::min<std::size_t>(100000, span.size() - at)), 10);
      }
      writer.Finish();
      result.text = dir.ReadFile("out.prn");
    } catch (const OutputError&) {
      result.failed = true;
    }
    result.written = out.RecordsDelivered();
    return result;
  };
  const Run at = run(false, host::SystemHostIo());
  ASSERT_EQ(at.written, 300000u);
  const std::size_t perBuffer = (1024 * 1024) / (at.text.size() / 300000);
  ASSERT_LT(perBuffer, 300000u / 3) << "fewer than three buffers";
  const Run behind = run(true, host::SystemHostIo());
  EXPECT_EQ(behind.written, 300000u);
  EXPECT_TRUE(behind.text == at.text);
  for (const bool writesBehind : {false, true}) {
    SCOPED_TRACE(writesBehind ? "written behind" : "written at once");
    ::korvelin::testing::FaultHostIo io;
    io.fails = [writes = 0](std::string_view call) mutable {
      return call == "write" && ++writes == 2 ? ENOSPC : 0;
    };
    const Run failed = run(writesBehind, io);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.written, perBuffer);
  }
}

}  // namespace
}  // namespace korvelin::exporter

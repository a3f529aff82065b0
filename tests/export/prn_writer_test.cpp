#include "export/prn_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbf/table_header.h"
#include "export/value_text.h"
#include "support/temp_dir.h"

namespace korvelin::exporter {
namespace {

dbf::FieldInfo Field(std::string name, char type, std::uint32_t width, std::uint32_t offset,
                     int nullBit = -1) {
  dbf::FieldInfo f;
  f.name = std::move(name);
  f.type = type;
  f.width = width;
  f.offset = offset;
  f.nullable = nullBit >= 0;
  f.nullBit = nullBit;
  return f;
}

std::vector<dbf::Codec> Codecs(const std::vector<dbf::FieldInfo>& fields) {
  std::vector<dbf::Codec> codecs;
  for (const dbf::FieldInfo& f : fields) {
    codecs.push_back(dbf::CodecOf(f.type, f.width, dbf::Layout::VisualFoxPro));
  }
  return codecs;
}

class NoValues final : public ValueSource {
 public:
  bool Decode(std::span<const std::uint8_t>, std::uint32_t, std::size_t,
              dbf::FieldValue&) override {
    return false;  // prn reads nothing beyond the stored bytes
  }
};

// How a table's records are handed to the writer.
struct Handing {
  unsigned workers = 0;
  std::size_t perChunk = 0;  // records per chunk; 0: as many as a window holds
  Deleted deleted = Deleted::Keep;
  const dbf::FieldInfo* nullFlags = nullptr;
  bool header = false;
};

// The text of `records` (of `length` bytes each), through the chunk pipeline into a file.
std::string Prn(const std::vector<dbf::FieldInfo>& fields, std::string_view records,
                std::size_t length, const Handing& how = {}) {
  ::korvelin::testing::TempDir dir;
  OutputFile out(host::SystemHostIo(), (dir / "out.prn").string());
  PrnWriter writer(out, how.header);
  writer.UseNullFlags(how.nullFlags);
  const std::vector<dbf::Codec> codecs = Codecs(fields);
  writer.Begin(fields, codecs, length);
  ChunkPipeline pipeline(out, writer, how.workers);
  NoValues values;
  for (std::size_t at = 0; at < records.size();) {
    Chunk& chunk = pipeline.Next();
    const std::size_t left = (records.size() - at) / length;
    const auto window =
        chunk.Window(length, how.perChunk > 0 ? std::min(how.perChunk, left) : left);
    const std::size_t size = std::min(window.size(), records.size() - at);
    std::memcpy(window.data(), records.data() + at, size);
    chunk.Hold(size / length, static_cast<std::uint32_t>(at / length) + 1, how.deleted);
    at += size;
    EXPECT_TRUE(pipeline.Submit(chunk, values));
  }
  pipeline.Finish();
  writer.Finish();
  return dir.ReadFile("out.prn");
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
    const std::vector<dbf::Codec> codecs = Codecs(c.fields);
    writer.Begin(c.fields, codecs, 30);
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
    std::string record(9, ' ');
    std::memcpy(record.data() + 1, &c.value, 8);
    EXPECT_EQ(Prn(fields, record, 9), c.prn + " \r\n");
  }
}

// Null bits blank a value of any kind, the varchar length bit shortens one, and --deleted
// leaves lines out; the flag of each line is the record's as stored.
TEST(PrnWriter, NullsVarcharAndDeletedRecordsAreLaidFromTheirBits) {
  const dbf::FieldInfo flags = Field("_NullFlags", '0', 1, 24);
  dbf::FieldInfo text = Field("TEXT", 'V', 6, 10);
  text.varlengthBit = 2;
  const std::vector<dbf::FieldInfo> fields = {Field("NAME", 'C', 5, 1, 0), Field("N", 'I', 4, 6, 1),
                                              text, Field("D", 'D', 8, 16, 3)};
  std::string records;
  const auto add = [&](char flag, std::string_view name, std::int32_t n, std::string_view var,
                       std::string_view date, std::uint8_t bits) {
    records += flag;
    records += name;
    records.append(reinterpret_cast<const char*>(&n), 4);
    records += var;
    records += date;
    records += static_cast<char>(bits);
  };
  add(' ', "ALICE", 42, std::string("ab\0\0\0\2", 6), "20240131", 0x04);
  add(' ', "BOB  ", 7, "xyzxyz", "20240229", 0x0B);
  add('*', "CARL ", -5, "uvwxyz", "19991231", 0x00);
  const std::string lines[] = {
      " ALICE          42 ab     01/31/2024 \r\n",
      "                   xyzxyz            \r\n",
      "*CARL           -5 uvwxyz 12/31/1999 \r\n",
  };
  for (const unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    Handing how{workers, 1, Deleted::Keep, &flags};
    EXPECT_EQ(Prn(fields, records, 25, how), lines[0] + lines[1] + lines[2]);
    how.deleted = Deleted::Skip;
    how.perChunk = 0;
    EXPECT_EQ(Prn(fields, records, 25, how), lines[0] + lines[1]);
    how.deleted = Deleted::Only;
    EXPECT_EQ(Prn(fields, records, 25, how), lines[2]);
  }
}

// Many chunks, laid by 0, 1 or 3 workers, one record a chunk or a window's worth: the lines
// are the same whatever the values hold, also where a chunk reuses lines of an earlier table
// part.
TEST(PrnWriter, EveryChunkingAndWorkerCountLaysTheSameLines) {
  const std::vector<dbf::FieldInfo> fields = {Field("NAME", 'C', 10, 1),  Field("ID", 'I', 4, 11),
                                              Field("PRICE", 'Y', 8, 15), Field("RATE", 'B', 8, 23),
                                              Field("STAMP", 'T', 8, 31), Field("BORN", 'D', 8, 39),
                                              Field("PAID", 'L', 1, 47)};
  constexpr std::size_t length = 48;
  constexpr std::size_t count = 25000;  // several windows, the last one short
  std::mt19937_64 random(11);
  std::string records(count * length, ' ');
  for (std::size_t r = 0; r < count; ++r) {
    char* record = records.data() + r * length;
    const std::uint64_t bits = random();
    record[0] = bits % 11 == 0 ? '*' : ' ';
    std::memcpy(record + 1, bits % 5 == 0 ? "ITEM      " : "A LONG ONE", 10);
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
  for (const Deleted deleted : {Deleted::Keep, Deleted::Skip}) {
    const std::string single = Prn(fields, records, length, {0, 1, deleted});
    std::size_t lines = 0;
    for (std::size_t r = 0; r < count; ++r) lines += Chosen(deleted, records[r * length]);
    ASSERT_EQ(single.size(), lines * 108);
    for (const unsigned workers : {0u, 1u, 3u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      EXPECT_TRUE(single == Prn(fields, records, length, {workers, 0, deleted}));
      EXPECT_TRUE(single == Prn(fields, records, length, {workers, 1000, deleted}));
    }
  }
}

}  // namespace
}  // namespace korvelin::exporter

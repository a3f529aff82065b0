// The plan of the text formats (and the pgsql script's stored values) against the value
// path: for the same records, options and fields, the chunks formatted by the plan (and the
// script's WriteRun) must give the bytes Write gives.
#include "export/text_plan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <utility>

#include "codepage/code_page.h"
#include "dbf/field_decode.h"
#include "dbf/table_reader.h"
#include "export/chunk_pipeline.h"
#include "export/pgsql_writer.h"
#include "export/text_writers.h"
#include "support/temp_dir.h"

namespace korvelin::exporter {
namespace {

namespace fs = std::filesystem;

// Values as the batch command gets them: from the reader, memo text included.
class ReaderSource final : public ValueSource {
 public:
  ReaderSource(dbf::TableReader& reader, std::span<const std::size_t> shown)
      : reader_(reader), shown_(shown) {}
  bool Decode(std::span<const std::uint8_t> record, std::uint32_t number, std::size_t column,
              dbf::FieldValue& value) override {
    return reader_.DecodeAt(record, number, shown_[column], value);
  }

 private:
  dbf::TableReader& reader_;
  std::span<const std::size_t> shown_;
};

// Values straight from DecodeField, for records made up by the test, with memo texts of its own;
// the memo of record `failAt` cannot be read.
class FieldSource final : public ValueSource {
 public:
  FieldSource(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs)
      : fields_(fields), codecs_(codecs) {}
  bool Decode(std::span<const std::uint8_t> record, std::uint32_t number, std::size_t column,
              dbf::FieldValue& value) override {
    value = dbf::DecodeField(fields_[column], codecs_[column], record, {});
    if (value.kind != dbf::ValueKind::Memo) return true;
    static constexpr std::string_view memos[] = {"plain memo text", "a memo, with a comma",
                                                 "quoted \"memo\"\r\n", "caf\x82 au lait"};
    value.bytes = memos[number % 4];
    return number != failAt;
  }
  std::uint32_t failAt = 0;

 private:
  std::span<const dbf::FieldInfo> fields_;
  std::span<const dbf::Codec> codecs_;
};

struct Case {
  const char* name;
  TextStyle style;
  Trim trim;
  Deleted deleted;
  bool decode;
  bool memoText;
};

// A table of option combinations: every style, trim and --deleted choice, raw and decoded.
constexpr Case Cases[] = {
    {"csv", TextStyle::Csv, Trim::Right, Deleted::Skip, true, true},
    {"csv both keep", TextStyle::Csv, Trim::Both, Deleted::Keep, true, true},
    {"csv none raw", TextStyle::Csv, Trim::None, Deleted::Only, false, true},
    {"tsv", TextStyle::Tsv, Trim::Right, Deleted::Skip, true, true},
    {"tsv both raw keep", TextStyle::Tsv, Trim::Both, Deleted::Keep, false, false},
    {"jsonl", TextStyle::Json, Trim::Right, Deleted::Skip, true, true},
    {"jsonl none keep", TextStyle::Json, Trim::None, Deleted::Keep, true, false},
    {"jsonl both raw", TextStyle::Json, Trim::Both, Deleted::Keep, false, true},
    {"pgsql", TextStyle::Copy, Trim::Right, Deleted::Skip, true, true},
    {"pgsql both raw keep", TextStyle::Copy, Trim::Both, Deleted::Keep, false, false},
};

WriterOptions OptionsOf(const Case& c, const codepage::CodePage& page) {
  WriterOptions options;
  options.trim = c.trim;
  options.memoText = c.memoText;
  options.deletedColumn = c.deleted != Deleted::Skip;
  options.lineEnd = c.style == TextStyle::Tsv ? LineEnd::Lf : LineEnd::CrLf;
  if (c.decode) {
    options.decode = [page](std::string_view bytes, std::string& out) {
      codepage::DecodeAppend(page, bytes, out);
    };
    options.page = page;
  }
  return options;
}

// The pgsql script's warnings go into `warnings`, which both paths must give alike too.
std::unique_ptr<RecordWriter> WriterOf(TextStyle style, OutputFile& out,
                                       const WriterOptions& options, std::string& warnings) {
  switch (style) {
    case TextStyle::Csv:
      return std::make_unique<DelimitedWriter>(out, DelimitedWriter::Dialect::Csv, options);
    case TextStyle::Tsv:
      return std::make_unique<DelimitedWriter>(out, DelimitedWriter::Dialect::Tsv, options);
    case TextStyle::Json:
      return std::make_unique<JsonLinesWriter>(out, options);
    case TextStyle::Copy: {
      PgsqlTable table;
      table.name = "t";
      return std::make_unique<PgsqlScriptWriter>(
          out, std::move(table), options,
          [&warnings](const Warning& warning) { warnings += warning.text + "\n"; });
    }
  }
  return nullptr;
}

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The two outputs of the same runs, and how many records each path wrote.
struct Outputs {
  std::string planned;
  std::string values;
  std::uint64_t plannedCount = 0;
  std::uint64_t valueCount = 0;
};

// Hands each run to the chunk pipeline, `workers` beside the caller, in chunks of the
// pipeline's window: false once a value could not be read.
bool SubmitRun(ChunkPipeline& pipeline, const StoredRun& run, ValueSource& source) {
  const std::size_t count = run.records.size() / run.recordLength;
  for (std::size_t at = 0; at < count;) {
    Chunk& chunk = pipeline.Next();
    const std::span<std::uint8_t> window = chunk.Window(run.recordLength, count - at);
    const std::size_t n = window.size() / run.recordLength;
    std::memcpy(window.data(), run.records.data() + at * run.recordLength, window.size());
    chunk.Hold(n, run.firstNumber + static_cast<std::uint32_t>(at), run.deleted);
    if (!pipeline.Submit(chunk, source)) return false;
    at += n;
  }
  return true;
}

// Writes the runs `runs` gives (called with a function taking each run) through the plan (the
// text formats' on chunks, with `workers` beside the caller) and through the value path.
template <typename Runs>
Outputs WriteBoth(const Case& c, const WriterOptions& options,
                  std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
                  std::size_t recordLength, ValueSource& source, const Runs& runs,
                  unsigned workers = 0) {
  ::korvelin::testing::TempDir dir;
  Outputs result;
  for (const bool planned : {true, false}) {
    OutputFile out(host::SystemHostIo(), (dir / "out").string());
    std::string warnings;
    const std::unique_ptr<RecordWriter> writer = WriterOf(c.style, out, options, warnings);
    std::uint64_t& count = planned ? result.plannedCount : result.valueCount;
    auto* const text = dynamic_cast<TextFormatWriter*>(writer.get());
    if (planned && text != nullptr) {
      static_cast<ChunkFormat&>(*text).Begin(fields, codecs, recordLength);
      ChunkPipeline pipeline(out, *text, workers);
      runs([&](const StoredRun& run) { return SubmitRun(pipeline, run, source); });
      pipeline.Finish();
      count = pipeline.Written();
      writer->Finish();
      result.planned = Text(dir / "out");
      continue;
    }
    if (planned) {
      writer->BeginStored(fields, codecs, recordLength);
    } else {
      writer->RecordWriter::BeginStored(fields, codecs, recordLength);
    }
    runs([&](const StoredRun& run) {
      return planned ? writer->WriteRun(run, source, count)
                     : writer->RecordWriter::WriteRun(run, source, count);
    });
    writer->Finish();
    (planned ? result.planned : result.values) = Text(dir / "out") + warnings;
  }
  return result;
}

// Where two texts first differ, for the message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "at byte " + std::to_string(at) + ": plan '" + a.substr(from, 80) + "' values '" +
         b.substr(from, 80) + "'";
}

// Every table of the corpus, flavours included, whatever of it can be read.
std::vector<fs::path> CorpusTables() {
  std::vector<fs::path> tables;
  for (const fs::path& dir :
       {fs::path(KORVELIN_CORPUS_DIR), fs::path(KORVELIN_CORPUS_DIR) / "flavours"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string extension = entry.path().extension().string();
      for (char& ch : extension)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (extension == ".dbf") tables.push_back(entry.path());
    }
  }
  std::sort(tables.begin(), tables.end());
  return tables;
}

TEST(TextPlan, EveryCorpusTableComesOutAsTheValuePathWritesIt) {
  std::size_t compared = 0;
  for (const fs::path& table : CorpusTables()) {
    for (const Case& c : Cases) {
      dbf::TableReader reader(host::SystemHostIo());
      dbf::ReaderOptions readerOptions;
      readerOptions.rules.allTypes = true;
      readerOptions.memos = true;
      // Half the cases stop at a damaged memo, half write it blank: both paths alike.
      readerOptions.blankBadMemos = c.memoText;
      if (reader.Open(table.string(), readerOptions)) continue;
      const dbf::TableHeader& h = reader.Header();
      std::vector<std::size_t> shown;
      std::vector<dbf::FieldInfo> fields;
      std::vector<dbf::Codec> codecs;
      for (std::size_t i = 0; i < h.fields.size(); ++i) {
        if (h.fields[i].system) continue;
        shown.push_back(i);
        fields.push_back(h.fields[i]);
        codecs.push_back(h.codecs[i]);
      }
      const auto page =
          codepage::FromLanguageDriver(h.languageDriver).value_or(*codepage::FindByName("cp437"));
      const WriterOptions options = OptionsOf(c, page);
      ReaderSource source(reader, shown);
      // The records are read once and written by both paths.
      std::vector<std::vector<std::uint8_t>> runs;
      std::vector<std::uint32_t> firsts;
      for (auto records = reader.NextRecords(); !records.empty(); records = reader.NextRecords()) {
        runs.emplace_back(records.begin(), records.end());
        firsts.push_back(reader.RecordNumber() -
                         static_cast<std::uint32_t>(records.size() / h.recordLength) + 1);
      }
      const Outputs outputs =
          WriteBoth(c, options, fields, codecs, h.recordLength, source, [&](const auto& write) {
            for (std::size_t r = 0; r < runs.size(); ++r) {
              StoredRun run{runs[r], h.recordLength, firsts[r], c.deleted};
              if (!write(run)) return;
            }
          });
      EXPECT_EQ(outputs.plannedCount, outputs.valueCount) << table << " " << c.name;
      EXPECT_TRUE(outputs.planned == outputs.values)
          << table << " " << c.name << " " << FirstDifference(outputs.planned, outputs.values);
      ++compared;
    }
  }
  EXPECT_GT(compared, 300u);
}

// Fields of every step, at every reach: narrow ones before and at the record's end, wide ones,
// dates too short for the plan, and records shorter than sixteen bytes.
struct MadeTable {
  std::vector<dbf::FieldInfo> fields;
  std::vector<dbf::Codec> codecs;
  std::uint32_t length = 1;

  void Add(char type, std::uint32_t width, dbf::Codec codec) {
    dbf::FieldInfo f;
    f.name = std::string(1, type) + std::to_string(fields.size());
    f.type = type;
    f.offset = length;
    f.width = width;
    length += width;
    fields.push_back(f);
    codecs.push_back(codec);
  }
};

// A binary field's bytes: a likely value, blanks, any bytes, or zeros (the kind).
void AddBinary(std::vector<std::uint8_t>& records, const dbf::FieldInfo& f, int kind,
               std::mt19937& random) {
  std::uint64_t bits = 0;
  switch (kind) {
    case 0:
      if (f.type == 'T') {
        // A day of the years written, at a time of day (sometimes a millisecond short).
        const std::uint64_t day = 1'721'426 + random() % 3'650'000;
        const std::uint64_t ms = random() % 86'400'000;
        bits = day | ms << 32;
      } else if (f.type == 'B') {
        const double values[] = {0.1, -2.5, 1e21, 123456.75, -0.0, 5e-324};
        bits = std::bit_cast<std::uint64_t>(values[random() % 6] *
                                            static_cast<double>(random() % 3 + 1));
      } else {
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(random()) - (1 << 30));
      }
      break;
    case 1:
      bits = 0x2020202020202020u;
      break;
    case 2:
      bits = (std::uint64_t{random()} << 32) | random();
      break;
    default:
      break;
  }
  for (std::uint32_t i = 0; i < f.width; ++i)
    records.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// A run of a few thousand records is shared among 0, 1 and 3 workers: the random records come
// out alike in short runs and in long ones, and a memo that cannot be
// read stops both paths at its record.
TEST(TextPlan, RandomRecordsOfAwkwardBytesComeOutAsTheValuePathWritesThem) {
  using dbf::Codec;
  MadeTable wide;
  for (const std::uint32_t width : {1u, 2u, 7u, 8u, 15u, 16u, 17u, 25u, 33u, 40u}) {
    wide.Add('C', width, Codec::Text);
  }
  wide.Add('N', 12, Codec::Number);
  wide.Add('N', 3, Codec::Number);
  wide.Add('D', 8, Codec::Date);
  wide.Add('D', 6, Codec::Date);
  wide.Add('L', 1, Codec::Logical);
  wide.Add('M', 10, Codec::MemoDigits);
  wide.Add('I', 4, Codec::IntLe);
  wide.Add('Y', 8, Codec::Currency);
  wide.Add('B', 8, Codec::DoubleLe);
  wide.Add('T', 8, Codec::DateTime);
  wide.Add('C', 3, Codec::Text);  // at the record's end: looked at backwards
  MadeTable narrow;               // shorter than 16 bytes: copied out first
  narrow.Add('C', 3, Codec::Text);
  narrow.Add('N', 4, Codec::Number);
  narrow.Add('L', 1, Codec::Logical);

  // Bytes that each need something of some format, and the plain ones around them.
  static constexpr char awkward[] = "  aZ09.-+eE,\"\r\n\t\\\x01\x7f\x82\xe9\xff";
  const std::string alphabet = std::string(awkward) + std::string(1, '\0');
  std::mt19937 random(12);
  const auto page = *codepage::FindByName("cp850");
  constexpr std::uint32_t Records = 3000;
  constexpr std::uint32_t Unreadable = 1800;  // its memo, in the long run
  for (const MadeTable* table : {&wide, &narrow}) {
    std::vector<std::uint8_t> records;
    for (std::uint32_t r = 0; r < Records; ++r) {
      records.push_back(r % 7 == 0 ? '*' : ' ');
      for (const dbf::FieldInfo& f : table->fields) {
        // Mostly plain values, some blank, some awkward: each path taken often.
        const int kind = static_cast<int>(random() % 4);
        if (f.type == 'M') {
          const bool blank = kind == 1 && r + 1 != Unreadable;
          const std::string pointer = blank ? "          " : "       " + std::to_string(100 + kind);
          records.insert(records.end(), pointer.begin(), pointer.end());
          continue;
        }
        if (std::string_view("IYBT").find(f.type) != std::string_view::npos) {
          AddBinary(records, f, kind, random);
          continue;
        }
        if (kind == 3 && f.type == 'D' && f.width == 8) {
          // The days the calendar's rules decide.
          static constexpr const char* days[] = {"19000229", "20000229", "20230229", "20240229",
                                                 "20231301", "20230431", "00000000", "2023 1 1"};
          const char* day = days[random() % 8];
          records.insert(records.end(), day, day + 8);
          continue;
        }
        for (std::uint32_t i = 0; i < f.width; ++i) {
          char c = f.type == 'D'   ? static_cast<char>('0' + random() % 10)
                   : f.type == 'L' ? "TtFfNnYy? x"[random() % 11]
                                   : static_cast<char>('a' + random() % 26);
          if (kind == 1) c = ' ';
          if (kind == 2) c = alphabet[random() % alphabet.size()];
          // Numbers right-aligned, or padded with NULs after their digits as some writers do.
          if (kind == 3 && f.type == 'N' && r % 2 == 0) {
            c = i + 3 < f.width ? ' ' : static_cast<char>('0' + i);
          } else if (kind == 3 && f.type == 'N') {
            c = i < 2 ? static_cast<char>('1' + i) : '\0';
          }
          records.push_back(static_cast<std::uint8_t>(c));
        }
      }
    }
    FieldSource source(table->fields, table->codecs);
    for (const auto& [failAt, workers] :
         {std::pair{0u, 0u}, {0u, 1u}, {0u, 3u}, {Unreadable, 0u}, {Unreadable, 3u}}) {
      source.failAt = failAt;
      for (const Case& c : Cases) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const WriterOptions options = OptionsOf(c, page);
        const Outputs outputs = WriteBoth(
            c, options, table->fields, table->codecs, table->length, source,
            [&](const auto& write) {
              // In runs of different sizes, as the reader's buffer gives them.
              const std::size_t sizes[] = {1, 7, 64, 400, 2500};
              std::size_t at = 0;
              for (std::size_t k = 0; at < Records; ++k) {
                const std::size_t count = std::min(sizes[k % 5], Records - at);
                const auto run =
                    std::span(records).subspan(at * table->length, count * table->length);
                if (!write(StoredRun{run, table->length, static_cast<std::uint32_t>(at + 1),
                                     c.deleted})) {
                  return;
                }
                at += count;
              }
            },
            workers);
        EXPECT_EQ(outputs.plannedCount, outputs.valueCount) << c.name << " " << failAt;
        EXPECT_TRUE(outputs.planned == outputs.values)
            << c.name << " " << failAt << " " << FirstDifference(outputs.planned, outputs.values);
      }
    }
  }
}

}  // namespace
}  // namespace korvelin::exporter

#include "export/chunk_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_host_io.h"
#include "support/temp_dir.h"

namespace korvelin::exporter {
namespace {

// Records of 8 bytes: the deletion flag, then the number as 7 digits.
constexpr std::size_t Length = 8;

std::vector<std::uint8_t> Records(std::uint32_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t n = 1; n <= count; ++n) {
    const std::string text =
        std::string(n % 5 == 0 ? "*" : " ") + std::to_string(10000000 + n).substr(1);
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  return bytes;
}

// A line per record chosen: its number and text. The first chunks take longest, so that with
// workers the later ones are done first; a record numbered `failAt` cannot be read, and one
// numbered `throwAt` makes Format throw.
class LineFormat final : public ChunkFormat {
 public:
  std::uint32_t failAt = 0;
  std::uint32_t throwAt = 0;

  void Begin(std::span<const dbf::FieldInfo>, std::span<const dbf::Codec>, std::size_t) override {}
  void Finish() override {}
  std::size_t Prepare(Chunk& chunk, ValueSource& /*source*/) override {
    for (std::size_t i = 0; i < chunk.count; ++i) {
      if (chunk.Number(i) == failAt) return i;
    }
    return chunk.count;
  }
  void Format(Chunk& chunk) const override {
    if (chunk.firstNumber < 4 * RecordsPerChunk) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    for (std::size_t i = 0; i < chunk.ready; ++i) {
      if (chunk.Number(i) == throwAt) throw std::runtime_error("no memory");
      if (!chunk.IsChosen(i)) continue;
      const auto record = chunk.Record(i);
      chunk.text.Append(std::to_string(chunk.Number(i)) + ":");
      chunk.text.Append(std::string_view(reinterpret_cast<const char*>(record.data()), Length));
      chunk.text.Append('\n');
      chunk.EndRecord();
      if (record[1] == '0' && record[7] == '7') {
        NoteWarning(chunk.warnings, "seven", 0, chunk.Number(i), "ends in 7");
      }
    }
  }
  static constexpr std::uint32_t RecordsPerChunk = Chunk::RingWindowBytes / Length;
};

class NoValues final : public ValueSource {
 public:
  bool Decode(std::span<const std::uint8_t>, std::uint32_t, std::size_t,
              dbf::FieldValue&) override {
    return true;
  }
};

struct Outcome {
  std::string text;
  std::uint64_t written = 0;
  bool failed = false;
  std::string failure;
  std::vector<FormatWarning> warnings;
  std::size_t entries = 0;  // files left in the directory
};

// The table's records through the pipeline into a file, as the export loop hands them on.
Outcome Export(const std::vector<std::uint8_t>& table, LineFormat& format, unsigned workers,
               Deleted deleted = Deleted::Keep, host::HostIo& io = host::SystemHostIo()) {
  ::korvelin::testing::TempDir dir;
  Outcome outcome;
  const std::string path = (dir / "out.txt").string();
  try {
    OutputFile out(io, path);
    ChunkPipeline pipeline(out, format, workers);
    NoValues values;
    try {
      std::size_t at = 0;
      while (at < table.size()) {
        Chunk& chunk = pipeline.Next();
        const auto window = chunk.Window(Length, (table.size() - at) / Length);
        const std::size_t size = std::min(window.size(), table.size() - at);
        std::memcpy(window.data(), table.data() + at, size);
        chunk.Hold(size / Length, static_cast<std::uint32_t>(at / Length) + 1, deleted);
        at += size;
        if (!pipeline.Submit(chunk, values)) break;
      }
      pipeline.Finish();
      out.Commit();
    } catch (...) {
      outcome.written = pipeline.Written();
      throw;
    }
    outcome.written = pipeline.Written();
    outcome.warnings = pipeline.Warnings();
  } catch (const std::exception& e) {
    outcome.failed = true;
    outcome.failure = e.what();
  }
  if (std::filesystem::exists(path)) outcome.text = dir.ReadFile("out.txt");
  outcome.entries =
      static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
  return outcome;
}

std::string Expected(const std::vector<std::uint8_t>& table, std::uint32_t last,
                     Deleted deleted = Deleted::Keep) {
  std::string text;
  for (std::uint32_t n = 1; n <= last; ++n) {
    const char* record = reinterpret_cast<const char*>(table.data()) + (n - 1) * Length;
    if (!Chosen(deleted, static_cast<std::uint8_t>(record[0]))) continue;
    text += std::to_string(n) + ":" + std::string(record, Length) + "\n";
  }
  return text;
}

// Three lone chunks and a part of one, many chunks of a ring.
constexpr std::uint32_t Count = 3 * Chunk::LoneWindowBytes / Length + 123;

TEST(ChunkPipeline, WritesEveryChunkInOrderWhateverOrderTheyAreFormattedIn) {
  const auto table = Records(Count);
  for (const unsigned workers : {0u, 1u, 3u}) {
    for (const Deleted deleted : {Deleted::Keep, Deleted::Skip}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      LineFormat format;
      const Outcome outcome = Export(table, format, workers, deleted);
      ASSERT_FALSE(outcome.failed) << outcome.failure;
      EXPECT_TRUE(outcome.text == Expected(table, Count, deleted));
      EXPECT_EQ(outcome.written, deleted == Deleted::Keep ? Count : Count - Count / 5);
      // Every number ending in 7 (none of them deleted): one warning, with its first record.
      ASSERT_EQ(outcome.warnings.size(), 1u);
      EXPECT_EQ(outcome.warnings[0].firstRecord, 7u);
      EXPECT_EQ(outcome.warnings[0].count, (Count - 7) / 10 + 1);
    }
  }
}

TEST(ChunkPipeline, AFailedReadMidChunkWritesOnlyTheRecordsBeforeIt) {
  const auto table = Records(Count);
  for (const unsigned workers : {0u, 1u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    LineFormat format;
    format.failAt = 5 * LineFormat::RecordsPerChunk + 77;
    const Outcome outcome = Export(table, format, workers);
    ASSERT_FALSE(outcome.failed) << outcome.failure;
    EXPECT_TRUE(outcome.text == Expected(table, format.failAt - 1));
    EXPECT_EQ(outcome.written, format.failAt - 1);
  }
}

TEST(ChunkPipeline, AFailingWriteDiscardsTheOutputAndCountsWhatWentOut) {
  const auto table = Records(Count);
  for (const unsigned workers : {0u, 1u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    ::korvelin::testing::FaultHostIo io;
    io.fails = [writes = 0](std::string_view call) mutable {
      return call == "write" && ++writes == 3 ? ENOSPC : 0;
    };
    LineFormat format;
    const Outcome outcome = Export(table, format, workers, Deleted::Keep, io);
    EXPECT_TRUE(outcome.failed);
    EXPECT_NE(outcome.failure.find("out.txt"), std::string::npos) << outcome.failure;
    EXPECT_EQ(outcome.entries, 0u) << "a file was left";
    // Two chunks' writes went out whole.
    const std::size_t window = workers == 0 ? Chunk::LoneWindowBytes : Chunk::RingWindowBytes;
    EXPECT_EQ(outcome.written, 2 * window / Length);
  }
}

TEST(ChunkPipeline, WhatAFormatThrowsOnAWorkerEndsTheExport) {
  const auto table = Records(Count);
  for (const unsigned workers : {0u, 1u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    LineFormat format;
    format.throwAt = 3 * LineFormat::RecordsPerChunk + 5;
    const Outcome outcome = Export(table, format, workers);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.failure, "no memory");
    EXPECT_EQ(outcome.entries, 0u) << "a file was left";
    EXPECT_LE(outcome.written, 3 * LineFormat::RecordsPerChunk);
  }
}

// Values read on the calling thread: each a text in the source's own buffer, which the next
// read overwrites, and the read of record `failAt` fails.
class MemoTexts final : public ValueSource {
 public:
  std::uint32_t failAt = 0;
  bool Decode(std::span<const std::uint8_t>, std::uint32_t number, std::size_t column,
              dbf::FieldValue& value) override {
    if (number == failAt && column == 1) return false;
    text_ = "memo " + std::to_string(number) + "." + std::to_string(column);
    value = {};
    value.kind = dbf::ValueKind::Memo;
    value.bytes = text_;
    return true;
  }

 private:
  std::string text_;
};

// A line per record chosen of the texts Prepare kept for it, in order.
class MemoFormat final : public ChunkFormat {
 public:
  void Begin(std::span<const dbf::FieldInfo>, std::span<const dbf::Codec>, std::size_t) override {}
  std::size_t Prepare(Chunk& chunk, ValueSource& source) override {
    const std::size_t columns[] = {0, 1};
    return PrepareColumns(chunk, source, columns);
  }
  void Format(Chunk& chunk) const override {
    for (std::size_t k = 0; k < chunk.prepared.size(); ++k) {
      const dbf::FieldValue value = chunk.Prepared(k);
      chunk.text.Append(value.bytes);
      chunk.text.Append(chunk.prepared[k].column == 1 ? '\n' : ' ');
      if (chunk.prepared[k].column == 1) chunk.EndRecord();
    }
  }
  void Finish() override {}
};

TEST(ChunkPipeline, ValuesReadOnTheCallingThreadAreTheChunksOwnInRecordOrder) {
  const auto table = Records(Count);
  for (const unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    ::korvelin::testing::TempDir dir;
    OutputFile out(host::SystemHostIo(), (dir / "out.txt").string());
    MemoFormat format;
    ChunkPipeline pipeline(out, format, workers);
    MemoTexts source;
    source.failAt = Count - 1000;
    std::size_t at = 0;
    while (at < table.size()) {
      Chunk& chunk = pipeline.Next();
      const auto window = chunk.Window(Length, (table.size() - at) / Length);
      const std::size_t size = std::min(window.size(), table.size() - at);
      std::memcpy(window.data(), table.data() + at, size);
      chunk.Hold(size / Length, static_cast<std::uint32_t>(at / Length) + 1, Deleted::Skip);
      at += size;
      if (!pipeline.Submit(chunk, source)) break;
    }
    pipeline.Finish();
    out.Commit();
    std::string expected;
    std::uint64_t records = 0;
    for (std::uint32_t n = 1; n < source.failAt; ++n) {
      if (n % 5 == 0) continue;  // deleted
      expected += "memo " + std::to_string(n) + ".0 memo " + std::to_string(n) + ".1\n";
      ++records;
    }
    EXPECT_TRUE(dir.ReadFile("out.txt") == expected);
    EXPECT_EQ(pipeline.Written(), records);
  }
}

}  // namespace
}  // namespace korvelin::exporter

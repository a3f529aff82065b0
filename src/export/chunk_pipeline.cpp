#include "export/chunk_pipeline.h"

#include <algorithm>
#include <stdexcept>

namespace korvelin::exporter {

void ChunkText::Grow(std::size_t more) {
  // Doubling: a chunk's text reaches its size in a few steps and keeps it for every later use.
  const std::size_t capacity = std::max({size_ + more, capacity_ * 2, std::size_t{4096}});
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  if (capacity_ > 0) std::memcpy(bytes.get(), bytes_.get(), capacity_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

void NoteWarning(std::vector<FormatWarning>& warnings, std::string_view kind, std::uint32_t column,
                 std::uint32_t record, std::string_view text, std::uint64_t count) {
  for (FormatWarning& warning : warnings) {
    if (warning.kind == kind && warning.column == column) {
      warning.count += count;
      return;
    }
  }
  warnings.push_back({std::string(kind), column, record, std::string(text), count});
}

std::span<std::uint8_t> Chunk::Window(std::size_t length, std::uint64_t most) {
  const std::uint64_t fit =
      std::max<std::size_t>(1, windowBytes / std::max<std::size_t>(length, 1));
  const auto whole = static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(fit, most)));
  // Never shrunk: a chunk keeps its buffer for every window of the table.
  if (records.size() < whole * length) records.resize(whole * length);
  recordLength = length;
  count = 0;
  return {records.data(), whole * length};
}

void Chunk::Hold(std::size_t read, std::uint32_t first, Deleted chosen) {
  count = read;
  firstNumber = first;
  deleted = chosen;
  ready = 0;
  prepared.clear();
  preparedBytes.clear();
  text.Clear();
  ends.clear();
  warnings.clear();
  deferred.clear();
}

void Chunk::Prepare(std::size_t record, std::size_t column, const dbf::FieldValue& value) {
  PreparedValue& kept = prepared.emplace_back();
  kept.record = static_cast<std::uint32_t>(record);
  kept.column = static_cast<std::uint32_t>(column);
  kept.value = value;
  kept.at = static_cast<std::uint32_t>(preparedBytes.size());
  kept.size = static_cast<std::uint32_t>(value.bytes.size());
  preparedBytes.append(value.bytes);
}

dbf::FieldValue Chunk::Prepared(std::size_t i) const {
  dbf::FieldValue value = prepared[i].value;
  value.bytes = std::string_view(preparedBytes).substr(prepared[i].at, prepared[i].size);
  return value;
}

std::size_t PrepareColumns(Chunk& chunk, ValueSource& source, std::span<const std::size_t> columns,
                           const std::function<bool(std::size_t, const std::uint8_t*)>& unread) {
  if (columns.empty()) return chunk.count;
  dbf::FieldValue value;
  for (std::size_t i = 0; i < chunk.count; ++i) {
    if (!chunk.IsChosen(i)) continue;
    const std::size_t kept = chunk.prepared.size();
    const std::size_t keptBytes = chunk.preparedBytes.size();
    for (const std::size_t column : columns) {
      if (unread && unread(column, chunk.Record(i).data())) continue;
      if (!source.Decode(chunk.Record(i), chunk.Number(i), column, value)) {
        chunk.prepared.resize(kept);
        chunk.preparedBytes.resize(keptBytes);
        return i;
      }
      chunk.Prepare(i, column, value);
    }
  }
  return chunk.count;
}

namespace {

// Chunks in the ring for each worker: one formatting, one formatted waiting to be written, so
// that a worker never waits for the caller's writing; and two for the caller, the one it reads
// into and the one it writes.
constexpr std::size_t ChunksPerWorker = 2;
constexpr std::size_t CallersChunks = 2;

}  // namespace

ChunkPipeline::ChunkPipeline(OutputFile& out, ChunkFormat& format, unsigned workers)
    : out_(out), format_(format), putBefore_(out.RecordsPut()) {
  if (!format.WorkersPay()) workers = 0;
  if (workers > 0) {
    const std::size_t size = workers * ChunksPerWorker + CallersChunks;
    workers_ = std::make_unique<JobQueue>(
        workers, size, [this](std::size_t slot) { format_.Format(*ring_[slot]); });
    // No thread to be had: the caller formats, as with none asked for.
    if (workers_->Count() == 0) workers_.reset();
  }
  const std::size_t size = workers_ ? workers * ChunksPerWorker + CallersChunks : 1;
  for (std::size_t i = 0; i < size; ++i) {
    ring_.push_back(std::make_unique<Chunk>());
    if (workers_) ring_.back()->windowBytes = Chunk::RingWindowBytes;
  }
}

ChunkPipeline::~ChunkPipeline() { workers_.reset(); }

bool ChunkPipeline::Formatted(std::uint64_t sequence) const {
  return !workers_ || workers_->Done(sequence % ring_.size());
}

Chunk& ChunkPipeline::Next() {
  // The oldest chunks go out as soon as they are formatted, and must when the ring is full.
  while (oldest_ < handed_ && (handed_ - oldest_ == ring_.size() || Formatted(oldest_))) {
    WriteOldest();
  }
  return *ring_[handed_ % ring_.size()];
}

void ChunkFormat::WriteDeferred(const Chunk& /*chunk*/, ValueSource& /*source*/) {
  throw std::logic_error("a format deferred records it cannot write");
}

bool ChunkPipeline::Submit(Chunk& chunk, ValueSource& source) {
  source_ = &source;
  chunk.ready = std::min(format_.Prepare(chunk, source), chunk.count);
  const std::size_t slot = handed_ % ring_.size();
  ++handed_;
  if (workers_) {
    workers_->Hand(slot);
  } else {
    format_.Format(chunk);
  }
  return chunk.ready == chunk.count;
}

void ChunkPipeline::Finish() {
  while (oldest_ < handed_) WriteOldest();
}

void ChunkPipeline::WriteOldest() {
  const std::size_t slot = oldest_ % ring_.size();
  if (workers_) workers_->Await(slot);
  ++oldest_;
  WriteChunk(*ring_[slot]);
}

void ChunkPipeline::WriteChunk(Chunk& chunk) {
  try {
    if (!chunk.deferred.empty()) {
      format_.WriteDeferred(chunk, *source_);
    } else if (!chunk.ends.empty()) {  // a chunk of no record chosen may have no text at all
      out_.WriteRecords(chunk.text.View(), chunk.ends);
    }
  } catch (const OutputError&) {
    written_ = std::max(out_.RecordsDelivered(), putBefore_) - putBefore_;
    throw;
  }
  written_ += chunk.RecordsGiven();
  for (const FormatWarning& w : chunk.warnings) {
    NoteWarning(warnings_, w.kind, w.column, w.firstRecord, w.text, w.count);
  }
}

}  // namespace korvelin::exporter

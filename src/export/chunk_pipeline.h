#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/field_value.h"
#include "export/format_options.h"
#include "export/output_file.h"
#include "export/record_writer.h"
#include "export/workers.h"

// The export of a table's records as text: the reader's windows of stored records (chunks)
// are prepared on the calling thread in record order (whatever calls the host, such as a
// memo's read), formatted by a pure kernel per format (on workers, when there are any), and
// written out in record order by the calling thread, which counts the records whose text the
// output took.
namespace korvelin::exporter {

// The text a format makes of a chunk: bytes grown as needed, kept between the chunk's uses.
class ChunkText {
 public:
  // Room for `size` more bytes at the end; Advance says how many of them were filled.
  char* Reserve(std::size_t size) {
    if (size > capacity_ - size_) Grow(size);
    return bytes_.get() + size_;
  }
  void Advance(std::size_t size) { size_ += size; }
  void Append(std::string_view text) {
    if (text.empty()) return;  // an empty view may have no address, which memcpy must not get
    std::memcpy(Reserve(text.size()), text.data(), text.size());
    size_ += text.size();
  }
  void Append(char c) {
    *Reserve(1) = c;
    ++size_;
  }
  // Empties the text; the bytes stay where they were, for a format that lays its lines once
  // (see Chunk::formatMark).
  void Clear() { size_ = 0; }

  std::size_t Size() const { return size_; }
  std::string_view View() const { return {bytes_.get(), size_}; }

 private:
  void Grow(std::size_t more);

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Something a format changed of values while formatting (say, an empty line), for the table's
// summary: its kind, the field (of those the format was given), the first record it was seen
// in (by its number in the table) and what was seen there, and how often it happened.
struct FormatWarning {
  std::string kind;
  std::uint32_t column = 0;
  std::uint32_t firstRecord = 0;
  std::string text;
  std::uint64_t count = 0;
};

// Adds `count` of the warning `kind` of `column` to `warnings`: counted with one of the same
// kind and column when there is one (which keeps its first record), else added.
void NoteWarning(std::vector<FormatWarning>& warnings, std::string_view kind, std::uint32_t column,
                 std::uint32_t record, std::string_view text, std::uint64_t count = 1);

// A value of a record read on the calling thread for Format: field `column` (of those the
// format was given) of record `record` of the chunk (0 first); its bytes are the chunk's (see
// Chunk::Prepared).
struct PreparedValue {
  std::uint32_t record = 0;
  std::uint32_t column = 0;
  dbf::FieldValue value;
  std::uint32_t at = 0;  // its bytes, in Chunk::preparedBytes
  std::uint32_t size = 0;
};

// One window of stored records, read into the chunk's own buffer, and what becomes of it.
struct Chunk {
  // The window: `count` records of `recordLength` bytes, the first numbered `firstNumber`
  // in the table, and which of them --deleted chooses.
  std::vector<std::uint8_t> records;
  std::size_t count = 0;
  std::size_t recordLength = 0;
  std::uint32_t firstNumber = 1;
  Deleted deleted = Deleted::Keep;

  // Prepare's: the records of the window (from the first) that are ready to format; fewer
  // than `count` when a value of the next could not be read, and the export ends after them.
  std::size_t ready = 0;
  // What Prepare read for Format, in record order.
  std::vector<PreparedValue> prepared;
  std::string preparedBytes;

  // Format's: the text of the records chosen among those ready, where each one's text ends in
  // it (one end per record, in order), and the warnings of its values.
  ChunkText text;
  std::vector<std::uint32_t> ends;
  std::vector<FormatWarning> warnings;
  // The format's own note of what `text` holds from the chunk's last use (prn: how many of
  // its lines are laid blank); 0 for a new chunk.
  std::size_t formatMark = 0;
  // Records Format left to the calling thread (a value that needs the host or the format's
  // rules), in record order: each stands where `endsBefore` records of `ends` came before it,
  // and is written by ChunkFormat::WriteDeferred in its place.
  struct Deferred {
    std::uint32_t record;
    std::uint32_t endsBefore;
  };
  std::vector<Deferred> deferred;
  // Format's working memory (text decoded from the table's page, say), kept between uses.
  std::string scratch;

  // The buffer the window is read into: whole records of `length` bytes, at most `most` of
  // them and about `windowBytes` in all (one at least).
  std::span<std::uint8_t> Window(std::size_t length, std::uint64_t most);
  // Says what was read into the window: `read` records, the first numbered `first`, of which
  // those `chosen` are written.
  void Hold(std::size_t read, std::uint32_t first, Deleted chosen);

  std::span<const std::uint8_t> Records() const { return {records.data(), count * recordLength}; }
  std::span<const std::uint8_t> Record(std::size_t i) const {
    return {records.data() + i * recordLength, recordLength};
  }
  std::uint32_t Number(std::size_t i) const { return firstNumber + static_cast<std::uint32_t>(i); }
  bool IsChosen(std::size_t i) const { return Chosen(deleted, records[i * recordLength]); }

  // Keeps `value` of field `column` of record `record` for Format, its bytes copied.
  void Prepare(std::size_t record, std::size_t column, const dbf::FieldValue& value);
  // The value kept as prepared[i], its bytes viewing the chunk's copy.
  dbf::FieldValue Prepared(std::size_t i) const;

  // Says that the text of a record is all in `text`.
  void EndRecord() { ends.push_back(static_cast<std::uint32_t>(text.Size())); }
  // Leaves record `i` to WriteDeferred, in its place after the records ended so far.
  void Defer(std::size_t i) {
    deferred.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(ends.size())});
  }
  // The records whose text this chunk gives the output.
  std::size_t RecordsGiven() const { return ends.size() + deferred.size(); }

  // About this many bytes of records are read at once (set by the pipeline): enough that
  // handing a chunk over costs nothing beside formatting it, few enough that a ring of them
  // stays small.
  std::size_t windowBytes = LoneWindowBytes;
  // A chunk alone is read in windows as long as the output's writes, which spares calls into
  // the kernel; a ring of them in shorter ones.
  static constexpr std::size_t LoneWindowBytes = 1024 * 1024;
  static constexpr std::size_t RingWindowBytes = 128 * 1024;
};

// A Prepare for the formats that need some fields' values read on the calling thread (a memo's
// text): fields `columns` (of those the format was given) of each record chosen, read through
// `source` and kept in the chunk (Chunk::Prepare), in record order and, within a record, in the
// order of `columns`. Returns the records ready: every one, or those before the first whose
// value could not be read (whose values read before it are taken back). `unread(column,
// record)`, when given, names values that need no reading (a blank memo pointer).
std::size_t PrepareColumns(
    Chunk& chunk, ValueSource& source, std::span<const std::size_t> columns,
    const std::function<bool(std::size_t, const std::uint8_t*)>& unread = {});

// One output format's kernel over chunks, made for one table's fields.
class ChunkFormat {
 public:
  virtual ~ChunkFormat() = default;
  // On the calling thread, before the first chunk: the plan for the table's `fields` (stored
  // as `codecs` say, in records of `recordLength` bytes), and the text before the records.
  virtual void Begin(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
                     std::size_t recordLength) = 0;
  // On the calling thread, chunk after chunk in record order, before the chunk is handed out:
  // reads into it what Format needs of the host (a memo's text), through `source`. Returns how
  // many records (from the first) are ready: every one, or those before a record whose value
  // could not be read.
  virtual std::size_t Prepare(Chunk& chunk, ValueSource& source) = 0;
  // On any thread: formats the chunk's records that are ready and chosen, each ended by
  // EndRecord. Pure: reads only the chunk and the format's own plan, writes only the chunk.
  virtual void Format(Chunk& chunk) const = 0;
  // On the calling thread, in record order, in place of the pipeline's writing of a chunk
  // whose Format deferred records: writes the chunk's text into the output with the deferred
  // records formatted in their places, their values read through `source` (the same as
  // Prepare's). Only a format that defers records has it called.
  virtual void WriteDeferred(const Chunk& chunk, ValueSource& source);
  // On the calling thread, after the last chunk is written: the text after the records, and
  // the output committed (under its final name, for a file).
  virtual void Finish() = 0;
  // Whether formatting the table's chunks (after Begin) costs enough beside reading and
  // writing their bytes for workers to pay, each chunk's bytes moving between cores; when
  // not, the pipeline formats them on the calling thread whatever the workers asked for.
  virtual bool WorkersPay() const { return true; }
};

// The chunks of one table's export into `out`, formatted by `format`: with no workers on the
// calling thread as each is handed on; else by the workers while the caller reads the next,
// and written out in order by the caller. A ring of a few chunks bounds the memory.
//
// The loop:  while (reader gives records into pipeline.Next()) if (!pipeline.Submit(...)) break;
//            pipeline.Finish();
class ChunkPipeline {
 public:
  // `workers`: threads that format chunks beside the caller (0: none, see --threads), when
  // they pay for the format (after its Begin).
  ChunkPipeline(OutputFile& out, ChunkFormat& format, unsigned workers);
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  // A chunk to read the next window into: a free one of the ring, after the oldest one handed
  // on is written out when none is free. Throws what writing or formatting threw.
  Chunk& Next();
  // Hands on the chunk Next gave, its window read and held: prepared here, then formatted and
  // written out in order. False when a value could not be read: the records before it are
  // written, and nothing more may be handed on.
  bool Submit(Chunk& chunk, ValueSource& source);
  // Writes out every chunk handed on. Throws OutputError, or what a format threw.
  void Finish();

  // The records whose text the output took (all of them, on a failed write those it wrote).
  std::uint64_t Written() const { return written_; }
  // The warnings of the chunks written, merged in record order.
  const std::vector<FormatWarning>& Warnings() const { return warnings_; }

 private:
  // Writes out the oldest chunk handed on, once it is formatted.
  void WriteOldest();
  void WriteChunk(Chunk& chunk);
  bool Formatted(std::uint64_t sequence) const;

  OutputFile& out_;
  ChunkFormat& format_;
  const std::uint64_t putBefore_;  // the records the output held before this table's
  std::uint64_t written_ = 0;
  std::vector<FormatWarning> warnings_;
  ValueSource* source_ = nullptr;  // Submit's, for the chunks written later
  // The ring: chunk n (counted from 0 as they are handed on) is ring_[n % size]; those from
  // oldest_ to handed_ are handed on and not yet written.
  std::vector<std::unique_ptr<Chunk>> ring_;
  std::uint64_t oldest_ = 0;
  std::uint64_t handed_ = 0;
  std::unique_ptr<JobQueue> workers_;  // last: it ends before the chunks it formats go
};

}  // namespace korvelin::exporter

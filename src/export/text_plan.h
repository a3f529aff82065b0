#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/field_value.h"
#include "dbf/table_header.h"
#include "export/byte_scan.h"
#include "export/chunk_pipeline.h"
#include "export/output_file.h"
#include "export/record_writer.h"
#include "export/writer_options.h"

namespace korvelin::exporter {

// What a text format writes around its values, set by its writer's Begin: before the first
// field (by the record's deletion flag), before each field, after the last.
struct TextFrame {
  std::string headLive;
  std::string headDeleted;
  std::vector<std::string> prefixes;
  std::string tail;
  // Set for a line of one column: what stands for an empty value so the line is not empty.
  std::optional<std::string> loneEmpty;
  // Set by a format whose bytes the plan's scan does not know (csv of a delimiter other than
  // the comma): every record goes the value path.
  bool valuePathOnly = false;
};

// A text format's rules for what the plan does not write itself: a decoded value of field
// `column`, and stored text (trimmed) that needs quoting, escaping or decoding.
class TextRules {
 public:
  virtual void PutValue(std::size_t column, const dbf::FieldValue& value) = 0;
  virtual void PutText(std::string_view text) = 0;
  // Text of the table already decoded, as PutText writes it once decoded.
  virtual void PutDecoded(std::string_view text) = 0;
  // What PutValue writes for a blank value (ValueKind::Empty) of field `column`.
  virtual std::string BlankText(std::size_t column) = 0;

 protected:
  ~TextRules() = default;
};

// The kernel of the csv, tsv and JSON lines writers over chunks of stored records: a plan made
// once per table gives each field one small step (what it is, where it lies) chosen from its
// codec and the options, and a record is formatted straight from its bytes. Text, numbers,
// dates, logicals and the binary numbers and date-times that need nothing but copying and a
// fixed layout (text decoded from its code page too) are formatted so, on any thread. A record
// holding a value that needs more (text to quote or escape, an impossible date, a memo, a
// null) is deferred to the calling thread, which formats it in its place through the format's
// rules as the output is written, so the text is byte for byte what its writer's Write gives
// for the same values, and every read and warning stays in record order.
class TextPlan {
 public:
  TextPlan(OutputFile& out, TextStyle style, const WriterOptions& options, const TextFrame& frame,
           TextRules& rules)
      : out_(out), style_(style), options_(options), frame_(frame), rules_(rules) {}

  // For the fields of a table, stored as `codecs` say in records of `recordLength` bytes, once
  // the frame is set: whether its records can be formatted (else they go the value path).
  bool Begin(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
             std::size_t recordLength);
  // As ChunkFormat's, once planned.
  std::size_t Prepare(Chunk& chunk, ValueSource& source) const;
  void Format(Chunk& chunk) const;
  void WriteDeferred(const Chunk& chunk, ValueSource& source);
  // The fields read on the calling thread (memos: a read may fail).
  std::span<const std::size_t> EarlyFields() const { return early_; }

 private:
  enum class Step : std::uint8_t {
    Text,
    Number,
    Date,
    Logical,
    Memo,
    Integer,  // I and +
    Currency,
    Double,
    DateTime,
    Value,
  };
  // A field's step, where it lies and how it is scanned, and the texts before and for it.
  struct FieldPlan {
    Step step;
    FieldWindow window;
    bool early;  // a value read before the record is formatted (a memo: its read may fail)
    dbf::Codec codec;
    std::uint32_t offset;
    std::uint32_t width;
    std::uint32_t prefix;  // where its prefix starts in padded_, and how long it is
    std::uint32_t prefixLength;
    std::uint32_t blank;  // Memo, Date: where the text of a blank value starts in padded_
    std::uint32_t blankLength;
  };

  template <TextStyle S>
  void FormatChunk(Chunk& chunk) const;
  template <TextStyle S>
  void WriteDeferredAs(const Chunk& chunk, ValueSource& source);
  // The records [from, to) of those the chunk formatted whole.
  void WriteEnded(const Chunk& chunk, std::size_t from, std::size_t to);
  // Deferred record `r` of the chunk into the output; `prepared` walks the chunk's prepared
  // values in record order.
  template <TextStyle S>
  void WriteRecord(const Chunk& chunk, std::size_t r, std::size_t& prepared, ValueSource& source);
  // Whether field `k` of a record (at `record`) is a memo left blank, which needs no read.
  bool BlankMemo(std::size_t k, const std::uint8_t* record) const;
  // Formats the fields of `record` from field `from` at `p` (and its head first when p is
  // `start`, where its text begins), and returns where the text ends; `from` becomes the count
  // of fields. `OnWorker`: with no source, rules or output (any thread), it stops at the first
  // field it must leave to the calling thread, and `from` says which.
  // `values`: the record's memos (read on the calling thread), by field.
  template <TextStyle S, bool OnWorker>
  char* FormatFields(char*& start, char* p, std::size_t& from, const std::uint8_t* record,
                     std::size_t length, std::uint32_t number, ValueSource* source,
                     const dbf::FieldValue* values, std::string& decoded) const;
  template <TextStyle S, bool OnWorker>
  char* FormatField(char*& start, char* p, std::size_t k, const std::uint8_t* in,
                    const dbf::FieldValue* values, std::string& decoded) const;
  template <TextStyle S, bool OnWorker>
  char* FormatText(char*& start, char* p, const FieldPlan& f, const std::uint8_t* in,
                   std::string& decoded) const;
  template <TextStyle S>
  static char* FormatLogical(char* p, std::uint8_t stored);
  template <TextStyle S, bool OnWorker>
  char* FormatMemo(char*& start, char* p, std::size_t column, const FieldPlan& f,
                   const dbf::FieldValue& value) const;
  // The memos of record `r` of the chunk into `values` (`prepared` walking the chunk's prepared
  // values in record order): the bytes they add to the record's text.
  std::size_t MemosOf(const Chunk& chunk, std::size_t r, std::size_t& prepared,
                      dbf::FieldValue* values) const;
  template <TextStyle S, bool OnWorker>
  char* FormatDecoded(char*& start, char* p, std::string_view text, std::string& decoded) const;
  // Lets `put` write to the output where the formatting stands (`p`), and returns where it
  // stands after (`start` with it). The calling thread's only.
  template <typename Put>
  char* PutThrough(char*& start, char* p, const Put& put) const;
  // Hands a value to the writer's value path, as PutThrough does.
  char* PutByRules(char*& start, char* p, std::size_t column, const dbf::FieldValue& value) const;
  // Texts stored aside in padded_, each followed by room for 16 bytes to be moved at once.
  std::uint32_t AddPadded(std::string_view text);
  static Step StepOf(const dbf::FieldInfo& f, dbf::Codec codec);
  // The text of a binary number or date-time at `p`, or nullptr when it is the value path's
  // (a date-time out of the years written, which is warned of).
  template <TextStyle S>
  static char* FormatBinary(char* p, const FieldPlan& f, const std::uint8_t* in);
  static char* CopyPadded(char* p, const char* padded, std::uint32_t length);

  std::vector<FieldPlan> plan_;
  std::vector<std::size_t> early_;
  // The calling thread's, for the deferred records: their values, the text decoded, the ends
  // of the records written whole.
  mutable std::vector<dbf::FieldValue> values_;
  std::string decoded_;
  std::vector<std::uint32_t> ends_;
  std::string padded_;
  std::uint32_t headLiveAt_ = 0;
  std::uint32_t headDeletedAt_ = 0;
  std::uint32_t tailAt_ = 0;
  std::size_t bound_ = 0;  // the most a record's steps and texts write, and room to spare
  bool planned_ = false;
  OutputFile& out_;
  const TextStyle style_;
  const WriterOptions& options_;
  const TextFrame& frame_;
  TextRules& rules_;
};

}  // namespace korvelin::exporter

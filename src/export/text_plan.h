#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/field_value.h"
#include "dbf/table_header.h"
#include "export/byte_scan.h"
#include "export/output_file.h"
#include "export/record_writer.h"
#include "export/workers.h"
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

// The optimiser of the csv, tsv and JSON lines writers, which writes runs of stored records: a
// plan made once per table gives each field one small step (what it is, where it lies) chosen
// from its codec and the options, and a record is formatted straight from its bytes into room
// reserved in the output for all of it. Text, numbers, dates, logicals and the binary numbers
// and date-times that need nothing but copying and a fixed layout (text decoded from its code
// page too) go out so; the rest (text to quote or escape, impossible dates, memos that need
// more than copying, nulls) goes through the format's rules, so the text is byte for byte
// what its writer's Write gives for the same values. Long runs are formatted in pieces by workers
// as well (see Piece).
class TextPlan {
 public:
  TextPlan(OutputFile& out, TextStyle style, const WriterOptions& options, const TextFrame& frame,
           TextRules& rules)
      : out_(out), style_(style), options_(options), frame_(frame), rules_(rules) {}

  // For the fields of a table, stored as `codecs` say in records of `recordLength` bytes, once
  // the frame is set: whether its records can be formatted (else they go the value path).
  bool Begin(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
             std::size_t recordLength);
  // As RecordWriter::WriteRun.
  bool WriteRun(const StoredRun& run, ValueSource& source, std::uint64_t& written);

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

  // A piece of a long run, formatted by whichever thread takes it into memory of its own. The
  // first thread then writes the pieces out in order, formatting itself the records handed back to
  // it (those that need a value read or the writer's value path): every call to the source and the
  // writer stays on it, in record order.
  struct Unfinished {
    std::uint32_t record;       // in the piece
    std::uint32_t wholeBefore;  // how many records of the piece were formatted whole before it
    std::uint32_t field;        // the first field left to format: the text before it is formatted
    std::uint32_t textEnd;      // where that text ends in the piece's
  };
  struct Piece {
    std::size_t first = 0;  // its records in the run
    std::size_t count = 0;
    std::unique_ptr<char[]> text;
    std::size_t capacity = 0;
    std::vector<std::uint32_t> ends;  // where the text of each record formatted ends
    std::vector<Unfinished> unfinished;
    std::string decoded;
    bool failed = false;  // formatting it threw (out of memory): the first thread formats it all
  };

  template <TextStyle S>
  bool WriteStored(const StoredRun& run, ValueSource& source, std::uint64_t& written);
  template <TextStyle S>
  bool WriteShared(const StoredRun& run, ValueSource& source, std::uint64_t& written);
  template <TextStyle S>
  void FormatPiece(Piece& piece, const StoredRun& run);
  template <TextStyle S>
  bool WritePiece(const Piece& piece, const StoredRun& run, ValueSource& source,
                  std::uint64_t& written);
  void WriteFormatted(const Piece& piece, std::size_t from, std::size_t to, std::size_t& begin,
                      std::uint64_t& written);
  template <TextStyle S>
  bool WriteRecords(const StoredRun& run, std::size_t from, std::size_t to, ValueSource& source,
                    std::uint64_t& written);
  // Record `r` of the run into the output, the text `formatted` of its fields before `field`
  // already formatted elsewhere.
  template <TextStyle S>
  bool WriteRecord(const StoredRun& run, std::size_t r, std::string_view formatted,
                   std::size_t field, ValueSource& source, std::uint64_t& written);
  // Formats the fields of `record` from field `from` at `p` (and its head first when p is
  // `start`, where its text begins), and returns where the text ends; `from` becomes the count
  // of fields. `OnWorker`: on a worker, with no source, writer or output, it stops at the first
  // field it must leave to the first thread, before that field's prefix, and `from` says which.
  template <TextStyle S, bool OnWorker>
  char* FormatFields(char*& start, char* p, std::size_t& from, const std::uint8_t* record,
                     std::size_t length, std::uint32_t number, ValueSource* source,
                     std::string& decoded);
  template <TextStyle S, bool OnWorker>
  char* FormatField(char*& start, char* p, std::size_t k, const std::uint8_t* in,
                    std::string& decoded);
  template <TextStyle S, bool OnWorker>
  char* FormatText(char*& start, char* p, const FieldPlan& f, const std::uint8_t* in,
                   std::string& decoded);
  template <TextStyle S>
  static char* FormatLogical(char* p, std::uint8_t stored);
  template <TextStyle S>
  char* FormatMemo(char*& start, char* p, std::size_t column, const FieldPlan& f);
  template <TextStyle S, bool OnWorker>
  char* FormatDecoded(char*& start, char* p, std::string_view text, std::string& decoded);
  // Lets `put` write to the output where the formatting stands (`p`), and returns where it
  // stands after (`start` with it).
  template <typename Put>
  char* PutThrough(char*& start, char* p, const Put& put);
  // Hands a value to the writer's value path, as PutThrough does.
  char* PutByRules(char*& start, char* p, std::size_t column, const dbf::FieldValue& value);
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
  std::vector<dbf::FieldValue> values_;
  std::string decoded_;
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
  // Started by the first long run; they take its pieces in turn.
  std::unique_ptr<Workers> workers_;
  std::vector<std::unique_ptr<Piece>> pieces_;
};

}  // namespace korvelin::exporter

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dbf/field_value.h"
#include "dbf/table_header.h"
#include "export/chunk_pipeline.h"
#include "export/output_file.h"

namespace korvelin::exporter {

// The fixed-width text the interactive program writes, one line per record: the deletion
// flag as stored, each field's text and its padding, CR LF. Character, numeric and logical
// fields are copied as stored, dates become MM/DD/YYYY, memo fields add only their padding.
// Beyond the interactive program's types (all-types mode): integers (width 11), currency (20),
// doubles (24) right-aligned as numbers, date-times as MM/DD/YYYY HH:MM:SS (19), varchar as its
// text; a null value is blank. After each text come blanks: one, or as many as make the column
// as wide as the name plus one, counting the stored width of the interactive program's types
// (so a date under a long name gets fewer) and the text width of the others.
//
// A chunk's lines are laid in its text, which keeps the blanks of the lines laid once: a record
// costs the copies of its stored bytes (neighbouring ones merged), then each column of values
// is laid down the lines, so that each loop lays one kind of value.
class PrnWriter final : public ChunkFormat {
 public:
  // `header`: a first line of the field names (HeaderLine).
  explicit PrnWriter(OutputFile& out, bool header = false) : out_(out), header_(header) {}

  // The table's _NullFlags field (which holds the null and varchar length bits), or null;
  // before Begin.
  void UseNullFlags(const dbf::FieldInfo* nullFlags) { nullFlags_ = nullFlags; }
  // `fields`: the table's fields in record order, without _NullFlags.
  void Begin(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
             std::size_t recordLength) override;
  // Nothing to read: prn's text is all in the stored bytes.
  std::size_t Prepare(Chunk& chunk, ValueSource& source) override;
  void Format(Chunk& chunk) const override;
  void Finish() override { out_.Commit(); }
  // Copying stored bytes costs less than moving them to another core and back: only the
  // values of the binary types (numbers, date-times) are worth laying on workers.
  bool WorkersPay() const override { return !valueColumns_.empty(); }

  // A line of the field names (after Begin), each where its column starts, padded like the
  // columns, for --header.
  std::string HeaderLine(std::span<const dbf::FieldInfo> fields) const;
  std::size_t LineLength() const { return line_.size(); }

 private:
  // How a column's text is made: copied from the stored bytes (character, numeric, logical
  // and the dates, whose copies are planned apart), none (memos), or laid from its value.
  enum class Source : std::uint8_t { Copy, Date, None, Value };
  // How a column of values is laid: straight from the stored bytes when the field is as wide
  // as its codec needs and never null, else from the decoded value.
  enum class Step : std::uint8_t { Integer, Currency, Double, DateTime, Decoded };
  struct Column {
    Source source;
    Step step;
    bool nullable;
    char type;
    dbf::Codec codec;
    std::uint32_t field;  // of those given to Begin
    std::uint32_t linePosition;
    std::uint32_t recordOffset;
    std::uint32_t width;  // of the text in the line (a date's: its stored width)
  };
  // A copy from the record to the line.
  struct Copy {
    std::uint32_t from;
    std::uint32_t to;
    std::uint32_t length;
  };
  // Records of a chunk that follow each other, and the line the first of them takes.
  struct Run {
    const std::uint8_t* records;
    std::size_t count;
    char* lines;
  };

  void PlanColumn(const dbf::FieldInfo& field, dbf::Codec codec, std::uint32_t index);
  void PlanCopies(const Column& column, const dbf::FieldInfo& field);
  static Step StepFor(const dbf::FieldInfo& field, dbf::Codec codec, std::uint32_t width);
  void MergeCopies();

  // The lines of `count` records at the text's end, each laid blank first if it never was.
  char* LinesFor(Chunk& chunk, std::size_t count) const;
  void LayRun(const Run& run, std::size_t recordLength) const;
  void LayStored(const Run& run, std::size_t recordLength) const;
  void LayValues(const Column& column, const Run& run, std::size_t recordLength) const;
  // A nullable column of stored bytes: blank in the lines of the records whose value is null.
  void BlankNulls(const Column& column, const Run& run, std::size_t recordLength) const;
  std::span<const std::uint8_t> NullFlags(const std::uint8_t* record) const {
    return {record + nullFlagsOffset_, nullFlagsWidth_};
  }
  // A value column's whole text, blanks included.
  static void PutValue(char* out, const Column& column, const dbf::FieldValue& value);

  OutputFile& out_;
  const bool header_;
  const dbf::FieldInfo* nullFlags_ = nullptr;
  std::span<const dbf::FieldInfo> fields_;
  std::vector<Column> columns_;
  std::vector<Copy> copies_;
  std::vector<std::uint32_t> narrowDates_;  // columns of dates narrower than 8 bytes
  std::vector<std::uint32_t> valueColumns_;
  std::vector<std::uint32_t> nullableCopies_;  // columns of stored bytes that may be null
  std::uint32_t nullFlagsOffset_ = 0;
  std::uint32_t nullFlagsWidth_ = 0;
  std::string line_;  // the blank line: padding, date slashes, CR LF
};

// The text width of a field in the line, before its padding.
std::uint32_t PrnTextWidth(const dbf::FieldInfo& field);

}  // namespace korvelin::exporter

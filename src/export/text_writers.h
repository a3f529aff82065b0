#pragma once

#include <string>
#include <vector>

#include "export/chunk_pipeline.h"
#include "export/format_rules.h"
#include "export/output_file.h"
#include "export/record_writer.h"
#include "export/text_plan.h"
#include "export/value_text.h"
#include "export/writer_options.h"

namespace korvelin::exporter {

// A writer of a text format: its frame and rules (the formats below), and the plan that formats
// chunks of stored records straight from their bytes by them (text_plan.h). A table the plan
// cannot format (see TextPlan::Begin) has every record deferred to the value path: decoded,
// and written as Write writes it.
class TextFormatWriter : public RecordWriter, public ChunkFormat, protected TextRules {
 public:
  using RecordWriter::Begin;
  void Begin(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
             std::size_t recordLength) final;
  std::size_t Prepare(Chunk& chunk, ValueSource& source) final;
  void Format(Chunk& chunk) const final;
  void WriteDeferred(const Chunk& chunk, ValueSource& source) final;
  bool WorkersPay() const final { return planned_; }
  // A decoded record: the frame, and each value by the rules.
  void Write(bool deleted, std::span<const dbf::FieldValue> values) final;
  void Finish() final { out_.Commit(); }
  // Records of a line of one column whose value was empty: csv writes "" for the value, so
  // that the line is not empty (many readers skip empty lines); tsv, which has no quoting,
  // leaves the line empty and the caller warns.
  std::uint64_t EmptyLines() const { return emptyLines_; }

 protected:
  TextFormatWriter(OutputFile& out, TextStyle style, const WriterOptions& options)
      : out_(out), options_(options), plan_(out, style, options, frame_, *this) {}

  OutputFile& out_;
  const WriterOptions& options_;
  TextFrame frame_;  // set by Begin

 private:
  TextPlan plan_;
  bool planned_ = false;
  std::uint64_t emptyLines_ = 0;
  std::vector<dbf::FieldValue> values_;  // the value path's, on the calling thread
};

// CSV (RFC 4180: a field holding a comma, a quote, CR or LF is quoted, quotes doubled) and TSV
// (tab-separated; tab, CR, LF and backslash inside a value written as \t \r \n \\): a header
// row of the field names unless options.header is off, one line per record.
class DelimitedWriter final : public TextFormatWriter {
 public:
  enum class Dialect { Csv, Tsv };
  DelimitedWriter(OutputFile& out, Dialect dialect, const WriterOptions& options);

  using TextFormatWriter::Begin;
  void Begin(std::span<const dbf::FieldInfo> fields) override;

 private:
  void PutValue(std::size_t column, const dbf::FieldValue& value) override;
  void PutText(std::string_view text) override;  // stored text: decoded when it needs it
  std::string BlankText(std::size_t column) override;
  void PutDecoded(std::string_view text) override { PutField(text); }
  void PutField(std::string_view text);  // quoted or escaped as the format's rules say
  template <typename Sink>
  void PutToSink(Sink& sink, std::string_view text) const;

  Dialect dialect_;
  ByteTable quoted_;  // the bytes a field is quoted (csv) or escaped (tsv) for
  ValueRenderer renderer_;
  std::span<const dbf::FieldInfo> fields_;
  std::string base64_;
};

// JSON lines: one object per record on one line ending in LF, keys in field order, valid UTF-8
// JSON (control characters escaped; under --encoding raw a byte that is not UTF-8 is written
// as \u00XX, its value). Numbers are bare, blank values null.
class JsonLinesWriter final : public TextFormatWriter {
 public:
  JsonLinesWriter(OutputFile& out, const WriterOptions& options);

  using TextFormatWriter::Begin;
  void Begin(std::span<const dbf::FieldInfo> fields) override;

 private:
  void PutValue(std::size_t column, const dbf::FieldValue& value) override;
  void PutText(std::string_view text) override;  // stored text: decoded when it needs it
  std::string BlankText(std::size_t column) override;
  void PutDecoded(std::string_view text) override { PutString(text); }
  void PutString(std::string_view text);

  ValueRenderer renderer_;
  std::span<const dbf::FieldInfo> fields_;
  std::string scratch_;
};

}  // namespace korvelin::exporter

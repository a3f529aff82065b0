#pragma once

#include <string>
#include <vector>

#include "export/output_file.h"
#include "export/text_plan.h"
#include "export/value_text.h"
#include "export/writer_options.h"

namespace korvelin::exporter {

// CSV (RFC 4180: a field holding a comma, a quote, CR or LF is quoted, quotes doubled) and TSV
// (tab-separated; tab, CR, LF and backslash inside a value written as \t \r \n \\): a header
// row of the field names unless options.header is off, one line per record.
class DelimitedWriter final : public PlannedTextWriter {
 public:
  enum class Dialect { Csv, Tsv };
  DelimitedWriter(OutputFile& out, Dialect dialect, const WriterOptions& options);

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
class JsonLinesWriter final : public PlannedTextWriter {
 public:
  JsonLinesWriter(OutputFile& out, const WriterOptions& options);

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

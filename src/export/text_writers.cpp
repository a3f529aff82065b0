/*
 * Turns table records into lines of csv, tsv or JSON. A format's own Begin prepares the constant
 * parts of a line in frame_ (two heads, one prefix per field, a tail), and the shared base then
 * writes a record as head, prefix and value by turns, tail. Chunks pass through Prepare, Format
 * and WriteDeferred in that order: a planned table leaves all three to the plan, any other has its
 * chosen records deferred by Format and decoded and written in WriteDeferred. Begin must come
 * first, since it sets the frame, the plan and the fields PutValue looks up.
 */
#include "export/text_writers.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "export/format_rules.h"

namespace korvelin::exporter {

namespace {

// Whether `text` holds a byte of `special` (bit 1 of the result) or one above 7Fh (bit 2),
// in one pass.
int Scan(std::string_view text, const ByteTable& special) {
  // The loop has no early exit, as both answers need the whole text. OR-ing the bytes together
  // leaves bit 80h set if one of them had it. With only the comma special, "a,b" gives 1, a lone
  // E9h gives 2, and both in one text give 3.
  bool found = false;
  unsigned char any = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    any |= byte;
    found |= special[byte];
  }
  return (found ? 1 : 0) | (any >= 0x80 ? 2 : 0);
}

bool Ascii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// A valid date's stored YYYYMMDD as YYYY-MM-DD: the year of a D field has four digits.
template <typename Sink>
void PutStoredDate(Sink& out, std::string_view stored) {
  // Needs the eight bytes of a valid date, which StoredDate checks before the calls here. 20240131
  // is copied in pieces of 4, 2 and 2 bytes around the dashes, giving 2024-01-31: ten bytes, the
  // count both reserved and advanced.
  char* p = out.Reserve(10);
  std::memcpy(p, stored.data(), 4);
  p[4] = '-';
  std::memcpy(p + 5, stored.data() + 4, 2);
  p[7] = '-';
  std::memcpy(p + 8, stored.data() + 6, 2);
  out.Advance(10);
}

// A date held in its stored form (the only kind of Date whose digits are its value).
bool StoredDate(const dbf::FieldValue& value) { return !value.invalid && value.bytes.size() == 8; }

}  // namespace

void TextFormatWriter::Begin(std::span<const dbf::FieldInfo> fields,
                             std::span<const dbf::Codec> codecs, std::size_t recordLength) {
  values_.resize(fields.size());
  // The format's Begin goes before the plan's: it fills frame_, which the plan was given at
  // construction, and in csv and tsv it also writes the header row ahead of any record.
  Begin(fields);
  planned_ = plan_.Begin(fields, codecs, recordLength);
}

std::size_t TextFormatWriter::Prepare(Chunk& chunk, ValueSource& source) {
  if (planned_) return plan_.Prepare(chunk, source);
  // The value path reads every field of a record in order: only a memo's read can fail.
  return PrepareColumns(chunk, source, plan_.EarlyFields());
}

void TextFormatWriter::Format(Chunk& chunk) const {
  if (planned_) return plan_.Format(chunk);
  // Nothing is formatted on the value path. Format is const and leaves the writer's state alone;
  // the decoding, which uses values_ and the renderer, waits for WriteDeferred.
  for (std::size_t i = 0; i < chunk.ready; ++i) {
    if (chunk.IsChosen(i)) chunk.Defer(i);
  }
}

void TextFormatWriter::WriteDeferred(const Chunk& chunk, ValueSource& source) {
  if (planned_) return plan_.WriteDeferred(chunk, source);
  const std::span<const std::size_t> early = plan_.EarlyFields();
  // Counts on across records and is not reset for each one: prepared values are taken in record
  // order and, within a record, in field order. With two early fields the first record takes 0 and
  // 1, the second 2 and 3, so a skipped or reordered take would shift every later value.
  std::size_t prepared = 0;
  for (const Chunk::Deferred& deferred : chunk.deferred) {
    const std::span<const std::uint8_t> record = chunk.Record(deferred.record);
    const std::uint32_t number = chunk.Number(deferred.record);
    for (std::size_t k = 0; k < values_.size(); ++k) {
      if (std::find(early.begin(), early.end(), k) != early.end()) {
        values_[k] = chunk.Prepared(prepared++);
      } else {
        source.Decode(record, number, k, values_[k]);  // not a memo: its read cannot fail
      }
    }
    recordNumber_ = number;
    // The first byte of a stored record is its deletion flag, '*' for a deleted one.
    Write(record[0] == '*', values_);
  }
}

void TextFormatWriter::Write(bool deleted, std::span<const dbf::FieldValue> values) {
  // Taken before the head, so that a head with text in it counts as content of the line.
  const std::uint64_t start = out_.BytesPut();
  out_.Put(deleted ? frame_.headDeleted : frame_.headLive);
  for (std::size_t i = 0; i < values.size(); ++i) {
    out_.Put(frame_.prefixes[i]);
    PutValue(i, values[i]);
  }
  // Tested before the tail goes out, while an unchanged byte count still means an empty line. In
  // tsv loneEmpty is set but holds no text: nothing is added to the line, yet it is counted for
  // EmptyLines.
  if (frame_.loneEmpty && out_.BytesPut() == start) {
    out_.Put(*frame_.loneEmpty);
    ++emptyLines_;
  }
  out_.Put(frame_.tail);
  out_.EndRecord();
}

DelimitedWriter::DelimitedWriter(OutputFile& out, Dialect dialect, const WriterOptions& options)
    : TextFormatWriter(out, dialect == Dialect::Csv ? TextStyle::Csv : TextStyle::Tsv, options),
      dialect_(dialect),
      quoted_(dialect == Dialect::Csv ? CsvQuotedFor(options.delimiter) : TsvEscaped),
      renderer_(options) {
  // Only csv takes its separator from the options; tsv separates by a tab whatever the delimiter
  // option says, so the flag depends on the dialect too.
  frame_.valuePathOnly = dialect == Dialect::Csv && options.delimiter != ',';
}

void DelimitedWriter::Begin(std::span<const dbf::FieldInfo> fields) {
  // Only a view is kept, and PutValue and BlankText of the writers index it later: the caller's
  // fields must outlive the writing of records.
  fields_ = fields;
  const std::string separator(1, dialect_ == Dialect::Csv ? options_.delimiter : '\t');
  const std::string after = fields.empty() ? std::string() : separator;
  // The source column and the deletion flag lead every line, formatted once here.
  StringSink source;
  if (!options_.sourceName.empty()) {
    PutToSink(source, options_.source);
    source.text += options_.deletedColumn || !fields.empty() ? separator : std::string();
  }
  // The head brings its own separators. With source a.dbf, a deletion column and two fields, a
  // live line starts "a.dbf,false," and the prefixes are "" and ","; with no fields it is
  // "a.dbf,false" with nothing trailing.
  frame_.headLive = source.text + (options_.deletedColumn ? "false" + after : std::string());
  frame_.headDeleted = source.text + (options_.deletedColumn ? "true" + after : std::string());
  frame_.prefixes.assign(fields.size(), separator);
  if (!fields.empty()) frame_.prefixes[0].clear();
  frame_.tail = options_.lineEnd == LineEnd::CrLf ? "\r\n" : "\n";
  frame_.loneEmpty.reset();
  // Only a line of one column can come out with no bytes at all; with two or more there is at
  // least a separator.
  if (fields.size() + options_.LeadingColumns() == 1) {
    frame_.loneEmpty = dialect_ == Dialect::Csv ? "\"\"" : "";
  }
  if (!options_.header) return;
  if (!options_.sourceName.empty()) {
    PutField(options_.sourceName);
    if (options_.deletedColumn || !fields.empty()) out_.Put(separator);
  }
  if (options_.deletedColumn) {
    PutField(options_.deletedName);
    out_.Put(after);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out_.Put(frame_.prefixes[i]);
    // The decoded name may lie in the renderer's buffer, so it is written before the next name is
    // decoded.
    PutField(renderer_.Decode(fields[i].name));
  }
  out_.Put(frame_.tail);
}

void DelimitedWriter::PutValue(std::size_t column, const dbf::FieldValue& v) {
  // The common kinds go out straight from their bytes; Render does the others.
  switch (v.kind) {
    case dbf::ValueKind::Null:
      return;
    case dbf::ValueKind::Text:
      if (v.binary) break;
      return PutText(Trimmed(v.bytes, options_.trim));
    case dbf::ValueKind::Number:
      // Bytes above 7Fh in a stored number are text of the table's page: Render decodes them.
      if (!Ascii(v.bytes)) break;
      // PutField and not a plain Put: the stored bytes are not checked to be digits and may hold
      // one that needs quoting or escaping.
      return PutField(TrimmedNumber(v.bytes));
    case dbf::ValueKind::Date:
      // An impossible date, or one not held as eight bytes, has its text made by Render.
      if (!StoredDate(v)) break;
      return PutStoredDate(out_, v.bytes);
    case dbf::ValueKind::Empty:
    case dbf::ValueKind::Integer:
    case dbf::ValueKind::Double:
    case dbf::ValueKind::Currency:
    case dbf::ValueKind::DateTime:
    case dbf::ValueKind::Logical:
    case dbf::ValueKind::Memo:
      break;
  }
  const Rendered value = renderer_.Render(fields_[column], v);
  if (value.shape == Shape::Binary) {
    // AppendBase64 adds to the end of its buffer, so the last value's text must go first.
    base64_.clear();
    AppendBase64(value.text, base64_);
    out_.Put(base64_);
  } else {
    PutField(value.text);
  }
}

// Blank text and a null value are both written as nothing.
std::string DelimitedWriter::BlankText(std::size_t /*column*/) { return {}; }

void DelimitedWriter::PutText(std::string_view text) {
  const int found = Scan(text, quoted_);
  if (found == 0) return out_.Put(text);
  // Decoding comes before quoting, so that PutField judges the bytes that are really written. Text
  // with a special byte but nothing above 7Fh skips the decoding.
  if ((found & 2) != 0 && options_.decode) return PutField(renderer_.Decode(text));
  PutField(text);
}

void DelimitedWriter::PutField(std::string_view text) { PutToSink(out_, text); }

// One set of rules for two sinks: Begin formats the source column into a string with it, PutField
// writes to the file.
template <typename Sink>
void DelimitedWriter::PutToSink(Sink& sink, std::string_view text) const {
  if (dialect_ == Dialect::Csv) return PutCsvField(sink, text, quoted_);
  PutTsvField(sink, text);
}

JsonLinesWriter::JsonLinesWriter(OutputFile& out, const WriterOptions& options)
    : TextFormatWriter(out, TextStyle::Json, options), renderer_(options) {}

void JsonLinesWriter::Begin(std::span<const dbf::FieldInfo> fields) {
  fields_ = fields;
  frame_.prefixes.clear();
  // The source column and the deletion flag lead every object, formatted once here.
  std::string lead = "{";
  if (!options_.sourceName.empty()) {
    lead += JsonString(options_.sourceName) + ":" + JsonString(options_.source);
  }
  if (options_.deletedColumn) {
    // A lead longer than the opening brace already holds the source key, so a comma must part the
    // two.
    lead += (lead.size() > 1 ? "," : "") + JsonString(options_.deletedName) + ":";
  }
  const bool leading = options_.LeadingColumns() > 0;
  // The brace is written once, by the head or by the first key. With fields A and B and no leading
  // column the head is empty and the prefixes are {"A": and ,"B": in turn. With no fields either,
  // the head is the brace alone and the line reads {}.
  frame_.headLive = options_.deletedColumn ? lead + "false" : leading || fields.empty() ? lead : "";
  frame_.headDeleted = options_.deletedColumn ? lead + "true" : frame_.headLive;
  // Keys are made once, escaped as values are.
  for (const dbf::FieldInfo& field : fields) {
    StringSink key{frame_.prefixes.empty() && !leading ? "{" : ","};
    PutJsonString(key, renderer_.Decode(field.name));
    key.text += ':';
    frame_.prefixes.push_back(std::move(key.text));
  }
  // LF whatever options_.lineEnd says; only csv and tsv follow that option.
  frame_.tail = "}\n";
}

void JsonLinesWriter::PutValue(std::size_t column, const dbf::FieldValue& v) {
  // The common kinds go out straight from their bytes; Render does the others.
  switch (v.kind) {
    case dbf::ValueKind::Text:
      if (v.binary) break;
      return PutText(Trimmed(v.bytes, options_.trim));
    case dbf::ValueKind::Date:
      if (!StoredDate(v)) break;
      out_.Put('"');
      PutStoredDate(out_, v.bytes);
      out_.Put('"');
      return;
    // Numbers take the long way here, unlike in csv: a blank one must become null, and the others
    // must pass the grammar check below.
    case dbf::ValueKind::Null:
    case dbf::ValueKind::Empty:
    case dbf::ValueKind::Number:
    case dbf::ValueKind::Integer:
    case dbf::ValueKind::Double:
    case dbf::ValueKind::Currency:
    case dbf::ValueKind::DateTime:
    case dbf::ValueKind::Logical:
    case dbf::ValueKind::Memo:
      break;
  }
  const Rendered value = renderer_.Render(fields_[column], v);
  switch (value.shape) {
    case Shape::Null:
      out_.Put("null");
      break;
    case Shape::Boolean:
      // Render's "true" and "false" are JSON's own literals and need no quotes.
      out_.Put(value.text);
      break;
    case Shape::Number:
      // Not a number by JSON's grammar ("-.5", "*****"): the stored text as a string.
      if (IsJsonNumber(value.text)) {
        out_.Put(value.text);
      } else {
        PutString(value.text);
      }
      break;
    case Shape::Text:
      PutString(value.text);
      break;
    case Shape::Binary:
      scratch_.clear();
      // The base64 alphabet has no character that JSON escapes, so the text goes between quotes as
      // it is.
      AppendBase64(value.text, scratch_);
      out_.Put('"');
      out_.Put(scratch_);
      out_.Put('"');
      break;
  }
}

std::string JsonLinesWriter::BlankText(std::size_t column) {
  // Asks Render about an empty value of this column, so that a blank comes out by the same rule on
  // both paths. Needs Begin to have set fields_.
  return renderer_.Render(fields_[column], dbf::FieldValue{}).shape == Shape::Null ? "null"
                                                                                   : "\"\"";
}

void JsonLinesWriter::PutString(std::string_view text) { PutJsonString(out_, text); }

void JsonLinesWriter::PutText(std::string_view text) {
  const int found = Scan(text, JsonEscaped);
  if (found == 0) {
    out_.Put('"');
    out_.Put(text);
    out_.Put('"');
    return;
  }
  // Decoded first and escaped after, since the escapes are for the text as it is written. With no
  // decoder the stored bytes go to PutJsonString unchanged.
  PutString((found & 2) != 0 && options_.decode ? renderer_.Decode(text) : text);
}

}  // namespace korvelin::exporter

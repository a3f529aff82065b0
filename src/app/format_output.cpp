/*
 * Supplies what surrounds the writers when a table is converted: the line-based writer for a
 * format, names for tables and columns that do not clash, a decoder for the table's code page, and
 * warnings about dates. Names are compared without regard to ASCII case. The two date classes work
 * in two steps: checks count the values as records pass and remember the first, then a summary
 * turns the counts into warnings, so it belongs after the last record.
 */
#include "app/format_output.h"

#include <algorithm>

#include "dbf/field_decode.h"
#include "export/prn_writer.h"
#include "export/text_writers.h"

namespace korvelin::app {

namespace {

// Folds A to Z only, whatever the locale; bytes above 0x7F must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// Null for a format with no writer here, so the caller must test the result before using it.
std::unique_ptr<exporter::TextFormatWriter> TextWriter(exporter::Format format,
                                                       exporter::OutputFile& out,
                                                       const exporter::WriterOptions& options) {
  using exporter::DelimitedWriter;
  using exporter::Format;
  switch (format) {
    case Format::Csv:
      return std::make_unique<DelimitedWriter>(out, DelimitedWriter::Dialect::Csv, options);
    case Format::Tsv:
      return std::make_unique<DelimitedWriter>(out, DelimitedWriter::Dialect::Tsv, options);
    case Format::Jsonl:
      return std::make_unique<exporter::JsonLinesWriter>(out, options);
    case Format::Prn:
      break;  // a format over chunks, made by the batch command's export

    case Format::Sqlite:
      break;  // a database, not a text
    case Format::Xlsx:
      break;  // a workbook, not a text
    case Format::Pgsql:
      break;  // a database, not a text (pgsql's script has a writer of its own)
  }
  return nullptr;
}

// Cuts at the last slash, then at the last point: "in/a.b.dbf" gives "a.b". A point in first place
// is no extension, so ".dbf" stays whole.
std::string TableStem(const std::string& table) {
  const std::size_t slash = table.rfind('/');
  std::string name = slash == std::string::npos ? table : table.substr(slash + 1);
  const std::size_t point = name.rfind('.');
  if (point != std::string::npos && point > 0) name.resize(point);
  return name;
}

// `reserved` may be null; otherwise it is set either way, true when the "t_" prefix was needed.
std::string SqlTableName(const std::string& table, bool* reserved) {
  std::string name = TableStem(table);
  const bool kept = exporter::ReservedSqlName(name);
  if (reserved != nullptr) *reserved = kept;
  return kept ? "t_" + name : name;
}

// Changes `fields` in place and returns a description of the renames, empty if there were none.
// The first holder of a name keeps it. Clashes are judged on decoded text, or on the stored bytes
// when `decode` is empty.
std::string MakeNamesUnique(std::vector<dbf::FieldInfo>& fields,
                            const exporter::TextDecoder& decode) {
  const auto shown = [&decode](const std::string& name) {
    if (!decode) return name;
    std::string text;
    decode(name, text);
    return text;
  };
  std::vector<std::string> names;
  for (const dbf::FieldInfo& f : fields) names.push_back(shown(f.name));
  auto taken = [&names](const std::string& name, std::size_t before) {
    return std::any_of(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(before),
                       [&](const std::string& other) { return SameName(other, name); });
  };
  std::string renamed;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    if (!taken(names[i], i)) continue;
    std::string name;
    std::string text;
    // The search covers later fields too, so a new name cannot take one still to come: for A, a,
    // A_2 the second field tries a_2, finds it taken, and becomes a_3.
    for (int n = 2; name.empty() || taken(text, fields.size()); ++n) {
      name = fields[i].name + "_" + std::to_string(n);
      text = shown(name);
    }
    renamed += (renamed.empty() ? "" : ", ") + names[i] + " (field " + std::to_string(i + 1) +
               ") as " + text;
    // The field keeps stored bytes and `names` the decoded text; both change so that later fields
    // are compared with the new name.
    fields[i].name = std::move(name);
    names[i] = std::move(text);
  }
  return renamed.empty() ? renamed : "fields of the same name: " + renamed;
}

std::string DeletedColumnName(std::span<const dbf::FieldInfo> fields) {
  return FreeColumnName(fields, "_deleted");
}

// Underscores are added until nothing matches, so "_deleted" beside a field _DELETED becomes
// "_deleted_". An empty `taken` reserves nothing.
std::string FreeColumnName(std::span<const dbf::FieldInfo> fields, std::string name,
                           std::string_view taken) {
  auto used = [&](const std::string& candidate) {
    return (!taken.empty() && SameName(taken, candidate)) ||
           std::ranges::any_of(
               fields, [&](const dbf::FieldInfo& f) { return SameName(f.name, candidate); });
  };
  while (used(name)) name += '_';
  return name;
}

// Raw pages get an empty decoder, which callers test for. Otherwise the decoder refers to
// `undefined` and adds to it on each call, so the counter must outlive it.
exporter::TextDecoder DecoderFor(codepage::CodePage page, std::uint64_t& undefined) {
  if (page.Kind() == codepage::PageKind::Raw) return {};
  return [page, &undefined](std::string_view bytes, std::string& out) {
    undefined += codepage::DecodeAppend(page, bytes, out);
  };
}

void InvalidDates::Check(const dbf::FieldInfo& field, const dbf::FieldValue& value,
                         std::uint32_t record) {
  if (value.kind != dbf::ValueKind::Date || !value.invalid) return;
  if (count_++ == 0) {
    firstRecord_ = record;
    firstField_ = field.name;
    firstText_ = std::string(value.bytes);
  }
}

// `written` continues the sentence after "and", saying what became of the dates. With none counted
// the warning is empty.
exporter::Warning InvalidDates::Summary(std::string_view written) const {
  if (count_ == 0) return {};
  exporter::Warning w{"invalid_dates", firstField_, firstRecord_, count_, {}};
  w.text = std::to_string(w.count) + (w.count == 1 ? " date is" : " dates are") +
           " not a valid date and " + std::string(written) + " (first: record " +
           std::to_string(w.record) + ", field " + w.field + ", '" + firstText_ + "')";
  return w;
}

// `column` indexes the counts unchecked. The first record is the first one seen, so records should
// arrive in order.
void OutOfRangeDates::Check(std::size_t column, const dbf::FieldValue& value,
                            std::uint32_t record) {
  if (!value.outOfRange) return;
  Count& count = counts_[column];
  if (count.values++ == 0) count.firstRecord = record;
}

// `k` is the place among the shown columns, `shown[k]` the field in the header. An incomplete
// record at the end is ignored. With a length of 50 and `firstNumber` 11, offset 100 is record 13.
void OutOfRangeDates::Scan(const dbf::TableHeader& header, std::span<const std::size_t> shown,
                           std::span<const std::uint8_t> records, std::uint32_t firstNumber) {
  const std::size_t length = header.recordLength;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const dbf::Codec codec = header.codecs[shown[k]];
    if (codec != dbf::Codec::DateTime && codec != dbf::Codec::Timestamp7) continue;
    for (std::size_t at = 0; at + length <= records.size(); at += length) {
      const auto record = records.subspan(at, length);
      Check(k,
            dbf::DecodeField(header.fields[shown[k]], codec, record,
                             dbf::NullFlagsOf(header, record)),
            firstNumber + static_cast<std::uint32_t>(at / length));
    }
  }
}

// One warning for each column with a count, in column order; `fields_` and `counts_` share their
// indexes.
std::vector<exporter::Warning> OutOfRangeDates::Summaries(std::string_view written) const {
  std::vector<exporter::Warning> summaries;
  for (std::size_t k = 0; k < counts_.size(); ++k) {
    const Count& count = counts_[k];
    if (count.values == 0) continue;
    exporter::Warning& w = summaries.emplace_back(exporter::Warning{
        "dates_out_of_range", fields_[k].name, count.firstRecord, count.values, {}});
    const std::string what = fields_[k].type == 'D' ? "date" : "date-time";
    w.text = "field " + w.field + ": " + std::to_string(w.count) + " " + what +
             (w.count == 1 ? " is" : "s are") + " outside the years 1 to 9999 and " +
             std::string(written) + " (first: record " + std::to_string(w.record) + ")";
  }
  return summaries;
}

}  // namespace korvelin::app

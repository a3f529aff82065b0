/*
 * Writes DBF records into PostgreSQL as COPY text, either as a psql script or over a live
 * connection. Begin settles the names and column kinds and passes the opening statements to Start;
 * each record then becomes one line, built in line_ and given to PutRow; Finish calls End and
 * afterwards warns of values that were replaced. Records come decoded through Write, or raw
 * through WriteRun, which copies plain fields directly and sends the others through the same
 * PutValue. The statements and rows lie in one transaction, which End commits.
 */
#include "export/pgsql_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "export/byte_scan.h"
#include "export/date_text.h"
#include "export/number_text.h"
#include "export/sqlite_writer.h"

namespace korvelin::exporter {

namespace {

using pgsql::Column;

// Only A to Z are folded; other bytes, such as those of accented letters, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Cuts the names longer than the server takes, each to a name of its own (NAME_2 ...): the
// warning naming them, or empty.
std::string CutNames(std::vector<std::string>& names) {
  std::string cut;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() <= pgsql::MaxName) continue;
    auto taken = [&](const std::string& name) {
      // Looks at every other name, also those further on, so a cut name cannot collide with a
      // short one later in the list.
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (k != i && SameName(names[k], name)) return true;
      }
      return false;
    };
    std::string name = pgsql::CutName(names[i]);
    for (int n = 2; taken(name); ++n) {
      std::string suffix = std::to_string(n);
      suffix.insert(suffix.begin(), '_');
      // The suffix has to fit in the 63 bytes too: with "_2" at most 61 bytes of the name stay.
      // Each try starts from the full name, so suffixes do not pile up.
      name = pgsql::CutName(std::string_view(names[i]).substr(0, pgsql::MaxName - suffix.size()));
      name += suffix;
    }
    cut += (cut.empty() ? "" : ", ") + names[i] + " as " + name;
    names[i] = std::move(name);
  }
  return cut.empty() ? cut : "names longer than 63 bytes are cut: " + cut;
}

// The separator depends on the text so far being empty, so an empty first part gets none after it.
std::string Joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : std::string(between)) + part;
  return text;
}

bool AllDigits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A trimmed stored number the server's bigint reads as it stands and AppendBigInt would write
// the same: a minus or not, then 1 to 18 digits without a leading zero (or just "0").
bool PlainBigInt(std::string_view number) {
  const std::string_view digits = number.starts_with('-') ? number.substr(1) : number;
  if (digits.empty() || digits.size() > 18) return false;
  // "007" and "-0" are refused here because AppendBigInt writes them differently, as 7 and 0.
  if (digits[0] == '0' && number.size() != 1) return false;
  return AllDigits(digits);
}

// A trimmed stored number of digits, a minus or not, and a point followed by digits or not:
// the numeric takes it as it stands.
bool PlainNumeric(std::string_view number) {
  if (number.starts_with('-')) number.remove_prefix(1);
  const std::size_t point = number.find('.');
  if (point == std::string_view::npos) return !number.empty() && AllDigits(number);
  // Both sides of the point need digits. "5." and ".5" therefore take the longer way, where
  // IsNumeric accepts them; a second point fails AllDigits.
  return point > 0 && point + 1 < number.size() && AllDigits(number.substr(0, point)) &&
         AllDigits(number.substr(point + 1));
}

// A stored logical in COPY's text: t, f, or null for ? and anything else.
std::string_view LogicalText(std::uint8_t c) {
  switch (dbf::StoredLogical(c)) {
    case dbf::Logical::True:
      return "t";
    case dbf::Logical::False:
      return "f";
    case dbf::Logical::Unknown:
      break;
  }
  return pgsql::CopyNull;
}

}  // namespace

PgsqlWriter::PgsqlWriter(PgsqlTable table, const WriterOptions& options, WarningSink warn)
    : table_(std::move(table)), options_(options), warn_(std::move(warn)), renderer_(options) {}

// Prepares WriteRun: for each field one step, one scan window and one value slot that is used
// again for every record. `codecs` runs parallel to `fields`. Begin comes first because StepOf
// needs columns_.
void PgsqlWriter::BeginStored(std::span<const dbf::FieldInfo> fields,
                              std::span<const dbf::Codec> codecs, std::size_t recordLength) {
  Begin(fields);
  values_.assign(fields.size(), {});
  steps_.clear();
  windows_.clear();
  // The most the fields' own texts take (a date's 10 bytes, a null's 2) and their tabs.
  bound_ = 16;
  for (const dbf::FieldInfo& f : fields) bound_ += std::max<std::size_t>(f.width, 10) + 1;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    steps_.push_back(StepOf(columns_[k], codecs[k], fields[k]));
    windows_.push_back(WindowOf(fields[k].offset, fields[k].width, recordLength));
    // Stored text and numbers are their own value when they need more than copying.
    values_[k].kind = codecs[k] == dbf::Codec::Text ? dbf::ValueKind::Text : dbf::ValueKind::Number;
    values_[k].binary = fields[k].binary;
  }
}

// Picks a direct way only where the column and the stored form agree. Step::Value is the general
// way, through the source's Decode and PutValue, and so the answer for every other pairing.
PgsqlWriter::Step PgsqlWriter::StepOf(Column column, dbf::Codec codec,
                                      const dbf::FieldInfo& field) {
  // A null flag may say otherwise of any stored value.
  if (field.nullable) return Step::Value;
  switch (column) {
    case Column::Varchar:
      return codec == dbf::Codec::Text ? Step::Text : Step::Value;
    case Column::BigInt:
      return codec == dbf::Codec::Number ? Step::BigInt : Step::Value;
    case Column::Numeric:
      return codec == dbf::Codec::Number ? Step::Numeric : Step::Value;
    case Column::Date:
      // PutStoredDate is given no width, so only fields of eight bytes may reach it.
      return codec == dbf::Codec::Date && field.width == 8 ? Step::Date : Step::Value;
    case Column::Boolean:
      return codec == dbf::Codec::Logical && field.width >= 1 ? Step::Logical : Step::Value;
    case Column::Integer:
    case Column::Currency:
    case Column::Double:
    case Column::Timestamp:
    case Column::Text:
    case Column::Bytea:
      return Step::Value;
  }
  return Step::Value;
}

// `run.records` holds whole records back to back, so the record length must be above 0 and divide
// the size. The number advances for skipped records too, which keeps later ones right. False means
// that the source could not decode a value; the line begun for that record never reaches PutRow,
// and the next StartRow would discard it.
bool PgsqlWriter::WriteRun(const StoredRun& run, ValueSource& source, std::uint64_t& written) {
  std::uint32_t number = run.firstNumber;
  for (std::size_t at = 0; at < run.records.size(); at += run.recordLength, ++number) {
    const std::span<const std::uint8_t> record = run.records.subspan(at, run.recordLength);
    if (!Chosen(run.deleted, record[0])) continue;
    number_ = number;
    // Decoded first: a value that cannot be read (a memo) ends the table before its record,
    // and nothing of the record is noted.
    for (std::size_t k = 0; k < steps_.size(); ++k) {
      if (steps_[k] == Step::Value && !source.Decode(record, number, k, values_[k])) return false;
    }
    if (!table_.createOnly) {
      StartRow(record[0] == '*');
      // From here p writes into line_ without checks: bound_ has to cover the directly copied
      // texts and the tabs of the whole row.
      char* p = LineRoom(bound_);
      for (std::size_t k = 0; k < steps_.size(); ++k) {
        // StartRow has already put the tab after the source name, so the first field needs one
        // only after the deletion flag.
        if (k > 0 || options_.deletedColumn) *p++ = '\t';
        p = PutStored(p, k, record, number, source);
        if (p == nullptr) return false;
      }
      lineUsed_ = static_cast<std::size_t>(p - line_.data());
      EndRow();
    }
    // Records are counted even with createOnly, where no row is written.
    ++written;
  }
  return true;
}

// Writes one field at p and returns where the next byte goes, or null when the source cannot
// decode the value. Leaving the switch by `break` means that the bytes cannot be copied as they
// stand: they go on to PutValue as text or number, to be escaped, converted or refused.
char* PgsqlWriter::PutStored(char* p, std::size_t column, std::span<const std::uint8_t> record,
                             std::uint32_t number, ValueSource& source) {
  const dbf::FieldInfo& f = fields_[column];
  const std::uint8_t* in = record.data() + f.offset;
  const std::string_view bytes(reinterpret_cast<const char*>(in), f.width);
  switch (steps_[column]) {
    case Step::Text: {
      TextBounds text = ScanField<TextStyle::Copy>(in, windows_[column]);
      if (text.special != 0) break;
      // The scan's bounds are trimmed on both sides, and weaker trim settings widen them again. A
      // text with nothing left is copied as nothing, which COPY reads as an empty string and not
      // as null.
      if (options_.trim != Trim::Both) text.begin = 0;
      if (options_.trim == Trim::None) text.end = f.width;
      return Copied(p, bytes.substr(text.begin, text.end - text.begin));
    }
    case Step::BigInt:
    case Step::Numeric: {
      // Without the blanks and NULs around it.
      const TextBounds stored = ScanField<TextStyle::Copy, true>(in, windows_[column]);
      const std::string_view digits = bytes.substr(stored.begin, stored.end - stored.begin);
      const bool plain =
          steps_[column] == Step::BigInt ? PlainBigInt(digits) : PlainNumeric(digits);
      // Only digits that are present and not plain leave the direct way; a blank number is an
      // ordinary null and raises no warning.
      if (!digits.empty() && !plain) break;
      return Copied(p, digits.empty() ? pgsql::CopyNull : digits);
    }
    case Step::Date:
      if (PutStoredDate(p, in)) return p + 10;
      // With nothing left after trimming, the date was not filled in: null, without a warning.
      if (ScanField<TextStyle::Copy>(in, windows_[column]).end == 0) {
        return Copied(p, pgsql::CopyNull);
      }
      // An impossible date is warned of by the source too.
      if (!source.Decode(record, number, column, values_[column])) return nullptr;
      return PutThrough(p, column, values_[column]);
    case Step::Logical:
      return Copied(p, LogicalText(in[0]));
    case Step::Value:
      return PutThrough(p, column, values_[column]);
  }
  // The slot's kind was set in BeginStored; only its bytes change from record to record.
  dbf::FieldValue& value = values_[column];
  value.raw = bytes;
  value.bytes = bytes;
  return PutThrough(p, column, value);
}

char* PgsqlWriter::Copied(char* p, std::string_view text) {
  CopyText(p, text.data(), static_cast<std::uint32_t>(text.size()));
  return p + text.size();
}

// PutField appends at lineUsed_, so that is first brought level with p. PutField may also enlarge
// line_ and move it, which makes the old p invalid: callers must go on with the returned pointer,
// which has room for bound_ bytes again.
char* PgsqlWriter::PutThrough(char* p, std::size_t column, const dbf::FieldValue& value) {
  lineUsed_ = static_cast<std::size_t>(p - line_.data());
  PutField(column, value);
  return LineRoom(bound_);
}

// Fixes the column order that the rows follow: source name, deletion flag, then the fields.
// fields_, names_ and qualified_ must be set before ColumnType and Statements read them.
void PgsqlWriter::Begin(std::span<const dbf::FieldInfo> fields) {
  fields_ = fields;
  std::vector<std::string> names;
  if (!options_.sourceName.empty()) names.push_back(options_.sourceName);
  if (options_.deletedColumn) names.push_back(options_.deletedName);
  source_.clear();
  // Escaped once here, because the same text opens every row.
  pgsql::AppendCopyText(options_.source, source_);
  for (const dbf::FieldInfo& field : fields) names.emplace_back(renderer_.Decode(field.name));
  // The table's name is cut in a list of its own, as it may well equal a column's name.
  std::vector<std::string> cut{table_.name};
  if (std::string warning = CutNames(names) + CutNames(cut); !warning.empty()) {
    warn_(Warning{"names_cut", {}, 0, 0, std::move(warning)});
  }
  qualified_ =
      (table_.schema ? QuotedIdentifier(*table_.schema) + "." : "") + QuotedIdentifier(cut[0]);
  names_ = std::move(names);
  columns_.clear();
  for (const dbf::FieldInfo& field : fields) columns_.push_back(pgsql::ColumnOf(field));
  std::vector<std::string> quoted;
  std::vector<std::string> declared;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    quoted.push_back(QuotedIdentifier(names_[i]));
    declared.push_back(quoted.back() + " " + ColumnType(i, false));
  }
  // An empty command tells Start that no COPY follows.
  const std::string copy =
      table_.createOnly ? std::string()
                        : "COPY " + qualified_ + " (" + Joined(quoted, ", ") + ") FROM STDIN";
  Start(Statements(Joined(declared, ", ")), copy);
}

// Builds what runs before the COPY, from BEGIN on. Whether the table exists is asked on the
// server, inside DO blocks, so the same statements serve a script that is run later. An error
// raised in a block aborts the transaction and with it everything done so far.
std::vector<std::string> PgsqlWriter::Statements(const std::string& columns) const {
  const std::string& q = qualified_;
  const std::string create = "CREATE TABLE " + q + " (" + columns + ")";
  std::vector<std::string> comments;
  std::vector<std::string> expected;  // the columns as the catalog shows them
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string comment = i < options_.LeadingColumns()
                                    ? (Source(i) ? "source table" : "deletion flag")
                                    : pgsql::FieldComment(FieldOf(i));
    comments.push_back("COMMENT ON COLUMN " + q + "." + QuotedIdentifier(names_[i]) + " IS " +
                       pgsql::Literal(comment));
    expected.push_back(names_[i] + " " + ColumnType(i, true));
  }
  const std::string check = ColumnCheck(expected);
  // Goes inside a block's body, so it carries its own semicolons; the statements of the list get
  // theirs from the script writer.
  const std::string made = create + "; " + Joined(comments, "; ") + (comments.empty() ? "" : ";");
  auto block = [](const std::string& body) {
    return "DO " + pgsql::DollarQuoted(" BEGIN " + body + " END ");
  };
  std::vector<std::string> statements{"BEGIN"};
  if (table_.dataOnly) {
    // With dataOnly nothing is created. If the table is missing, the ::regclass cast inside the
    // check fails by itself.
    statements.push_back(block(check));
    if (table_.existing == Existing::Truncate) statements.push_back("TRUNCATE " + q);
    return statements;
  }
  // to_regclass gives null for an unknown table where a cast would fail. It reads its text as an
  // identifier, so the name keeps its double quotes inside the literal.
  const std::string exists = "to_regclass(" + pgsql::Literal(q) + ") IS NOT NULL";
  switch (table_.existing) {
    case Existing::Fail:
      statements.push_back(
          block("IF " + exists + " THEN RAISE EXCEPTION USING MESSAGE = " +
                pgsql::Literal("the SQL table " + q +
                               " exists; give --replace, --append or --truncate, or another "
                               "name with --table") +
                ", ERRCODE = 'duplicate_table'; END IF;"));
      break;
    case Existing::Replace:
      statements.push_back("DROP TABLE IF EXISTS " + q);
      break;
    case Existing::Append:
    case Existing::Truncate:
      // PL/pgSQL evaluates only the branch taken, so the cast in the check is not reached when the
      // table is missing. TRUNCATE follows the check, so a table with other columns is refused
      // before it is emptied.
      statements.push_back(
          block("IF " + exists + " THEN " + check +
                (table_.existing == Existing::Truncate ? " TRUNCATE " + q + ";" : std::string()) +
                " ELSE " + made + " END IF;"));
      return statements;
  }
  statements.push_back(create);
  statements.insert(statements.end(), comments.begin(), comments.end());
  return statements;
}

// A PL/pgSQL statement that fails unless the SQL table has the columns `expected` (name and
// type as the catalog shows them), in order.
std::string PgsqlWriter::ColumnCheck(const std::vector<std::string>& expected) const {
  const std::string& q = qualified_;
  std::vector<std::string> literals;
  for (const std::string& e : expected) literals.push_back(pgsql::Literal(e));
  const std::string table = pgsql::Literal(q);
  // Gives one text per column, such as "QTY numeric". System columns have an attnum below 1, and
  // dropped columns stay in the catalog with a mark; both have to be filtered out or the
  // comparison would fail.
  const std::string found =
      "SELECT array_agg(attname::text || ' ' || format_type(atttypid, atttypmod) ORDER BY "
      "attnum) FROM pg_attribute WHERE attrelid = " +
      table + "::regclass AND attnum > 0 AND NOT attisdropped";
  // For a table without columns array_agg gives null. A plain <> would then be null as well and IF
  // would let the table pass, while IS DISTINCT FROM counts it as a difference. coalesce is there
  // for the same case, since one null would make the whole message null.
  return "IF (" + found + ") IS DISTINCT FROM ARRAY[" + Joined(literals, ", ") +
         "]::text[] THEN RAISE EXCEPTION USING MESSAGE = " +
         pgsql::Literal("the SQL table " + q + " has the columns ") +
         " || coalesce(array_to_string((" + found + "), ', '), 'none') || " +
         pgsql::Literal(", not the columns of the records: " + Joined(expected, ", ")) +
         ", ERRCODE = 'datatype_mismatch'; END IF;";
}

// `column` counts the leading columns here and must lie past them, or the subtraction wraps
// around. In PutField and the methods below it `column` is the field's own index, which ColumnName
// converts the other way.
const dbf::FieldInfo& PgsqlWriter::FieldOf(std::size_t column) const {
  return fields_[column - options_.LeadingColumns()];
}

bool PgsqlWriter::Source(std::size_t column) const {
  return column == 0 && !options_.sourceName.empty();
}

std::string PgsqlWriter::ColumnType(std::size_t column, bool catalog) const {
  if (Source(column)) return "text";
  if (column < options_.LeadingColumns()) return "boolean";
  const dbf::FieldInfo& field = FieldOf(column);
  return catalog ? pgsql::CatalogTypeName(field) : pgsql::TypeName(field);
}

// `values` must be in the order of the fields, since the index also picks the column kind. When
// the record's number is not known, number_ carries on from the increment in EndRow.
void PgsqlWriter::Write(bool deleted, std::span<const dbf::FieldValue> values) {
  if (recordNumber_ != 0) number_ = recordNumber_;  // the record's own number, when known
  if (table_.createOnly) return;
  StartRow(deleted);
  for (std::size_t i = 0; i < values.size(); ++i) {
    Separate(i);
    PutField(i, values[i]);
  }
  EndRow();
}

// Returns the end of the used part, with at least `size` bytes behind it. The buffer at least
// doubles when it grows, so long tables soon stop resizing it. Growing may move it, and pointers
// from earlier calls are then stale.
char* PgsqlWriter::LineRoom(std::size_t size) {
  if (line_.size() - lineUsed_ < size) line_.resize(std::max(2 * line_.size(), lineUsed_ + size));
  return line_.data() + lineUsed_;
}

void PgsqlWriter::AppendLine(std::string_view text) {
  CopyText(LineRoom(text.size()), text.data(), static_cast<std::uint32_t>(text.size()));
  lineUsed_ += text.size();
}

// The value is built in row_ first because its length is not known beforehand; only then is room
// made for it in line_.
void PgsqlWriter::PutField(std::size_t column, const dbf::FieldValue& value) {
  row_.clear();
  PutValue(column, value);
  AppendLine(row_);
}

// Setting lineUsed_ to 0 also drops what a broken-off record left behind. The tab after the source
// name is written only when another column follows.
void PgsqlWriter::StartRow(bool deleted) {
  lineUsed_ = 0;
  if (!options_.sourceName.empty()) {
    AppendLine(source_);
    if (options_.deletedColumn || !fields_.empty()) AppendLine("\t");
  }
  if (options_.deletedColumn) AppendLine(deleted ? "t" : "f");
}

void PgsqlWriter::Separate(std::size_t column) {
  if (column > 0 || options_.deletedColumn) AppendLine("\t");
}

void PgsqlWriter::EndRow() {
  AppendLine("\n");
  ++lines_;
  if (stretches_.empty() ||
      stretches_.back().second + (lines_ - stretches_.back().first) != number_) {
    stretches_.emplace_back(lines_, number_);
  }
  PutRow({line_.data(), lineUsed_});
  ++number_;
}

// Appends to row_ what COPY is to read for one field. An empty value is null in every column but
// the text ones, where it is an empty string. A value of a kind that the column cannot take goes
// to Null, which writes a null and notes it, or throws.
void PgsqlWriter::PutValue(std::size_t column, const dbf::FieldValue& value) {
  using dbf::ValueKind;
  const Column kind = columns_[column];
  if (value.kind == ValueKind::Null ||
      (value.kind == ValueKind::Empty && kind != Column::Varchar && kind != Column::Text)) {
    row_ += pgsql::CopyNull;
    return;
  }
  switch (kind) {
    case Column::Varchar:
    case Column::Text:
      return PutTextValue(column, value);
    case Column::BigInt:
    case Column::Numeric:
      return PutNumber(column, value);
    case Column::Integer:
    case Column::Currency:
      if (value.kind != ValueKind::Integer && value.kind != ValueKind::Currency) {
        return Null(unfit_, column, value.raw);
      }
      row_ += renderer_.Render(fields_[column], value).text;
      return;
    case Column::Double:
      return PutDouble(column, value);
    case Column::Date:
    case Column::Timestamp:
      return PutDay(column, value);
    case Column::Boolean:
      if (value.kind != ValueKind::Logical) return Null(unfit_, column, value.raw);
      row_ += value.logical == dbf::Logical::True    ? "t"
              : value.logical == dbf::Logical::False ? "f"
                                                     : pgsql::CopyNull;
      return;
    case Column::Bytea:
      if (value.kind != ValueKind::Memo && value.kind != ValueKind::Text) {
        return Null(unfit_, column, value.raw);
      }
      // A memo that is left out becomes null here, while PutTextValue leaves an empty string for
      // it.
      if (!options_.memoText && value.kind == ValueKind::Memo) {
        row_ += pgsql::CopyNull;
        return;
      }
      pgsql::AppendCopyBytea(value.bytes, row_);
      return;
  }
}

void PgsqlWriter::PutTextValue(std::size_t column, const dbf::FieldValue& value) {
  using dbf::ValueKind;
  if (value.kind == ValueKind::Empty || (columns_[column] == Column::Text && !options_.memoText)) {
    return;
  }
  if (value.kind != ValueKind::Text && value.kind != ValueKind::Memo) {
    return Null(unfit_, column, value.raw);
  }
  // A memo holding no text (a picture in an M field) would lose bytes as text: it is written
  // in base64, as csv writes it.
  if (value.kind == ValueKind::Memo && value.binary) {
    // Noted without its content, as only the count and the first place are reported.
    Note(binaryMemos_, column, {});
    return AppendBase64(value.bytes, row_);
  }
  // Bytes flagged binary in a text column are text of the table's page all the same.
  const std::string_view bytes =
      value.kind == ValueKind::Text ? Trimmed(value.bytes, options_.trim) : value.bytes;
  // Only text fields were trimmed above; a memo keeps its blanks.
  PutText(renderer_.Decode(bytes), column);
}

void PgsqlWriter::PutNumber(std::size_t column, const dbf::FieldValue& value) {
  if (value.kind == dbf::ValueKind::Number) {
    const std::string_view number = TrimmedNumber(value.bytes);
    if (number.empty()) {
      row_ += pgsql::CopyNull;
      return;
    }
    if (columns_[column] == Column::BigInt) {
      // A refusal leaves row_ as it was, so the null written at the end stands alone in the field.
      if (pgsql::AppendBigInt(number, row_)) return;
    } else if (pgsql::IsNumeric(number)) {
      row_ += number;
      return;
    }
  }
  Null(unfit_, column, TrimmedNumber(value.raw));
}

void PgsqlWriter::PutDouble(std::size_t column, const dbf::FieldValue& value) {
  if (value.kind != dbf::ValueKind::Double) return Null(unfit_, column, value.raw);
  // The server's double precision holds these too.
  if (std::isnan(value.real)) {
    row_ += "NaN";
  } else if (std::isinf(value.real)) {
    row_ += value.real < 0 ? "-Infinity" : "Infinity";
  } else {
    row_ += renderer_.Render(fields_[column], value).text;
  }
}

void PgsqlWriter::PutDay(std::size_t column, const dbf::FieldValue& value) {
  using dbf::ValueKind;
  const dbf::FieldInfo& field = fields_[column];
  if (columns_[column] == Column::Date) {
    if (value.kind != ValueKind::Date || value.invalid) {
      // Noted apart from the unfit values, so strict does not stop at a date that is not valid. A
      // valid date outside the server's range is unfit, and there strict does stop.
      return Null(invalidDates_, column, Trimmed(value.bytes, Trim::Both));
    }
    if (!pgsql::AppendDate(value.date, row_)) {
      Null(unfit_, column, renderer_.Render(field, value).text);
    }
    return;
  }
  if (value.kind != ValueKind::DateTime) return Null(invalidDates_, column, value.raw);
  if (!pgsql::AppendTimestamp(value.date, value.millisecond, row_)) {
    Null(unfit_, column, renderer_.Render(field, value).text);
  }
}

const std::string& PgsqlWriter::ColumnName(std::size_t field) const {
  return names_[field + options_.LeadingColumns()];
}

void PgsqlWriter::PutText(std::string_view text, std::size_t column) {
  // Adds one per text, however many NULs were left out of it.
  if (pgsql::AppendCopyText(text, row_) != 0) Note(nuls_, column, {});
}

// Keeps the place and text of the first case and only counts the later ones. number_ is read here,
// so it must be settled before a record's fields are written.
void PgsqlWriter::Note(Unfit& kind, std::size_t column, std::string_view stored) {
  if (kind.count++ != 0) return;
  kind.record = number_;
  kind.field = ColumnName(column);
  kind.text = std::string(stored);
}

void PgsqlWriter::Null(Unfit& kind, std::size_t column, std::string_view stored) {
  // The address tells which kind this is: only unfit_ is fatal under strict. The exception leaves
  // the row unfinished, and the load writer's destructor then rolls the transaction back.
  if (&kind == &unfit_ && table_.strict) {
    throw OutputError(0, "record " + std::to_string(number_) + ", field " + ColumnName(column) +
                             ": '" + std::string(stored) + "' does not fit its column (" +
                             pgsql::TypeName(fields_[column]) +
                             "); nothing of the table is loaded (--strict)");
  }
  Note(kind, column, stored);
  row_ += pgsql::CopyNull;
}

// The warnings come last, so a load that fails in End throws without reporting nulls in rows that
// were never committed.
void PgsqlWriter::Finish() {
  End(!table_.createOnly);
  WarnUnfit();
}

void PgsqlWriter::WarnUnfit() const {
  // "N values ... (first: record R, field F, 'text')", the text of the value when `quoted`.
  auto warn = [this](std::string kind, const Unfit& u, std::string_view one, std::string_view many,
                     std::string_view what, bool quoted, std::string_view after = {}) {
    if (u.count == 0) return;
    Warning w{std::move(kind), u.field, u.record, u.count, {}};
    // One unfit value in record 3 reads: "1 value does not fit the column's type and is loaded as
    // null (first: record 3, field QTY, '*****'); --strict fails the table instead".
    w.text = std::to_string(w.count) + std::string(w.count == 1 ? one : many) + std::string(what) +
             " (first: record " + std::to_string(w.record) + ", field " + w.field +
             (quoted ? ", '" + u.text + "')" : ")") + std::string(after);
    warn_(w);
  };
  warn("unfit_values", unfit_, " value does", " values do",
       " not fit the column's type and " + std::string(unfit_.count == 1 ? "is" : "are") +
           " loaded as null",
       true, "; --strict fails the table instead");
  warn("invalid_dates", invalidDates_, " date is", " dates are",
       " not a valid date and loaded as null", true);
  warn("binary_memos", binaryMemos_, " memo holds", " memos hold",
       " no text and " + std::string(binaryMemos_.count == 1 ? "is" : "are") +
           " written in base64 in the text column",
       false);
  warn("nul_bytes", nuls_, " text holds", " texts hold",
       " NUL bytes, which PostgreSQL text cannot hold; they are left out", false);
}

std::uint32_t PgsqlWriter::RecordOfLine(std::uint64_t line) const {
  const auto after =
      std::upper_bound(stretches_.begin(), stretches_.end(), line,
                       [](std::uint64_t l, const std::pair<std::uint64_t, std::uint32_t>& s) {
                         return l < s.first;
                       });
  if (after == stretches_.begin()) return 0;
  const auto& [first, record] = *(after - 1);
  return static_cast<std::uint32_t>(record + (line - first));
}

PgsqlScriptWriter::PgsqlScriptWriter(OutputFile& out, PgsqlTable table,
                                     const WriterOptions& options, WarningSink warn)
    : PgsqlWriter(std::move(table), options, std::move(warn)), out_(out) {}

PgsqlScriptWriter::~PgsqlScriptWriter() {
  if (ended_ || !out_.Streams()) return;
  // What went out already must not be committed: the COPY ends and an error in place of the
  // COMMIT makes psql (ON_ERROR_STOP) stop with the transaction undone.
  try {
    // Rows are put whole, each with its line end, so the end mark gets the line of its own that
    // COPY needs.
    if (copying_) out_.Put("\\.\n");
    out_.Put("DO " +
             pgsql::DollarQuoted(" BEGIN RAISE EXCEPTION USING MESSAGE = " +
                                 pgsql::Literal("the table " + Qualified() +
                                                " could not be converted whole; nothing of "
                                                "it is committed") +
                                 "; END ") +
             ";\n");
    out_.Flush();
  } catch (const OutputError&) {
    // The output itself failed: there is no one to tell.
  }
}

void PgsqlScriptWriter::Start(const std::vector<std::string>& statements, const std::string& copy) {
  // Literal doubles only the quotes, which is enough while standard_conforming_strings keeps a
  // backslash an ordinary character. The settings stand before BEGIN, the first of the statements.
  out_.Put(
      "\\set ON_ERROR_STOP on\n"
      "SET client_encoding = 'UTF8';\n"
      "SET standard_conforming_strings = on;\n");
  for (const std::string& statement : statements) {
    out_.Put(statement);
    out_.Put(";\n");
  }
  if (copy.empty()) return;
  out_.Put(copy);
  out_.Put(";\n");
  copying_ = true;
}

void PgsqlScriptWriter::PutRow(std::string_view row) {
  out_.Put(row);
  out_.EndRecord();
}

void PgsqlScriptWriter::End(bool copied) {
  // `copied` must agree with what Start was given: only an open COPY has data to close before
  // COMMIT.
  out_.Put(copied ? "\\.\nCOMMIT;\n" : "COMMIT;\n");
  copying_ = false;
  out_.Commit();
  ended_ = true;
}

PgsqlLoadWriter::PgsqlLoadWriter(PgsqlConnection& connection, PgsqlTable table,
                                 const WriterOptions& options, WarningSink warn)
    : PgsqlWriter(std::move(table), options, std::move(warn)), connection_(connection) {}

PgsqlLoadWriter::~PgsqlLoadWriter() {
  // The COPY is ended first, because the connection takes no other command while it runs. After a
  // completed End or a Fail both flags are off, and nothing is sent here.
  if (copying_) connection_.EndCopy("the table could not be converted whole");
  if (open_) connection_.Execute("ROLLBACK");
}

void PgsqlLoadWriter::Start(const std::vector<std::string>& statements, const std::string& copy) {
  for (const std::string& statement : statements) {
    // If BEGIN itself fails, open_ is still false and Fail sends no ROLLBACK.
    if (auto failure = connection_.Execute(statement)) Fail(*failure);
    open_ = true;  // from BEGIN on
  }
  if (copy.empty()) return;
  if (auto failure = connection_.Execute(copy)) Fail(*failure);
  copying_ = true;
}

void PgsqlLoadWriter::PutRow(std::string_view row) {
  buffer_ += row;
  // Rows gather until there are 256 KiB (262144 bytes) and go out together; the last row may take
  // the buffer past that. An error can therefore surface long after its row was put, which is why
  // Fail looks the record up by line.
  if (buffer_.size() >= (256u << 10)) Send();
}

void PgsqlLoadWriter::Send() {
  if (auto failure = connection_.CopyData(buffer_)) Fail(*failure);
  buffer_.clear();
}

void PgsqlLoadWriter::End(bool copied) {
  if (copied) {
    // Sends the rows still waiting below the threshold; without this the end of the table would be
    // lost.
    Send();
    // Cleared before the call, so that Fail does not end the COPY a second time.
    copying_ = false;
    if (auto failure = connection_.EndCopy()) Fail(*failure);
  }
  // open_ stays true until COMMIT has succeeded, so a failed one is still followed by a ROLLBACK.
  if (auto failure = connection_.Execute("COMMIT")) Fail(*failure);
  open_ = false;
}

// Ends the COPY and the transaction, then always throws, so callers need no return after it.
// Clearing both flags keeps the destructor from repeating the work. The results of these closing
// calls are dropped, and the error that led here is the one reported.
void PgsqlLoadWriter::Fail(const PgsqlFailure& failure) {
  std::string where = "loading " + Qualified() + " into " + connection_.Name();
  // A failure without a line, or with one that no stretch covers, is reported without a record.
  if (const std::uint32_t record = failure.line == 0 ? 0 : RecordOfLine(failure.line)) {
    where += ", record " + std::to_string(record);
  }
  if (copying_) connection_.EndCopy("the load failed");
  copying_ = false;
  if (open_ && connection_.Usable()) connection_.Execute("ROLLBACK");
  open_ = false;
  throw OutputError(ErrnoOf(failure), where + ": " + failure.message);
}

}  // namespace korvelin::exporter

/*
 * Turns DBF field descriptions and stored values into the type names, COPY text and SQL quoting
 * that PostgreSQL reads. ColumnOf picks a column kind from the field-type table, and TypeName and
 * CatalogTypeName both rest on that choice, so a created table and the check of an existing one
 * agree. Stored numbers go through one parser, which AppendBigInt uses to work out a value and
 * IsNumeric only to accept or refuse the text. The number and date appenders that can return false
 * have written nothing by then, so a caller can append a null instead.
 */
#include "export/pgsql_rules.h"

#include <charconv>
#include <cstring>

#include "dbf/field_types.h"
#include "export/format_rules.h"
#include "export/value_text.h"

namespace korvelin::exporter::pgsql {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A stored number taken apart: sign, the digits before and after the point, the exponent.
struct Decimal {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
  std::int64_t exponent = 0;
};

// By the grammar the server's numeric reads (blanks around it already gone): false for any
// other text. An exponent too large to matter is kept as one past the server's limit.
bool Parse(std::string_view text, Decimal& d) {
  // Walks the text once and must reach its end, so "12x" is refused. The views in `d` point into
  // `text` and live no longer than it. `d` must come in fresh, because parts that are absent leave
  // their fields untouched.
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) d.negative = text[at++] == '-';
  const std::size_t wholeAt = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  d.whole = text.substr(wholeAt, at - wholeAt);
  if (at < text.size() && text[at] == '.') {
    const std::size_t fractionAt = ++at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    d.fraction = text.substr(fractionAt, at - fractionAt);
  }
  // One side of the point may be empty ("5." and ".5" pass), but not both.
  if (d.whole.empty() && d.fraction.empty()) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const std::size_t exponentAt = at;
    while (at < text.size() && IsDigit(text[at])) {
      // Further digits are read but not added, so a long exponent cannot overflow: it stays below
      // 1000000, still far past NumericMaxExponent.
      if (d.exponent < 100000) d.exponent = d.exponent * 10 + (text[at] - '0');
      ++at;
    }
    if (at == exponentAt) return false;
    if (negative) d.exponent = -d.exponent;
  }
  return at == text.size();
}

// The server's numeric refuses exponents past this.
constexpr std::int64_t NumericMaxExponent = 1000;

// Whether a date lies inside the server's range: from 24 November 4714 BC (year -4713 here,
// where year 0 is 1 BC) to the last day of `lastYear`.
bool InRange(const dbf::CivilDate& date, std::int32_t lastYear) {
  if (date.year > lastYear) return false;
  // Only year -4713 needs its month and day looked at.
  if (date.year != -4713) return date.year > -4713;
  return date.month > 11 || (date.month == 11 && date.day >= 24);
}

// The date must have passed InRange. Callers append "BC" themselves, since in a timestamp it
// follows the time.
void AppendDay(const dbf::CivilDate& date, std::string& out) {
  // Year 0 is 1 BC, -1 is 2 BC, ...
  const bool bc = date.year <= 0;
  const auto year = static_cast<std::uint32_t>(bc ? 1 - date.year : date.year);
  AppendDigits(out, year, year > 9999 ? (year > 99999 ? 7 : 5) : 4);
  out += '-';
  AppendDigits(out, date.month, 2);
  out += '-';
  AppendDigits(out, date.day, 2);
}

}  // namespace

Column ColumnOf(const dbf::FieldInfo& field) {
  switch (dbf::TypeOf(field.type, field.width, dbf::Layout::Unknown).pg) {
    case dbf::PgType::Varchar:
      return Column::Varchar;
    case dbf::PgType::ByDigits:
      // Eighteen digits always fit in 64 bits.
      return field.decimals == 0 && field.width <= 18 ? Column::BigInt : Column::Numeric;
    case dbf::PgType::Integer:
      return Column::Integer;
    case dbf::PgType::Currency:
      return Column::Currency;
    case dbf::PgType::Double:
      return Column::Double;
    case dbf::PgType::Date:
      return Column::Date;
    case dbf::PgType::Timestamp:
      return Column::Timestamp;
    case dbf::PgType::Boolean:
      return Column::Boolean;
    case dbf::PgType::ByBinary:
      return field.binary ? Column::Bytea : Column::Text;
    case dbf::PgType::Bytea:
      return Column::Bytea;
  }
  return Column::Bytea;
}

std::string TypeName(const dbf::FieldInfo& field) {
  switch (ColumnOf(field)) {
    case Column::Varchar:
      // The server refuses varchar(0), so a field of width 0 is declared with 1.
      return "varchar(" + std::to_string(field.width == 0 ? 1 : field.width) + ")";
    case Column::BigInt:
      return "bigint";
    case Column::Numeric:
      return "numeric";
    case Column::Integer:
      return "integer";
    case Column::Currency:
      return "numeric(19,4)";
    case Column::Double:
      return "double precision";
    case Column::Date:
      return "date";
    case Column::Timestamp:
      return "timestamp";
    case Column::Boolean:
      return "boolean";
    case Column::Text:
      return "text";
    case Column::Bytea:
      break;
  }
  return "bytea";
}

std::string CatalogTypeName(const dbf::FieldInfo& field) {
  std::string name = TypeName(field);
  // Only "varchar" is dropped, so the width in brackets stays. Names not handled here are the same
  // in both forms.
  if (name.starts_with("varchar")) return "character varying" + name.substr(7);
  if (name == "timestamp") return "timestamp without time zone";
  return name;
}

std::string FieldComment(const dbf::FieldInfo& field) {
  std::string comment(1, field.type);
  const bool number = field.type == 'N' || field.type == 'F';
  if (field.type == 'D' || field.type == 'L') return comment;
  comment += "(" + std::to_string(field.width);
  // N and F show their decimals even when there are none, as in "N(5,0)".
  if (number || field.decimals != 0) comment += "," + std::to_string(field.decimals);
  return comment + ")";
}

std::string CutName(std::string_view name) {
  if (name.size() <= MaxName) return std::string(name);
  // name[end] is the first byte left out. With a two-byte character at bytes 62 and 63 it is the
  // second half, so the cut moves back and 62 bytes remain.
  std::size_t end = MaxName;
  // Back to the first byte of a character.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

std::size_t AppendCopyText(std::string_view text, std::string& out) {
  AppendSink sink{out};
  return PutCopyField(sink, text);
}

void AppendCopyBytea(std::string_view bytes, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  // COPY reads the doubled backslash as one, so the bytea input gets \x and the digits.
  out += "\\\\x";
  const std::size_t at = out.size();
  out.resize(at + 2 * bytes.size());
  char* p = out.data() + at;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    *p++ = hex[b >> 4];
    *p++ = hex[b & 15];
  }
}

bool AppendBigInt(std::string_view number, std::string& out) {
  Decimal d;
  if (!Parse(number, d)) return false;
  // The digits of the value times 10^exponent, the point after `whole`.
  std::string digits;
  digits.append(d.whole);
  digits.append(d.fraction);
  // For "1.2e+010" the digits are 12 and the point lies at 1 + 10 = 11, so nine zeros are added
  // below.
  std::int64_t point = static_cast<std::int64_t>(d.whole.size()) + d.exponent;
  const std::size_t first = digits.find_first_not_of('0');
  // Zero is zero whatever its exponent, so this comes before the range test, which would refuse
  // "0e999".
  if (first == std::string::npos) {
    out += '0';
    return true;
  }
  // Past 19 digits it no longer fits; zeros after the point are no fraction.
  if (point > 19) return false;
  // "12e-5" has its point at 2 - 5 = -3. Taken as 0, it makes all digits a fraction, and the next
  // test refuses the number.
  if (point < 0) point = 0;
  const auto cut = static_cast<std::size_t>(point);
  if (cut < digits.size() && digits.find_first_not_of('0', cut) != std::string::npos) return false;
  if (cut <= digits.size()) {
    digits.resize(cut);
  } else {
    digits.append(cut - digits.size(), '0');
  }
  if (digits.empty()) digits = "0";
  std::int64_t value = 0;
  const std::string text = (d.negative ? "-" : "") + digits;
  // Nineteen digits can still be too many for 64 bits, which from_chars reports. The minus is part
  // of the text so that the lowest value, -9223372036854775808, is accepted.
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec != std::errc{} || read.ptr != text.data() + text.size()) return false;
  char shown[24];
  out.append(shown, std::to_chars(shown, shown + sizeof shown, value).ptr);
  return true;
}

bool IsNumeric(std::string_view number) {
  Decimal d;
  return Parse(number, d) && d.exponent <= NumericMaxExponent && d.exponent >= -NumericMaxExponent;
}

bool AppendDate(const dbf::CivilDate& date, std::string& out) {
  if (!InRange(date, 5874897)) return false;
  AppendDay(date, out);
  if (date.year <= 0) out += " BC";
  return true;
}

bool AppendTimestamp(const dbf::CivilDate& date, std::uint32_t millisecond, std::string& out) {
  if (!InRange(date, 294276)) return false;
  AppendDay(date, out);
  out += ' ';
  AppendTimeOfDay(out, millisecond);
  if (date.year <= 0) out += " BC";
  return true;
}

std::string Literal(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

std::string DollarQuoted(std::string_view body) {
  // The body must not hold the tag, nor end in a part of it that the closing tag would finish.
  std::string tag = "$k$";
  // The tag must first appear exactly where the body ends. A body ending in "$k" fails with $k$,
  // as the joined text forms the tag two bytes early, and gets $k1$.
  for (int n = 1; (std::string(body) + tag).find(tag) != body.size(); ++n) {
    tag = "$k" + std::to_string(n) + "$";
  }
  return tag + std::string(body) + tag;
}

}  // namespace korvelin::exporter::pgsql

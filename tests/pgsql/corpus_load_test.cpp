// Every readable table of both corpora into a real server, by script (through psql) and
// directly, and every value read back through libpq compared with the reader's own decoding
// of the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "codepage/code_page.h"
#include "dbf/table_encoding.h"
#include "dbf/table_reader.h"
#include "export/value_text.h"
#include "pgsql/pg_support.h"
#include "support/temp_dir.h"

namespace korvelin::testing {
namespace {

namespace fs = std::filesystem;

// The tables the reader opens whole (a table cut short fails by design), of both corpora.
std::vector<std::string> CorpusTables() {
  std::vector<std::string> tables;
  for (const fs::path& dir :
       {fs::path(KORVELIN_CORPUS_DIR), fs::path(KORVELIN_CORPUS_DIR) / "flavours"}) {
    // The iterator does not descend, so the flavours directory is named separately above.
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
      if (extension != ".dbf") continue;
      dbf::TableReader reader(host::SystemHostIo());
      dbf::ReaderOptions options;
      options.rules.allTypes = true;
      // Open returns an error when it fails, so a table that cannot be opened is passed over here.
      // The two checks below drop tables with fewer records than their header claims and encrypted
      // ones.
      if (reader.Open(entry.path().string(), options)) continue;
      if (reader.RecordsPresent() < reader.Header().recordCount) continue;
      if (reader.Header().encrypted) continue;
      tables.push_back(entry.path().string());
    }
  }
  // A directory iterator gives no particular order; sorting makes runs and their messages
  // repeatable.
  std::sort(tables.begin(), tables.end());
  return tables;
}

// The server's hex form of a bytea value: the byte 9Ah becomes "\x9a".
std::string Hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex = "\\x";
  for (const char c : bytes) {
    // The cast matters where char is signed: a byte above 7Fh would otherwise shift to a negative
    // index.
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// A decimal in one spelling: sign, digits without leading zeros, point and fraction without
// trailing zeros, exponent worked out ("001.50" and "1.5e0" are "1.5"); empty for no number.
std::string CanonicalDecimal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The digits are gathered without their point, whose place is kept as an index. "001.50" gives
  // digits 00150 and point 3, then "001" and "50", trimmed to 1.5.
  std::string digits;
  long point = -1;
  std::size_t i = 0;
  for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.');
       ++i) {
    if (text[i] == '.') {
      if (point >= 0) return {};
      point = static_cast<long>(digits.size());
    } else {
      digits += text[i];
    }
  }
  if (digits.empty()) return {};
  if (point < 0) point = static_cast<long>(digits.size());
  // Anything after the digits must be an exponent, which just moves the point: "12345e-4" has its
  // point at 5 and moves it to 1, giving 1.2345.
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return {};
    point += std::stol(std::string(text.substr(i + 1)));
  }
  // Digits laid out around the point.
  while (point < 0) {
    // Zeros go in front until the point is no longer left of the digits: "1.5e-3" has digits 15
    // and point -2, becomes 0015 with point 0, and ends as 0.0015.
    digits.insert(0, "0");
    ++point;
  }
  while (static_cast<long>(digits.size()) < point) digits += '0';
  std::string whole = digits.substr(0, static_cast<std::size_t>(point));
  std::string fraction = digits.substr(static_cast<std::size_t>(point));
  // For zeros alone the search finds nothing, and min() turns that into erasing the whole string.
  // On the next line npos + 1 wraps to 0 and does the same for the fraction.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  fraction.erase(fraction.find_last_not_of('0') + 1);
  if (whole.empty()) whole = "0";
  // Zero has one spelling, so "-0.00" becomes "0" without its sign.
  const bool zero = whole == "0" && fraction.empty();
  return (negative && !zero ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

std::string Date(const dbf::CivilDate& d) {
  char text[32];
  // Years are counted with a year 0, which the server writes as 1 BC; -1 is 2 BC.
  const int year = d.year <= 0 ? 1 - d.year : d.year;
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, unsigned{d.month}, unsigned{d.day});
  return std::string(text) + (d.year <= 0 ? " BC" : "");
}

// A timestamp as the server shows it: fractions without trailing zeros.
std::string Timestamp(const dbf::CivilDate& d, std::uint32_t ms) {
  char time[32];
  const std::uint32_t s = ms / 1000;
  std::snprintf(time, sizeof time, " %02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
  std::string text = Date(d);
  // The server puts BC after the time, so it is taken off the date and added again at the end.
  const bool bc = text.ends_with(" BC");
  if (bc) text.resize(text.size() - 3);
  text += time;
  if (ms % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03u", ms % 1000);
    std::string f = fraction;
    // At least one digit is not zero here, so the point is never left bare: 500 ms gives ".5".
    f.erase(f.find_last_not_of('0') + 1);
    text += f;
  }
  return text + (bc ? " BC" : "");
}

// PostgreSQL text cannot hold a zero byte, so the expected text drops them.
std::string WithoutNul(std::string text) {
  std::erase(text, '\0');
  return text;
}

// A value's expected text as the server gives it back, how to compare it, or null.
struct Expected {
  // No value stands for SQL null, which is different from an empty string.
  std::optional<std::string> text;
  enum class As { Exact, Decimal, Double } as = As::Exact;
};

// The field decides which kind of column is expected and the value decides between text and null.
// Null and binary columns are settled first, because the letters B and M also have meanings that
// the switch handles.
Expected ExpectedValue(const dbf::FieldInfo& f, const dbf::FieldValue& v, codepage::CodePage page) {
  using dbf::ValueKind;
  auto decoded = [&](std::string_view bytes) {
    std::string out;
    codepage::DecodeAppend(page, bytes, out);
    return WithoutNul(out);
  };
  // B is a double when 8 bytes wide and otherwise a binary memo.
  const bool bytea = f.type == 'G' || f.type == 'P' || f.type == 'W' || f.type == 'Q' ||
                     (f.type == 'B' && f.width != 8) || (f.type == 'M' && f.binary);
  if (v.kind == ValueKind::Null) return {};
  if (bytea) {
    if (v.kind == ValueKind::Memo || v.kind == ValueKind::Text) return {Hex(v.bytes)};
    return {};
  }
  switch (f.type) {
    case 'C':
    case 'V': {
      // An empty text field is expected as an empty string, while empty numbers and dates become
      // null.
      if (v.kind == ValueKind::Empty) return {std::string()};
      std::string_view bytes = v.bytes;
      while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
      return {decoded(bytes)};
    }
    case 'M':
      if (v.kind == ValueKind::Empty) return {std::string()};
      if (v.binary) {  // a memo holding no text, in base64 as csv writes it
        std::string base64;
        exporter::AppendBase64(v.bytes, base64);
        return {base64};
      }
      return {decoded(v.bytes)};
    case 'N':
    case 'F': {
      if (v.kind != ValueKind::Number) return {};
      const std::string number = CanonicalDecimal(v.bytes);
      if (number.empty()) return {};
      // Up to 18 digits fit into 64 bits, so such a field is a bigint column. Its text may still
      // be larger through an exponent, as in "1e30", and is then expected as null.
      if (f.decimals == 0 && f.width <= 18) {
        // A bigint: whole numbers of 64 bits only.
        if (number.find('.') != std::string::npos || number.size() > 20) return {};
        // strtoll sets errno on overflow but does not clear it, so an old ERANGE would look like a
        // new one.
        errno = 0;
        const long long value = std::strtoll(number.c_str(), nullptr, 10);
        if (errno == ERANGE) return {};
        return {std::to_string(value)};
      }
      return {number, Expected::As::Decimal};
    }
    case 'I':
    case '+':
      if (v.kind != ValueKind::Integer) return {};
      return {std::to_string(v.integer)};
    case 'Y': {
      if (v.kind != ValueKind::Currency) return {};
      // The integer counts ten-thousandths, so 12345 is expected as 1.2345.
      return {CanonicalDecimal(std::to_string(v.integer) + "e-4"), Expected::As::Decimal};
    }
    case 'B':
    case 'O': {
      if (v.kind != ValueKind::Double) return {};
      char text[64];
      // Seventeen significant digits bring back the same double when the text is parsed.
      std::snprintf(text, sizeof text, "%.17g", v.real);
      return {text, Expected::As::Double};
    }
    case 'D':
      if (v.kind != ValueKind::Date || v.invalid) return {};
      return {Date(v.date)};
    case 'T':
    case '@':
      if (v.kind != ValueKind::DateTime) return {};
      return {Timestamp(v.date, v.millisecond)};
    case 'L':
      if (v.kind != ValueKind::Logical || v.logical == dbf::Logical::Unknown) return {};
      return {v.logical == dbf::Logical::True ? "t" : "f"};
    default:
      return {};
  }
}

bool Same(const Expected& e, const std::optional<std::string>& got) {
  // Null matches null alone; an empty string on the other side is a difference.
  if (!e.text || !got) return !e.text && !got;
  switch (e.as) {
    case Expected::As::Decimal:
      return CanonicalDecimal(*got) == *e.text;
    case Expected::As::Double: {
      const double a = std::strtod(e.text->c_str(), nullptr);
      const double b = std::strtod(got->c_str(), nullptr);
      // NaN is unequal even to itself, so two of them are matched explicitly.
      return (std::isnan(a) && std::isnan(b)) || a == b;
    }
    default:
      return *got == *e.text;
  }
}

// The SQL table's name: the file name without its extension.
std::string SqlName(const std::string& table) { return fs::path(table).stem().string(); }

// Compares every value of `table`'s SQL table in `db` with the reader's decoding.
void CompareTable(Session& db, const std::string& table, const std::string& how) {
  dbf::TableReader reader(host::SystemHostIo());
  dbf::ReaderOptions options;
  options.rules.allTypes = true;
  options.memos = true;
  // The conversion ran with --memo blank, so the reader must treat bad memos the same way for the
  // values to agree.
  options.blankBadMemos = true;
  ASSERT_FALSE(reader.Open(table, options)) << table;
  const dbf::TableHeader& h = reader.Header();
  const codepage::CodePage page =
      dbf::ChooseTableEncoding(host::SystemHostIo(), table, reader, std::nullopt).choice.page;
  // System fields get no column, so this list maps a column's position to its field's index.
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < h.fields.size(); ++i) {
    if (!h.fields[i].system) shown.push_back(i);
  }
  std::vector<std::string> names;
  // Rows are paired with records by position alone, so the server must return them in the order
  // they were loaded.
  const std::vector<Row> rows = db.Query("SELECT * FROM \"" + SqlName(table) + "\"", &names);
  ASSERT_EQ(rows.size(), h.recordCount) << how << " " << table;
  // The extra column is _deleted, which comes first; fields are therefore found at k + 1 in a row.
  ASSERT_EQ(names.size(), shown.size() + 1) << how << " " << table;
  EXPECT_EQ(names[0].substr(0, 8), "_deleted");
  std::vector<dbf::FieldValue> values;
  std::size_t compared = 0;
  for (const Row& row : rows) {
    const auto record = reader.Next();
    ASSERT_FALSE(record.empty()) << table;
    ASSERT_TRUE(reader.Decode(values)) << table;
    EXPECT_EQ(row[0], std::optional<std::string>(record[0] == '*' ? "t" : "f"));
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const dbf::FieldInfo& f = h.fields[shown[k]];
      const Expected e = ExpectedValue(f, values[shown[k]], page);
      EXPECT_TRUE(Same(e, row[k + 1]))
          << how << " " << table << " record " << reader.RecordNumber() << " field " << f.name
          << " (" << f.type << "): expected " << e.text.value_or("null") << ", got "
          << row[k + 1].value_or("null");
      ++compared;
    }
  }
  EXPECT_EQ(compared, std::size_t{h.recordCount} * shown.size());
}

TEST(PgsqlCorpus, EveryTableLoadsByScriptAndDirectlyWithEveryValueAsDecoded) {
  const std::vector<std::string> tables = CorpusTables();
  // A corpus that is missing or mostly skipped must not let the test pass with little compared.
  ASSERT_GT(tables.size(), 40u);
  TempDir dir;
  // --memo blank: a table whose memo file is missing still loads, its memos blank.
  const std::vector<std::string> common{"convert", "-q", "--deleted", "keep", "--memo", "blank"};

  const std::string scripted = FreshDatabase("corpus_script");
  std::vector<std::string> args = common;
  args.insert(args.end(), {"-f", "pgsql", "-o", dir.Path().string()});
  args.insert(args.end(), tables.begin(), tables.end());
  const Ran written = Shell(Korvelin(args));
  ASSERT_EQ(written.status, 0) << written.errors;
  for (const std::string& table : tables) {
    // The script's extension follows the case of the table's: A.DBF is written as A.SQL.
    const fs::path script =
        dir / (SqlName(table) + "." + (fs::path(table).extension() == ".DBF" ? "SQL" : "sql"));
    const Ran loaded =
        Shell("psql -q -X " + Quoted(scripted) + " -f " + Quoted(script.string()) + " >/dev/null");
    ASSERT_EQ(loaded.status, 0) << table << ": " << loaded.errors;
  }

  // A second database keeps the same table names from meeting those loaded by script. The run
  // differs from the first only in its target: -o names the database instead of a directory, and
  // no format is given.
  const std::string direct = FreshDatabase("corpus_direct");
  args = common;
  args.insert(args.end(), {"-o", direct});
  args.insert(args.end(), tables.begin(), tables.end());
  const Ran sent = Shell(Korvelin(args));
  ASSERT_EQ(sent.status, 0) << sent.errors;

  Session byScript(scripted);
  Session byLoad(direct);
  for (const std::string& table : tables) {
    CompareTable(byScript, table, "script");
    CompareTable(byLoad, table, "direct");
  }
}

}  // namespace
}  // namespace korvelin::testing

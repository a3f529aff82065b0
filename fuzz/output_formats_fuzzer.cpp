// Writes records built from arbitrary bytes in every output format and reads the output back:
// beyond not crashing, each format must hold what it promises. CSV parses (RFC 4180) into one
// row per record of one cell per column, each cell the rendered value; TSV lines split on tabs
// alone into the same, with only \t \r \n \\ escapes; every JSON line is a valid object of
// valid UTF-8 whose values match the rendered ones; prn lines are all of one width, the same
// whether laid from stored bytes or decoded values; csv, tsv and JSON lines are the same laid
// from stored bytes by their plan as written from the values; the SQLite database opens and
// holds every row. Decoded text output (not raw) is valid UTF-8 throughout.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codepage/code_page.h"
#include "dbf/field_decode.h"
#include "export/chunk_pipeline.h"
#include "export/output_file.h"
#include "export/prn_writer.h"
#include "export/sqlite_writer.h"
#include "export/text_writers.h"
#include "export/value_text.h"

using namespace korvelin;
using dbf::Codec;
using dbf::FieldInfo;
using dbf::FieldValue;
using dbf::ValueKind;

namespace {

// The trap does not depend on NDEBUG as assert does, so the checks hold in optimised builds too.
// The do-while makes the macro one statement, which the unbraced if and else in CheckCell need.
// The condition is evaluated once, so a call may carry a side effect such as column++.
#define CHECK(condition)                \
  do {                                  \
    if (!(condition)) __builtin_trap(); \
  } while (false)

// --- The table: fields, records and their decoded values. ---

struct Table {
  // Index i names the same column in fields, codecs and values[r], and index r the same record in
  // records, values, deleted and nullFlags.
  std::vector<FieldInfo> fields;
  std::vector<Codec> codecs;
  std::vector<std::string> records;  // stored bytes, the deletion flag first
  // A deque because growing it at the back leaves the strings already in it where they are; in a
  // vector, a later memo could move them and leave the values' views dangling.
  std::deque<std::string> memos;     // memo contents the values view
  // The values point into records and memos. Moving a Table keeps those buffers in place, but the
  // values of a copy would still view the original's bytes.
  std::vector<std::vector<FieldValue>> values;
  std::vector<bool> deleted;
  std::vector<std::string> nullFlags;  // each record's _NullFlags bytes, kept apart
};

// Gives the width a type is normally stored in. MakeField asks for it only with types that have a
// case of their own, so the default is there for other callers.
std::uint32_t NaturalWidth(char type) {
  switch (type) {
    case 'D':
    case 'B':
    case 'O':
    case '@':
    case 'T':
    case 'Y':
      return 8;
    case 'L':
      return 1;
    case 'I':
    case '+':
      return 4;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      return 10;
    default:
      return 10;
  }
}

// Half the names come from a list chosen to strain the writers: separators, quotes, line breaks,
// bytes that are not UTF-8, an empty name, and NAME beside name, which differ by case alone. The
// rest are up to 32 arbitrary bytes.
std::string Name(FuzzedDataProvider& in) {
  static const char* const names[] = {"NAME",
                                      "_deleted",
                                      "a\"b",
                                      "x,y",
                                      "tab\tcr\rlf\n",
                                      ("\xc3\x9c"
                                       "ber"),
                                      "\xff\xfe",
                                      "\x81\x40",
                                      "",
                                      "name"};
  std::string name =
      in.ConsumeBool() ? std::string(in.PickValueInArray(names)) : in.ConsumeRandomLengthString(32);
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());  // ends at a NUL
  return name;
}

// Makes one field description; the caller sets the offset. The index keeps the flag bits apart:
// with at most ten fields, null bits take 0 to 9 and length bits 16 to 25, so both fit in the four
// flag bytes MakeTable makes for a record.
FieldInfo MakeField(FuzzedDataProvider& in, std::size_t index) {
  static const char types[] = "CNFDLMBGPWI+O@TYVQ";
  FieldInfo f;
  f.name = Name(in);
  // The array holds 18 letters and a closing NUL, so sizeof is 19 and the last index that may be
  // drawn is 17, the Q.
  f.type = types[in.ConsumeIntegralInRange<std::size_t>(0, sizeof types - 2)];
  // Types of fixed size get their natural width seven times in eight. The eighth time they get an
  // odd one, so codec choice and decoding also meet fields whose width does not suit their type.
  const bool natural = f.type != 'C' && f.type != 'N' && f.type != 'F' && f.type != 'V' &&
                       f.type != 'Q' && in.ConsumeIntegralInRange(0, 7) != 0;
  // Short widths are as likely as the wide range, and both include 0. Code that handles stored
  // bytes must therefore cope with a field that has none.
  f.width = natural            ? NaturalWidth(f.type)
            : in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 24)
                               : in.ConsumeIntegralInRange<std::uint32_t>(0, 300);
  // Drawn without regard to the width, so a field may claim more decimals than it has characters.
  f.decimals = in.ConsumeIntegralInRange<std::uint8_t>(0, 20);
  constexpr std::string_view binaryByNature = "BGPWQIYTO@+";
  // The listed types are marked binary whatever is drawn; character, varchar and memo fields are
  // marked so about one time in six, and the remaining types not at all.
  f.binary =
      binaryByNature.find(f.type) != std::string_view::npos ||
      ((f.type == 'C' || f.type == 'V' || f.type == 'M') && in.ConsumeIntegralInRange(0, 5) == 0);
  f.nullable = in.ConsumeBool();
  // A field that is not nullable gets -1 in place of a bit number, and the line below does the
  // same for types other than V and Q.
  f.nullBit = f.nullable ? static_cast<int>(index) : -1;
  f.varlengthBit = f.type == 'V' || f.type == 'Q' ? static_cast<int>(16 + index) : -1;
  return f;
}

// Appends the low byte first: 0x01020304 in four bytes becomes 04 03 02 01. The cast keeps the low
// eight bits of the shifted value. At most eight bytes may be asked for, as a shift by 64 is
// undefined.
void PutLittle(std::string& s, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
}
// The same bytes from the high end: 0x01020304 in four bytes becomes 01 02 03 04.
void PutBig(std::string& s, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
}

double SpecialDouble(FuzzedDataProvider& in) {
  static const double values[] = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  0.1,
                                  1e21,
                                  -12.5,
                                  1e17,
                                  -1e17,
                                  63113904000000.0,
                                  1.5e300};
  if (in.ConsumeBool()) return in.PickValueInArray(values);
  // Any 64-bit pattern is taken as a double, which brings in NaNs with odd payloads and subnormal
  // numbers that the list does not hold.
  return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
}

// Text right-justified in `width` (cut on the left when longer), as numbers are stored.
std::string Justified(std::string_view text, std::uint32_t width) {
  // "12.50" in a width of 3 becomes ".50"; in a width of 8 it gets three blanks in front. The
  // result is exactly width bytes long.
  if (text.size() >= width) return std::string(text.substr(text.size() - width));
  return std::string(width - text.size(), ' ') + std::string(text);
}
// Cuts on the right and pads with blanks, so the result is exactly width bytes: "20240229" in a
// width of 4 gives "2024". StoredBytes relies on this to keep the record layout true to the field
// offsets.
std::string LeftJustified(std::string_view text, std::uint32_t width) {
  std::string s(text.substr(0, std::min<std::size_t>(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

// The stored bytes of one field, `f.width` of them.
std::string StoredBytes(FuzzedDataProvider& in, const FieldInfo& f, Codec codec) {
  // One time in four the field is filled with raw bytes whatever its codec; otherwise the bytes
  // are shaped to the codec, so decoding gets past its first tests. When the input runs out, fewer
  // raw bytes come back and blanks fill the rest.
  const int choice = in.ConsumeIntegralInRange(0, 3);
  std::string s;
  if (choice == 0) return LeftJustified(in.ConsumeBytesAsString(f.width), f.width);
  switch (codec) {
    case Codec::Number: {
      static const char* const texts[] = {"-.5",
                                          "*****",
                                          "1.2e+010",
                                          "12.50",
                                          "007",
                                          "+3",
                                          "5.",
                                          "-0",
                                          "1e999",
                                          "-",
                                          ".",
                                          "0",
                                          "99999999999999999999",
                                          "-9223372036854775808",
                                          "1,5",
                                          "\xe9",
                                          "12 3",
                                          "NaN",
                                          "inf",
                                          "0x1F"};
      return Justified(in.PickValueInArray(texts), f.width);
    }
    case Codec::Date: {
      static const char* const dates[] = {"20240229", "20230229", "20231341",        "00000000",
                                          "        ", "19991231", "0001010 ",        "99991231",
                                          "00010101", "2024022",  "\0\0\0\0\0\0\0\0"};
      // The explicit length of 8 lets the entry of NUL bytes count as eight characters instead of
      // an empty string. The seven-digit entry stays in bounds because its closing NUL is the
      // eighth byte.
      return LeftJustified(std::string_view(in.PickValueInArray(dates), 8), f.width);
    }
    case Codec::Logical:
      // The string has eleven characters, so the index runs from 0 to 10. They cover both cases of
      // the letters, the question mark, a blank and a letter that is not a logical value.
      return LeftJustified(std::string(1, "TtFfYyNn? X"[in.ConsumeIntegralInRange(0, 10)]),
                           f.width);
    case Codec::IntLe:
    case Codec::IntBe7: {
      // Values at the edges of the signed and unsigned 32-bit ranges; the codec decides the byte
      // order they are stored in.
      static const std::uint32_t ints[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000001};
      const std::uint32_t v = in.PickValueInArray(ints);
      codec == Codec::IntLe ? PutLittle(s, v, 4) : PutBig(s, v, 4);
      break;
    }
    case Codec::DoubleLe:
      PutLittle(s, std::bit_cast<std::uint64_t>(SpecialDouble(in)), 8);
      break;
    case Codec::DoubleBe7:
    case Codec::Timestamp7: {
      const auto bits = std::bit_cast<std::uint64_t>(SpecialDouble(in));
      constexpr std::uint64_t sign = std::uint64_t{1} << 63;
      // Timestamp7 takes the bits as they are. DoubleBe7 sets the sign bit of a positive number
      // and inverts all bits of a negative one, so the stored bytes sort in numeric order: 1.0,
      // 0x3FF0 followed by zeros, is stored as BF F0 and zeros, while -0.0 becomes 7F followed by
      // FF bytes.
      PutBig(s, codec == Codec::Timestamp7 ? bits : (bits & sign) == 0 ? bits | sign : ~bits, 8);
      break;
    }
    case Codec::DateTime: {
      static const std::uint32_t days[] = {0,          1,          2440588, 2451545, 0x7FFFFFFF,
                                           0x80000000, 0xFFFFFFFF, 1721426, 5373484, 5373485};
      static const std::uint32_t ms[] = {0,        999,        86399999,   86399500,
                                         86400000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
      // The day goes in the first four bytes and the milliseconds in the next four. They are drawn
      // separately, so a plausible day may meet a time of 86400000 ms, a full day, or more.
      PutLittle(s, in.PickValueInArray(days), 4);
      PutLittle(s, in.PickValueInArray(ms), 4);
      break;
    }
    case Codec::Currency: {
      static const std::uint64_t amounts[] = {
          0, 1, 10000, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF};
      // Choice 1 takes an arbitrary 64-bit amount; choices 2 and 3 take one from the list, which
      // includes the largest and smallest signed values.
      PutLittle(s, choice == 1 ? in.ConsumeIntegral<std::uint64_t>() : in.PickValueInArray(amounts),
                8);
      break;
    }
    case Codec::MemoDigits:
      // The number is stored as decimal digits at the right of the field. It does not select a
      // memo here: MakeTable makes up the content for a memo value that decodes as valid.
      return Justified(std::to_string(in.ConsumeIntegralInRange(0, 3)), f.width);
    case Codec::MemoLe32:
      PutLittle(s, in.ConsumeIntegralInRange<std::uint32_t>(0, 3), 4);
      break;
    default: {  // text: every byte, and varchar lengths in the last byte
      // The text may be shorter than the field or fill it. For varchar its length then replaces
      // the last byte, even where text stood, and lengths over 255 keep their low eight bits: 300
      // is stored as 44. The test for empty bytes is needed because back() on an empty string is
      // undefined.
      std::string text = in.ConsumeRandomLengthString(f.width);
      std::string bytes = LeftJustified(text, f.width);
      if (codec == Codec::Varchar && !bytes.empty()) bytes.back() = static_cast<char>(text.size());
      return bytes;
    }
  }
  // The fixed-size codecs above built four or eight bytes. Fitting them to the width keeps the
  // field as long as its description says, whatever codec was chosen for it.
  return LeftJustified(s, f.width);
}

// Works in two passes. The first lays out the fields and builds all the records; the second
// decodes them. Decoding inside the first pass would leave dangling views, because push_back can
// move the strings and a short string keeps its characters inside the moved object.
Table MakeTable(FuzzedDataProvider& in) {
  Table t;
  const bool dbase7 = in.ConsumeBool();
  const std::size_t fieldCount = in.ConsumeIntegralInRange<std::size_t>(1, 10);
  // Byte 0 of a record is the deletion flag, so the first field starts at 1. Widths of 4 and 10
  // give offsets 1 and 5, and a record of 15 bytes.
  std::uint32_t offset = 1;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    FieldInfo f = MakeField(in, i);
    f.offset = offset;
    offset += f.width;
    // The codec follows from the type, the width and the table layout together, so one type letter
    // may be stored in different ways in different tables.
    t.codecs.push_back(
        dbf::CodecOf(f.type, f.width, dbase7 ? dbf::Layout::DBase7 : dbf::Layout::DBase3));
    t.fields.push_back(std::move(f));
  }
  const std::size_t recordCount = in.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t r = 0; r < recordCount; ++r) {
    std::string record(1, in.ConsumeBool() ? '*' : ' ');
    for (std::size_t i = 0; i < fieldCount; ++i)
      record += StoredBytes(in, t.fields[i], t.codecs[i]);
    t.records.push_back(std::move(record));
  }
  // Values view the records, which no longer move.
  for (const std::string& record : t.records) {
    // Four bytes are 32 flag bits, enough for the highest bit MakeField gives out, 25. Missing
    // input is padded with blanks, which are not zero bits.
    std::string flags = LeftJustified(in.ConsumeBytesAsString(4), 4);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data());
    const auto* nulls = reinterpret_cast<const std::uint8_t*>(flags.data());
    std::vector<FieldValue> values;
    for (std::size_t i = 0; i < fieldCount; ++i) {
      FieldValue v = dbf::DecodeField(t.fields[i], t.codecs[i], {bytes, record.size()}, {nulls, 4});
      if (v.kind == ValueKind::Memo) {
        // As the reader leaves it: the memo's content, or blank when it cannot be read.
        if (v.invalid) {
          v.kind = ValueKind::Empty;
        } else {
          // The view is taken of the string now held in the deque, which emplace_back returns. A
          // view of the drawn temporary would dangle after this statement.
          v.bytes = t.memos.emplace_back(in.ConsumeRandomLengthString(300));
        }
      }
      values.push_back(v);
    }
    t.values.push_back(std::move(values));
    t.deleted.push_back(record[0] == '*');
    // Moved away last, because DecodeField reads these bytes through a pointer into flags in the
    // loop above.
    t.nullFlags.push_back(std::move(flags));
  }
  return t;
}

// --- Checks shared by the formats. ---

// The length of a valid UTF-8 sequence at `at`, or 0.
std::size_t Utf8At(std::string_view s, std::size_t at) {
  // Reads without a bounds check, so the caller must see to it that `at` is inside the text.
  // Further bytes are read only after the length test below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  // C0 and C1 could start only overlong forms, and F5 upwards only values beyond 0x10FFFF. They
  // return 0, as does a continuation byte standing where a lead byte should be.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4, cp = c & 0x07;
  else
    return 0;
  if (at + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 9C the lead gives 3, and 3 shifted by six with
    // 0x1C added is 0xDC.
    cp = cp << 6 | (b(k) & 0x3F);
  }
  // Turns away three- and four-byte forms of values that fit in fewer bytes, values past the end
  // of Unicode, and surrogates. Two-byte forms need no test, since a lead of C2 or more gives at
  // least 0x80.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

// An empty text is valid. Since Utf8At returns 0 for a bad sequence, the walk must stop there or
// it would make no progress.
bool ValidUtf8(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t n = Utf8At(s, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// The caller must pass a real character: surrogates and values over 0x10FFFF are not tested for.
// AsJsonReadsIt passes single bytes, and JsonReader joins or refuses surrogates first. For
// example, 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// What a JSON string holding `bytes` reads as: valid UTF-8 as it is, any other byte as the
// character of its value.
std::string AsJsonReadsIt(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = Utf8At(bytes, at);
    if (n == 0) {
      // Steps over just one byte, so what follows a broken lead byte is judged afresh. The name FF
      // FE therefore reads as the characters U+00FF and U+00FE, four bytes of UTF-8.
      AppendUtf8(out, static_cast<unsigned char>(bytes[at++]));
    } else {
      out.append(bytes.substr(at, n));
      at += n;
    }
  }
  return out;
}

// The cells a record (or the header) must read back as in csv and tsv.
struct Expected {
  std::vector<std::vector<std::string>> rows;
};

// The expected text comes from ValueRenderer, so the comparison tests separators, quoting, escapes
// and the order of cells; it does not judge the rendering itself. Rows follow the records, after
// the header row if there is one.
Expected ExpectedCells(const Table& t, const exporter::WriterOptions& options, bool header) {
  exporter::ValueRenderer renderer(options);
  Expected e;
  if (header) {
    std::vector<std::string> row;
    if (options.deletedColumn) row.push_back(options.deletedName);
    for (const FieldInfo& f : t.fields) row.emplace_back(renderer.Decode(f.name));
    e.rows.push_back(std::move(row));
  }
  for (std::size_t r = 0; r < t.values.size(); ++r) {
    std::vector<std::string> row;
    if (options.deletedColumn) row.push_back(t.deleted[r] ? "true" : "false");
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      const exporter::Rendered v = renderer.Render(t.fields[i], t.values[r][i]);
      std::string cell;
      // Binary content is expected as Base64, while the other shapes, null included, are expected
      // as their rendered text.
      if (v.shape == exporter::Shape::Binary) {
        exporter::AppendBase64(v.text, cell);
      } else {
        cell = v.text;
      }
      row.push_back(std::move(cell));
    }
    e.rows.push_back(std::move(row));
  }
  return e;
}

// --- CSV: a strict RFC 4180 reader. ---

std::vector<std::vector<std::string>> ReadCsv(std::string_view s, std::string_view eol) {
  // The outer loop reads a row and the inner one its cells, so a,"b""c" gives the cells a and b"c.
  // An empty text has no rows, but a bare line end is a row of one empty cell, which a table with
  // a single empty value needs.
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < s.size()) {
    std::vector<std::string> row;
    for (;;) {
      std::string cell;
      if (at < s.size() && s[at] == '"') {
        for (++at;; ++at) {
          CHECK(at < s.size());  // an unterminated quote
          if (s[at] == '"') {
            // Two quotes together stand for one in the cell; a quote followed by anything else
            // closes the cell.
            if (at + 1 < s.size() && s[at + 1] == '"') {
              cell += '"';
              ++at;
            } else {
              ++at;
              break;
            }
          } else {
            cell += s[at];
          }
        }
      } else {
        // Stops at either line-break character, not just the chosen line end, so a stray CR in a
        // file with LF ends is caught by the line-end check below.
        while (at < s.size() && s[at] != ',' && s[at] != '\r' && s[at] != '\n') {
          CHECK(s[at] != '"');  // a quote in an unquoted cell
          cell += s[at++];
        }
      }
      row.push_back(std::move(cell));
      if (at < s.size() && s[at] == ',') {
        ++at;
        continue;
      }
      // substr accepts a position equal to the size and returns an empty view, so a last row
      // without its line end fails the comparison instead of throwing.
      CHECK(s.substr(at, eol.size()) == eol);  // every row ends in the chosen line end
      at += eol.size();
      break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// --- TSV: lines on the line end, cells on tabs, four escapes. ---

std::vector<std::vector<std::string>> ReadTsv(std::string_view s, std::string_view eol) {
  // The text is cut at line ends before the escapes are read, which works because a break inside a
  // value must be escaped. With CR LF as the line end, a lone CR or LF stays in the line and fails
  // the check in the loop.
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t end = s.find(eol, at);
    CHECK(end != std::string_view::npos);
    const std::string_view line = s.substr(at, end - at);
    at = end + eol.size();
    // Starts with one cell and adds one at a tab, so an empty line is one empty cell and a line
    // with two tabs has three.
    std::vector<std::string> row(1);
    for (std::size_t k = 0; k < line.size(); ++k) {
      const char c = line[k];
      CHECK(c != '\r' && c != '\n');  // raw line breaks only between records
      if (c == '\t') {
        row.emplace_back();
      } else if (c == '\\') {
        CHECK(k + 1 < line.size());
        const char e = line[++k];
        CHECK(e == 't' || e == 'r' || e == 'n' || e == '\\');
        row.back() += e == 't' ? '\t' : e == 'r' ? '\r' : e == 'n' ? '\n' : '\\';
      } else {
        row.back() += c;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// --- JSON: a strict reader of one flat object per line. ---

struct JsonValue {
  // The type comes first because Value fills this struct by position. The text stays empty for
  // true, false and null.
  enum Type { String, Number, True, False, Null } type;
  std::string text;  // a string's characters (UTF-8), a number's token
};

// A cursor over one line: the methods take their token from `at`, move past it and trap on
// anything else. No white space is skipped, so a blank between tokens fails. The caller must check
// afterwards that the cursor reached the end.
struct JsonReader {
  std::string_view s;
  std::size_t at = 0;

  // NUL stands for the end of the text. No token of the grammar starts with it, so the callers can
  // test for a character without a bounds check of their own.
  char Peek() const { return at < s.size() ? s[at] : '\0'; }
  void Expect(char c) {
    CHECK(Peek() == c && at < s.size());
    ++at;
  }
  unsigned Hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      CHECK(at < s.size());
      const char c = s[at++];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      CHECK(d >= 0);
      v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
  }
  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      CHECK(at < s.size());
      const auto c = static_cast<unsigned char>(s[at]);
      CHECK(c >= 0x20);  // control characters are escaped
      if (c == '"') {
        ++at;
        return out;
      }
      if (c != '\\') {
        // A raw character is checked and copied as a whole sequence, so the loop resumes on a lead
        // byte.
        const std::size_t n = Utf8At(s, at);
        CHECK(n > 0);
        out.append(s.substr(at, n));
        at += n;
        continue;
      }
      ++at;
      CHECK(at < s.size());
      const char e = s[at++];
      if (e == 'u') {
        std::uint32_t cp = Hex4();
        // A high surrogate must be followed at once by an escaped low one. D83D and DE00 give
        // 0x10000 + 0xF400 + 0x200 = 0x1F600. A low half by itself is refused in the other branch.
        if (cp >= 0xD800 && cp < 0xDC00) {
          Expect('\\');
          Expect('u');
          const unsigned low = Hex4();
          CHECK(low >= 0xDC00 && low < 0xE000);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else {
          CHECK(cp < 0xDC00 || cp >= 0xE000);
        }
        AppendUtf8(out, cp);
      } else {
        // The two strings run in parallel: b is at index 3 of the first, and index 3 of the second
        // is the backspace. An escape letter missing from the first string fails the check.
        static constexpr std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
        const std::size_t k = from.find(e);
        CHECK(k != std::string_view::npos);
        out += to[k];
      }
    }
  }
  std::size_t Digits() {
    const std::size_t from = at;
    while (Peek() >= '0' && Peek() <= '9') ++at;
    return at - from;
  }
  // Returns the token as spelt, so that CheckJson can compare it with the rendered text character
  // by character. After a leading 0 no further digit is taken: 007 leaves 07 unread, and Object
  // then fails on it.
  std::string Number() {
    const std::size_t from = at;
    if (Peek() == '-') ++at;
    if (Peek() == '0') {
      ++at;
    } else {
      CHECK(Digits() > 0);
    }
    if (Peek() == '.') {
      ++at;
      CHECK(Digits() > 0);
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++at;
      if (Peek() == '+' || Peek() == '-') ++at;
      CHECK(Digits() > 0);
    }
    return std::string(s.substr(from, at - from));
  }
  // Moves the cursor only on a match, which lets Value try one word after another from the same
  // place.
  bool Word(std::string_view w) {
    if (s.substr(at, w.size()) != w) return false;
    at += w.size();
    return true;
  }
  JsonValue Value() {
    const char c = Peek();
    if (c == '"') return {JsonValue::String, String()};
    if (c == '-' || (c >= '0' && c <= '9')) return {JsonValue::Number, Number()};
    if (Word("true")) return {JsonValue::True, {}};
    if (Word("false")) return {JsonValue::False, {}};
    // The last possibility, so anything unknown ends here, nested arrays and objects included.
    CHECK(Word("null"));
    return {JsonValue::Null, {}};
  }
  // Keeps the members in written order, duplicates too, because CheckJson matches them with the
  // fields by position and two fields may share a name. After a comma another key is required, so
  // a trailing comma fails.
  std::vector<std::pair<std::string, JsonValue>> Object() {
    std::vector<std::pair<std::string, JsonValue>> members;
    Expect('{');
    if (Peek() == '}') {
      ++at;
      return members;
    }
    for (;;) {
      std::string key = String();
      Expect(':');
      members.emplace_back(std::move(key), Value());
      if (Peek() == ',') {
        ++at;
        continue;
      }
      Expect('}');
      return members;
    }
  }
};

// True when `text` is a whole JSON number.
bool IsNumberToken(std::string_view text) {
  // Mirrors JsonReader::Number but returns false instead of trapping. Accepted are 12.50, 1e999
  // and 1.2e+010; refused are +3 and an empty text here, and -.5, 007 and 5. further down.
  if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
  // Number() traps on a bad token; check the grammar without it.
  std::size_t at = text[0] == '-' ? 1 : 0;
  auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && text[at] == '0') {
    ++at;
  } else if (digits() == 0) {
    return false;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (digits() == 0) return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  // Anything left over makes the text no number: 007 stops after its first 0, at 1 of 3
  // characters.
  return at == text.size();
}

// Takes one line for a record, in record order, and compares the members by position: the deletion
// mark first if asked for, then the fields.
void CheckJson(const Table& t, const exporter::WriterOptions& options, std::string_view out) {
  // Demanded even when no decoder is set, unlike in CheckDelimited, since JSON lines turn stray
  // bytes into characters.
  CHECK(ValidUtf8(out));
  exporter::ValueRenderer renderer(options);
  std::size_t at = 0;
  for (std::size_t r = 0; r < t.values.size(); ++r) {
    const std::size_t end = out.find('\n', at);
    CHECK(end != std::string_view::npos);
    JsonReader reader{out.substr(at, end - at)};
    at = end + 1;
    const auto members = reader.Object();
    CHECK(reader.at == reader.s.size());
    // The flag adds 1 when the deletion column is on and 0 when it is off.
    CHECK(members.size() == t.fields.size() + options.deletedColumn);
    std::size_t m = 0;
    if (options.deletedColumn) {
      CHECK(members[0].first == options.deletedName);
      CHECK(members[0].second.type == (t.deleted[r] ? JsonValue::True : JsonValue::False));
      m = 1;
    }
    for (std::size_t i = 0; i < t.fields.size(); ++i, ++m) {
      const auto& [key, value] = members[m];
      CHECK(key == AsJsonReadsIt(renderer.Decode(t.fields[i].name)));
      const exporter::Rendered v = renderer.Render(t.fields[i], t.values[r][i]);
      switch (v.shape) {
        case exporter::Shape::Null:
          CHECK(value.type == JsonValue::Null);
          break;
        case exporter::Shape::Boolean:
          CHECK(value.type == (v.text == "true" ? JsonValue::True : JsonValue::False));
          break;
        case exporter::Shape::Number:
          // Rendered numbers outside JSON's grammar have to come as strings: a text of 007, for
          // example, must be quoted.
          if (IsNumberToken(v.text)) {
            CHECK(value.type == JsonValue::Number && value.text == v.text);
          } else {
            CHECK(value.type == JsonValue::String && value.text == AsJsonReadsIt(v.text));
          }
          break;
        case exporter::Shape::Text:
          CHECK(value.type == JsonValue::String && value.text == AsJsonReadsIt(v.text));
          break;
        case exporter::Shape::Binary: {
          std::string base64;
          exporter::AppendBase64(v.text, base64);
          CHECK(value.type == JsonValue::String && value.text == base64);
          break;
        }
      }
    }
  }
  // No bytes may follow the last record's line; a table without records must give an empty output.
  CHECK(at == out.size());
}

// --- Output to memory. ---

struct MemoryOutput {
  // Owns an anonymous file in memory, closed on destruction, so the object must not be copied. The
  // descriptor is negative if creation failed, which the users check before writing.
  int fd = ::memfd_create("korvelin-output", MFD_CLOEXEC);
  ~MemoryOutput() { ::close(fd); }
  std::string Text() const {
    // The end position gives the size, and pread then reads from offset 0 whatever the file
    // position is.
    std::string text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    CHECK(::pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
    return text;
  }
};

// The values of the table's records as the reader gives them, by record number.
class TableValues final : public exporter::ValueSource {
 public:
  // Keeps a reference, so the table must outlive this source.
  explicit TableValues(const Table& t) : t_(t) {}
  bool Decode(std::span<const std::uint8_t>, std::uint32_t number, std::size_t column,
              FieldValue& value) override {
    // Record numbers count from 1, hence the subtraction. The stored bytes are ignored: handing
    // out the values decoded in MakeTable gives both ways of writing the same memo contents, which
    // the record itself does not hold.
    value = t_.values[number - 1][column];
    return true;
  }

 private:
  const Table& t_;
};

// The records written from their stored bytes, in runs of two.
void WriteStoredRuns(const Table& t, exporter::RecordWriter& writer) {
  // One byte for the deletion flag plus the field widths. It equals the size of each string in
  // records because StoredBytes returns exactly the field's width.
  std::size_t length = 1;
  for (const FieldInfo& f : t.fields) length += f.width;
  writer.BeginStored(t.fields, t.codecs, length);
  std::string stored;
  // The runs are windows into one contiguous block, so the records are joined first and the joined
  // string has to live until the writing is done.
  for (const std::string& record : t.records) stored += record;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stored.data());
  TableValues source(t);
  std::uint64_t written = 0;
  // Five records give runs of 2, 2 and 1, whose first record numbers are 1, 3 and 5.
  for (std::size_t r = 0; r < t.records.size(); r += 2) {
    const std::size_t count = std::min<std::size_t>(2, t.records.size() - r);
    const exporter::StoredRun run{{bytes + r * length, count * length},
                                  length,
                                  static_cast<std::uint32_t>(r + 1),
                                  exporter::Deleted::Keep};
    CHECK(writer.WriteRun(run, source, written));
  }
  // Deleted records are kept, so the count that the runs added up must be the whole table.
  CHECK(written == t.records.size());
  writer.Finish();
}

// The records written from their stored bytes, two to a chunk, through the plan of the text
// formats on the chunk pipeline: it must give what Write gives for their values.
template <typename Writer, typename... Args>
std::string PlannedText(const Table& t, const Args&... args) {
  MemoryOutput memory;
  CHECK(memory.fd >= 0);
  {
    exporter::OutputFile out(host::SystemHostIo(), memory.fd, "output");
    Writer writer(out, args...);
    std::size_t length = 1;
    for (const FieldInfo& f : t.fields) length += f.width;
    // Goes through the ChunkFormat base to reach the Begin that takes codecs and a record length;
    // the callers' own Write path uses the Begin that takes fields alone.
    static_cast<exporter::ChunkFormat&>(writer).Begin(t.fields, t.codecs, length);
    exporter::ChunkPipeline pipeline(out, writer, 0);
    TableValues source(t);
    for (std::size_t r = 0; r < t.records.size();) {
      exporter::Chunk& chunk = pipeline.Next();
      const std::span<std::uint8_t> window = chunk.Window(length, 2);
      std::size_t n = 0;
      // Fills no more than the window really offers, even if that is less than the two records
      // asked for. The length is at least 1 because of the deletion flag, so the division is
      // defined.
      for (; n < window.size() / length && r + n < t.records.size(); ++n) {
        std::memcpy(&window[n * length], t.records[r + n].data(), length);
      }
      // The first record number must be taken before r moves on, as TableValues finds the values
      // by it.
      chunk.Hold(n, static_cast<std::uint32_t>(r + 1), exporter::Deleted::Keep);
      r += n;
      CHECK(pipeline.Submit(chunk, source));
    }
    // The pipeline is finished before its count is read and before the writer ends the output.
    pipeline.Finish();
    CHECK(pipeline.Written() == t.records.size());
    writer.Finish();
  }
  return memory.Text();
}

void CheckDelimited(const Table& t, const exporter::WriterOptions& options, bool csv) {
  MemoryOutput memory;
  CHECK(memory.fd >= 0);
  {
    exporter::OutputFile out(host::SystemHostIo(), memory.fd, "output");
    using Dialect = exporter::DelimitedWriter::Dialect;
    exporter::DelimitedWriter writer(out, csv ? Dialect::Csv : Dialect::Tsv, options);
    writer.Begin(t.fields);
    for (std::size_t r = 0; r < t.values.size(); ++r) writer.Write(t.deleted[r], t.values[r]);
    writer.Finish();
  }
  const std::string text = memory.Text();
  using Dialect = exporter::DelimitedWriter::Dialect;
  // Compared byte for byte before any parsing, so the two ways of writing may not differ even
  // where both would read back the same.
  CHECK(PlannedText<exporter::DelimitedWriter>(t, csv ? Dialect::Csv : Dialect::Tsv, options) ==
        text);
  // Raw output passes bytes on undecoded, so UTF-8 can be demanded only when a decoder is set.
  if (options.decode) CHECK(ValidUtf8(text));
  const std::string_view eol = options.lineEnd == exporter::LineEnd::CrLf ? "\r\n" : "\n";
  const auto rows = csv ? ReadCsv(text, eol) : ReadTsv(text, eol);
  CHECK(rows == ExpectedCells(t, options, options.header).rows);
}

void CheckJsonLines(const Table& t, const exporter::WriterOptions& options) {
  MemoryOutput memory;
  CHECK(memory.fd >= 0);
  {
    exporter::OutputFile out(host::SystemHostIo(), memory.fd, "output");
    exporter::JsonLinesWriter writer(out, options);
    writer.Begin(t.fields);
    for (std::size_t r = 0; r < t.values.size(); ++r) writer.Write(t.deleted[r], t.values[r]);
    writer.Finish();
  }
  // The text written from values is taken as the reference; once the planned text equals it,
  // parsing one of them covers both.
  CHECK(PlannedText<exporter::JsonLinesWriter>(t, options) == memory.Text());
  CheckJson(t, options, memory.Text());
}

// --- prn: one width throughout, the same text however the records are handed over. ---

class NoValues final : public exporter::ValueSource {
 public:
  // Refuses each request and leaves the value unset, so the prn lines have to come from the stored
  // bytes alone.
  bool Decode(std::span<const std::uint8_t>, std::uint32_t, std::size_t, FieldValue&) override {
    return false;
  }
};

// The records, each with its _NullFlags bytes after it, `perChunk` to a chunk.
std::string WritePrn(const Table& t, bool header, std::size_t perChunk, unsigned workers) {
  MemoryOutput memory;
  CHECK(memory.fd >= 0);
  exporter::OutputFile out(host::SystemHostIo(), memory.fd, "output");
  exporter::PrnWriter writer(out, header);
  FieldInfo flags;
  // The flags are described as a further field straight after the last one. With widths 4 and 10
  // the offsets are 1 and 5, the flags lie at 15 and the record is 19 bytes long.
  flags.offset = t.fields.empty() ? 1 : t.fields.back().offset + t.fields.back().width;
  flags.width = 4;
  // The writer is given the address of a local, which stays alive until this function returns.
  writer.UseNullFlags(&flags);
  const std::size_t length = flags.offset + flags.width;
  writer.Begin(t.fields, t.codecs, length);
  // Read after Begin, which is given the fields and codecs. The width includes the CR LF, as the
  // size check below counts nothing besides it.
  const std::size_t width = writer.LineLength();
  if (header) CHECK(writer.HeaderLine(t.fields).size() == width);
  {
    exporter::ChunkPipeline pipeline(out, writer, workers);
    NoValues values;
    for (std::size_t r = 0; r < t.records.size();) {
      exporter::Chunk& chunk = pipeline.Next();
      const std::span<std::uint8_t> window = chunk.Window(length, perChunk);
      std::size_t n = 0;
      for (; n < window.size() / length && r + n < t.records.size(); ++n) {
        // The stored record fills all but the last four bytes of its slot, and its flags take
        // those four.
        std::memcpy(&window[n * length], t.records[r + n].data(), length - 4);
        std::memcpy(&window[n * length + length - 4], t.nullFlags[r + n].data(), 4);
      }
      chunk.Hold(n, static_cast<std::uint32_t>(r + 1), exporter::Deleted::Keep);
      r += n;
      CHECK(pipeline.Submit(chunk, values));
    }
    pipeline.Finish();
    CHECK(pipeline.Written() == t.records.size());
  }
  writer.Finish();
  const std::string text = memory.Text();
  // The header flag counts as one more line: three records with a header make four lines. The same
  // sum shifts the record lines by one in the loop further down.
  CHECK(text.size() == width * (t.records.size() + header));
  for (std::size_t at = 0; at < text.size(); at += width) {
    CHECK(text.compare(at + width - 2, 2, "\r\n") == 0);
  }
  for (std::size_t r = 0; r < t.records.size(); ++r) {
    CHECK(text[(r + header) * width] == (t.deleted[r] ? '*' : ' '));
  }
  return text;
}

// A chunk's lines are laid blank once and reused: the text must not depend on how many
// records a chunk holds, nor on the workers.
void CheckPrn(const Table& t, bool header) {
  // A table has at most 8 records, so a request for 64 leaves room for all of them in one chunk.
  // The other two runs ask for 1 and for 3 to a chunk, the last with two workers, and must give
  // the same text.
  const std::string whole = WritePrn(t, header, 64, 0);
  CHECK(WritePrn(t, header, 1, 0) == whole);
  CHECK(WritePrn(t, header, 3, 2) == whole);
}

// --- SQLite: the database opens and holds every row. ---

std::string LowerAscii(std::string_view s) {
  // Folds A to Z and leaves other bytes alone, as SQLite does when it compares column names.
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// As the writer types its columns: by the field's type, whatever its binary mark.
bool NumericColumn(const FieldInfo& f) {
  // Type B counts as numeric only at a width of 8; at other widths it is not treated as a number.
  return std::string_view("NFILOY+").find(f.type) != std::string_view::npos ||
         (f.type == 'B' && f.width == 8);
}

void CheckCell(sqlite3_stmt* row, int column, const FieldInfo& field, const FieldValue& value,
               exporter::ValueRenderer& renderer) {
  // Read before any blob or text access, because those may convert the value in place and the type
  // is undefined afterwards.
  const int type = sqlite3_column_type(row, column);
  switch (value.kind) {
    case ValueKind::Integer:
      // Integers, doubles and currency are compared with the decoded value itself, without going
      // through rendered text. The remaining kinds fall through to the check by shape.
      CHECK(type == SQLITE_INTEGER && sqlite3_column_int64(row, column) == value.integer);
      return;
    case ValueKind::Double:
      // Not finite: NULL, as null in the other formats.
      if (!std::isfinite(value.real)) {
        CHECK(type == SQLITE_NULL);
      } else {
        // The comparison is numeric, so 0.0 and -0.0 pass for each other here; CheckSameRows is
        // the one that compares bits.
        CHECK(type == SQLITE_FLOAT && sqlite3_column_double(row, column) == value.real);
      }
      return;
    case ValueKind::Currency:
      // The stored integer counts ten-thousandths, so 12500 is 1.25. Exact equality is sound as
      // long as the writer makes the same single division.
      CHECK(type == SQLITE_FLOAT &&
            sqlite3_column_double(row, column) == static_cast<double>(value.integer) / 10000.0);
      return;
    default:
      break;
  }
  const exporter::Rendered v = renderer.Render(field, value);
  const auto bytes = [&] {
    // SQLite returns a null pointer for an empty blob and for NULL, and a string must not be built
    // from that. The pointer is fetched before the length, so the length belongs to the converted
    // value.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(row, column));
    return std::string(p == nullptr ? "" : p,
                       static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
  };
  switch (v.shape) {
    case exporter::Shape::Null:
      CHECK(type == SQLITE_NULL);
      return;
    case exporter::Shape::Boolean:
      CHECK(type == SQLITE_INTEGER && sqlite3_column_int(row, column) == (v.text == "true"));
      return;
    case exporter::Shape::Number:
      CHECK(type != SQLITE_NULL && type != SQLITE_BLOB);
      if (type == SQLITE_TEXT) {
        CHECK(bytes() == v.text);
      } else {
        // A number holds what the stored text reads as, never a default.
        const std::string text(v.text);
        char* end = nullptr;
        const double read = std::strtod(text.c_str(), &end);
        // The whole text has to be read as a number, so a cell that kept just the 12 of "12 3"
        // would fail.
        CHECK(end == text.c_str() + text.size() && sqlite3_column_double(row, column) == read);
      }
      return;
    case exporter::Shape::Binary:
      // Empty binary content may be stored as NULL or as an empty blob; both read back as no
      // bytes.
      CHECK(type == SQLITE_BLOB || (type == SQLITE_NULL && v.text.empty()));
      CHECK(bytes() == v.text);
      return;
    case exporter::Shape::Text:
      // A numeric column takes text that reads as a number as that number.
      if (type != SQLITE_TEXT)
        CHECK(NumericColumn(field) && type != SQLITE_NULL);
      else
        CHECK(bytes() == v.text);
      return;
  }
}

// The rows of `select` in database `a` and in `b` alike: each value of the same type and bytes.
void CheckSameRows(const std::string& a, const std::string& b, const std::string& select) {
  sqlite3* dbs[2] = {};
  sqlite3_stmt* rows[2] = {};
  for (int k = 0; k < 2; ++k) {
    CHECK(sqlite3_open_v2((k == 0 ? a : b).c_str(), &dbs[k], SQLITE_OPEN_READONLY, nullptr) ==
          SQLITE_OK);
    CHECK(sqlite3_prepare_v2(dbs[k], select.c_str(), -1, &rows[k], nullptr) == SQLITE_OK);
  }
  const auto bytes = [](sqlite3_stmt* row, int column) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(row, column));
    return std::string(p == nullptr ? "" : p,
                       static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
  };
  for (int stepped = sqlite3_step(rows[0]); stepped == SQLITE_ROW;
       stepped = sqlite3_step(rows[0])) {
    // The second database must have a row wherever the first has one, and the check after the loop
    // makes sure it has no more.
    CHECK(sqlite3_step(rows[1]) == SQLITE_ROW);
    for (int column = 0; column < sqlite3_column_count(rows[0]); ++column) {
      const int type = sqlite3_column_type(rows[0], column);
      CHECK(sqlite3_column_type(rows[1], column) == type);
      if (type == SQLITE_FLOAT) {
        // Comparing the bits tells 0.0 from -0.0, which a comparison with == would not.
        CHECK(std::bit_cast<std::uint64_t>(sqlite3_column_double(rows[0], column)) ==
              std::bit_cast<std::uint64_t>(sqlite3_column_double(rows[1], column)));
      } else if (type != SQLITE_NULL) {
        // Integers are compared here as well, in the text form SQLite converts them to when asked
        // for a blob.
        CHECK(bytes(rows[0], column) == bytes(rows[1], column));
      }
    }
  }
  CHECK(sqlite3_step(rows[1]) == SQLITE_DONE);
  for (int k = 0; k < 2; ++k) {
    // Statements go before their connection: sqlite3_close reports busy, not OK, while one is
    // still open.
    sqlite3_finalize(rows[k]);
    CHECK(sqlite3_close(dbs[k]) == SQLITE_OK);
  }
}

void CheckSqlite(const Table& t, const exporter::WriterOptions& options, const std::string& name) {
  // The process number keeps fuzzers that run side by side off each other's file. The path stays
  // the same for the whole process, so leftovers are removed before each use.
  static const std::string path = "/dev/shm/korvelin-output-fuzz-" + std::to_string(::getpid());
  ::unlink(path.c_str());
  // Column names SQLite would take for one another: the table cannot be made.
  exporter::ValueRenderer renderer(options);
  std::vector<std::string> columns;
  if (options.deletedColumn) columns.push_back(LowerAscii(options.deletedName));
  for (const FieldInfo& f : t.fields) columns.push_back(LowerAscii(renderer.Decode(f.name)));
  std::vector<std::string> sorted = columns;
  // Sorting puts equal names side by side, where adjacent_find sees them: NAME and name both
  // become name and count as a clash.
  std::sort(sorted.begin(), sorted.end());
  // SQLite keeps names beginning sqlite_ for itself.
  const bool clash = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() ||
                     LowerAscii(name).starts_with("sqlite_");
  try {
    exporter::SqliteDatabase database(host::SystemHostIo(), path);
    exporter::SqliteWriter writer(database, name, options);
    writer.Begin(t.fields);
    for (std::size_t r = 0; r < t.values.size(); ++r) writer.Write(t.deleted[r], t.values[r]);
    writer.Finish();
    database.Close();
  } catch (const exporter::OutputError&) {
    // Together with the check after the block this works both ways: a failure is accepted only
    // when the names clash, and a clash must not go through unnoticed.
    CHECK(clash);
    CHECK(::access(path.c_str(), F_OK) != 0);  // nothing left under the name
    return;
  }
  CHECK(!clash);
  sqlite3* db = nullptr;
  CHECK(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK);
  sqlite3_stmt* tables = nullptr;
  CHECK(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &tables,
                           nullptr) == SQLITE_OK);
  // The database must hold exactly one table, and its name must match byte for byte.
  CHECK(sqlite3_step(tables) == SQLITE_ROW);
  const auto* stored = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
  CHECK(std::string(stored, static_cast<std::size_t>(sqlite3_column_bytes(tables, 0))) == name);
  CHECK(sqlite3_step(tables) == SQLITE_DONE);
  sqlite3_finalize(tables);
  sqlite3_stmt* rows = nullptr;
  // Row r is compared with record r, so the rows are asked for in the order of their row numbers.
  const std::string select =
      "SELECT * FROM " + exporter::QuotedIdentifier(name) + " ORDER BY rowid";
  CHECK(sqlite3_prepare_v2(db, select.c_str(), -1, &rows, nullptr) == SQLITE_OK);
  CHECK(sqlite3_column_count(rows) == static_cast<int>(columns.size()));
  for (std::size_t r = 0; r < t.values.size(); ++r) {
    CHECK(sqlite3_step(rows) == SQLITE_ROW);
    int column = 0;
    if (options.deletedColumn) CHECK(sqlite3_column_int(rows, column++) == t.deleted[r]);
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      CheckCell(rows, column++, t.fields[i], t.values[r][i], renderer);
    }
  }
  CHECK(sqlite3_step(rows) == SQLITE_DONE);
  sqlite3_finalize(rows);
  CHECK(sqlite3_close(db) == SQLITE_OK);
  // From the stored bytes, the same rows.
  const std::string fromStored = path + "-stored";
  ::unlink(fromStored.c_str());
  {
    // Writes the table a second time under another path, from the stored bytes in runs, while the
    // first database is kept for the comparison.
    exporter::SqliteDatabase database(host::SystemHostIo(), fromStored);
    exporter::SqliteWriter writer(database, name, options);
    WriteStoredRuns(t, writer);
    database.Close();
  }
  CheckSameRows(path, fromStored, select);
  ::unlink(fromStored.c_str());
  ::unlink(path.c_str());
}

exporter::TextDecoder Decoder(FuzzedDataProvider& in) {
  static const char* const pages[] = {"cp437",  "windows-1252", "utf-8", "shift_jis",
                                      "koi8-r", "big5",         "cp850", "mac-roman"};
  // An empty decoder means raw output, which CheckDelimited recognises when it tests
  // options.decode.
  if (in.ConsumeBool()) return {};  // raw
  const std::optional<codepage::CodePage> page = codepage::FindByName(in.PickValueInArray(pages));
  CHECK(page.has_value());
  // The page is captured by value, since the decoder is used long after the local optional is
  // gone.
  return [page = *page](std::string_view bytes, std::string& out) {
    codepage::DecodeAppend(page, bytes, out);
  };
}

}  // namespace

// The input is spent in a fixed order: format, options, decoder, table name, table. Adding or
// reordering a draw changes what saved inputs mean. The table name is drawn for the other formats
// too, though only SQLite uses it, so the draws do not depend on the format.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int format = in.ConsumeIntegralInRange(0, 4);
  exporter::WriterOptions options;
  options.deletedColumn = in.ConsumeBool();
  options.trim = static_cast<exporter::Trim>(in.ConsumeIntegralInRange(0, 2));
  options.memoText = in.ConsumeIntegralInRange(0, 3) != 0;
  options.header = in.ConsumeBool();
  options.lineEnd = in.ConsumeBool() ? exporter::LineEnd::CrLf : exporter::LineEnd::Lf;
  options.decode = Decoder(in);
  std::string tableName = Name(in);
  const Table t = MakeTable(in);
  // The caller names the deletion column apart from every field.
  for (bool taken = true; taken;) {
    taken = false;
    for (const FieldInfo& f : t.fields) {
      taken = taken || LowerAscii(f.name) == LowerAscii(options.deletedName);
    }
    // The longer name may be taken as well, hence the repeated search: with fields X and x_, a
    // column called x ends up as x__. The name grows on each round and the fields are few, so the
    // loop ends.
    if (taken) options.deletedName += '_';
  }
  switch (format) {
    case 0:
      CheckDelimited(t, options, true);
      break;
    case 1:
      CheckDelimited(t, options, false);
      break;
    case 2:
      CheckJsonLines(t, options);
      break;
    case 3:
      CheckPrn(t, options.header);
      break;
    default:
      CheckSqlite(t, options, tableName);
      break;
  }
  return 0;
}

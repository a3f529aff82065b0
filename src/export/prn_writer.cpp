#include "export/prn_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "dbf/field_decode.h"
#include "dbf/field_types.h"
#include "export/number_text.h"

namespace korvelin::exporter {

namespace {

constexpr std::uint32_t DateWidth = dbf::DateTextWidth;
constexpr std::uint32_t IntegerWidth = dbf::IntegerTextWidth;
constexpr std::uint32_t DateTimeWidth = dbf::DateTimeTextWidth;

// The stored date YYYYMMDD as MM/DD/YYYY; a field narrower than 8 counts blanks for the
// bytes it lacks, as the interactive program does.
void PutDate(char* out, const char* stored, std::uint32_t width) {
  char s[8];
  std::memset(s, ' ', sizeof s);
  std::memcpy(s, stored, std::min<std::size_t>(width, sizeof s));
  const char text[DateWidth] = {s[4], s[5], '/', s[6], s[7], '/', s[0], s[1], s[2], s[3]};
  std::memcpy(out, text, sizeof text);
}

constexpr char Blanks[24] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

void PutBlanks(char* out, std::uint32_t width) {
  // Value columns are at most as wide as the blanks: one small copy.
  if (width <= sizeof Blanks) {
    CopyShort(out, Blanks, width);
  } else {
    std::memset(out, ' ', width);
  }
}

// Whether `magnitude`'s digits, `more` other bytes besides, overflow a column `width` wide:
// then the column is filled with asterisks, as an overflowing number is in a table.
bool Overflows(std::uint32_t width, std::uint64_t magnitude, std::uint32_t more) {
  constexpr std::uint32_t DigitsMost = 20;  // of any 64-bit magnitude
  if (width < more + 1) return true;
  const std::uint32_t room = width - more;
  return room < DigitsMost && magnitude >= PowersOfTen[room];
}

// The numbers' texts are written backwards from the column's end into the column laid
// blank, so each byte is written once and nothing is moved.
void PutRightInteger(char* out, std::uint32_t width, std::int64_t value) {
  const std::uint64_t magnitude = Magnitude(value);
  const bool negative = value < 0;
  if (Overflows(width, magnitude, negative ? 1 : 0)) {
    std::memset(out, '*', width);
    return;
  }
  PutBlanks(out, width);
  char* first = PutDigitsBefore(out + width, magnitude);
  if (negative) first[-1] = '-';
}

// A stored 32-bit integer in its column, which it always fits.
void PutInteger32(char* out, std::int32_t value) {
  std::memcpy(out, Blanks, 8);
  std::memcpy(out + IntegerWidth - 8, Blanks, 8);
  char* first = PutDigitsBefore(out + IntegerWidth, Magnitude(value));
  if (value < 0) first[-1] = '-';
}

// Ten-thousandths as the whole part, a point and four decimals.
void PutCurrency(char* out, std::uint32_t width, std::int64_t tenThousandths) {
  constexpr std::uint32_t Decimals = 5;  // the point and four digits
  const std::uint64_t magnitude = Magnitude(tenThousandths);
  const std::uint64_t whole = magnitude / 10000;
  const auto fraction = static_cast<unsigned>(magnitude % 10000);
  const bool negative = tenThousandths < 0;
  if (Overflows(width, whole, Decimals + (negative ? 1 : 0))) {
    std::memset(out, '*', width);
    return;
  }
  PutBlanks(out, width);
  char* const end = out + width;
  PutTwoDigits(end - 4, fraction / 100);
  PutTwoDigits(end - 2, fraction % 100);
  end[-5] = '.';
  char* first = PutDigitsBefore(end - Decimals, whole);
  if (negative) first[-1] = '-';
}

void PutRightDouble(char* out, std::uint32_t width, double value) {
  if (width == ShortestWidthMost) return PutShortestRight(out, value);
  char text[40];
  const auto size = static_cast<std::uint32_t>(PutShortest(text, value) - text);
  if (size > width) {
    std::memset(out, '*', width);
    return;
  }
  PutBlanks(out, width);
  std::memcpy(out + width - size, text, size);
}

void PutDateTime(char* out, const dbf::CivilDate& date, std::uint32_t millisecond) {
  if (date.year < 0 || date.year > 9999) {
    std::memset(out, '*', DateTimeWidth);
    return;
  }
  const std::uint32_t seconds = millisecond / 1000;
  const std::uint32_t minutes = seconds / 60;
  const auto year = static_cast<unsigned>(date.year);
  PutTwoDigits(out, date.month);
  out[2] = '/';
  PutTwoDigits(out + 3, date.day);
  out[5] = '/';
  PutTwoDigits(out + 6, year / 100);
  PutTwoDigits(out + 8, year % 100);
  out[10] = ' ';
  PutTwoDigits(out + 11, minutes / 60);
  out[13] = ':';
  PutTwoDigits(out + 14, minutes % 60);
  out[16] = ':';
  PutTwoDigits(out + 17, seconds % 60);
}

}  // namespace

std::uint32_t PrnTextWidth(const dbf::FieldInfo& field) {
  // By the stored width alone: the fixed-width text knows no layout.
  const std::uint32_t width = dbf::TypeOf(field.type, field.width, dbf::Layout::Unknown).textWidth;
  return width == dbf::StoredWidth ? field.width : width;
}

std::string PrnWriter::HeaderLine(std::span<const dbf::FieldInfo> fields) const {
  std::string line(line_.size() - 2, ' ');
  for (std::size_t i = 0; i < fields.size() && i < columns_.size(); ++i) {
    // A column holding only padding (a memo's) may be narrower than its name: the name is
    // cut to leave a blank before the next column, so the line keeps the records' width.
    const std::size_t start = columns_[i].linePosition;
    const std::size_t end = i + 1 < columns_.size() ? columns_[i + 1].linePosition : line.size();
    const std::size_t room = end - start - 1;
    line.replace(start, std::min(room, fields[i].name.size()), fields[i].name, 0, room);
  }
  return line + "\r\n";
}

void PrnWriter::Begin(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
                      std::size_t /*recordLength*/) {
  fields_ = fields;
  columns_.clear();
  copies_.clear();
  narrowDates_.clear();
  valueColumns_.clear();
  nullableCopies_.clear();
  line_.assign(1, ' ');
  copies_.push_back({0, 0, 1});  // the deletion flag
  for (std::size_t i = 0; i < fields.size(); ++i) {
    PlanColumn(fields[i], codecs[i], static_cast<std::uint32_t>(i));
  }
  line_ += "\r\n";
  MergeCopies();
  nullFlagsOffset_ = nullFlags_ != nullptr ? nullFlags_->offset : 0;
  nullFlagsWidth_ = nullFlags_ != nullptr ? nullFlags_->width : 0;
  if (header_) out_.Put(HeaderLine(fields));
}

void PrnWriter::PlanColumn(const dbf::FieldInfo& f, dbf::Codec codec, std::uint32_t index) {
  const std::uint32_t width = PrnTextWidth(f);
  const auto position = static_cast<std::uint32_t>(line_.size());
  Source source = Source::Value;
  if (f.type == 'C' || f.type == 'N' || f.type == 'F' || f.type == 'L') {
    source = Source::Copy;
  } else if (f.type == 'D') {
    source = Source::Date;
  } else if (width == 0) {
    source = Source::None;
  }
  const Column column{
      source,   StepFor(f, codec, width),       f.nullable, f.type, codec, index, position,
      f.offset, f.type == 'D' ? f.width : width};
  PlanCopies(column, f);
  if (source == Source::Value) {
    valueColumns_.push_back(index);
  } else if (source != Source::None && f.nullable) {
    nullableCopies_.push_back(index);
  }
  columns_.push_back(column);
  line_.append(width, ' ');
  if (f.type == 'D') {
    line_[position + 2] = '/';
    line_[position + 5] = '/';
  }
  // The interactive program pads by the stored width (a date's text is wider than its 8
  // bytes, a memo's narrower); binary values by the width of their text.
  const std::size_t padded = source == Source::Value ? width : f.width;
  const std::size_t name = f.name.size();
  line_.append(padded > name ? 1 : name - padded + 1, ' ');
}

void PrnWriter::PlanCopies(const Column& column, const dbf::FieldInfo& field) {
  const std::uint32_t at = column.linePosition;
  if (column.source == Source::Copy) {
    copies_.push_back({field.offset, at, column.width});
  } else if (column.source == Source::Date && field.width >= 8) {
    // YYYYMMDD to MM/DD/YYYY is three copies; a narrower date is laid by PutDate.
    copies_.push_back({field.offset + 4, at, 2});
    copies_.push_back({field.offset + 6, at + 3, 2});
    copies_.push_back({field.offset, at + 6, 4});
  } else if (column.source == Source::Date) {
    narrowDates_.push_back(column.field);
  }
}

PrnWriter::Step PrnWriter::StepFor(const dbf::FieldInfo& field, dbf::Codec codec,
                                   std::uint32_t width) {
  // A null's bit is in _NullFlags: only the decoded value knows it.
  if (field.nullable) return Step::Decoded;
  const bool integer = codec == dbf::Codec::IntLe || codec == dbf::Codec::IntBe7;
  if (integer && field.width == 4 && width == IntegerWidth) return Step::Integer;
  if (field.width != 8) return Step::Decoded;
  switch (codec) {
    case dbf::Codec::Currency:
      return Step::Currency;
    case dbf::Codec::DoubleLe:
      return Step::Double;
    case dbf::Codec::DateTime:
      return Step::DateTime;
    default:
      return Step::Decoded;
  }
}

void PrnWriter::MergeCopies() {
  // Copies that follow each other in the record and in the line are one copy.
  std::vector<Copy> merged;
  for (const Copy& c : copies_) {
    if (!merged.empty() && merged.back().from + merged.back().length == c.from &&
        merged.back().to + merged.back().length == c.to) {
      merged.back().length += c.length;
    } else {
      merged.push_back(c);
    }
  }
  copies_ = std::move(merged);
}

std::size_t PrnWriter::Prepare(Chunk& chunk, ValueSource& /*source*/) { return chunk.count; }

void PrnWriter::Format(Chunk& chunk) const {
  const std::size_t length = chunk.recordLength;
  if (chunk.deleted == Deleted::Keep) {
    const Run run{chunk.records.data(), chunk.ready, LinesFor(chunk, chunk.ready)};
    return LayRun(run, length);
  }
  // The records chosen, run by run.
  for (std::size_t i = 0; i < chunk.ready;) {
    if (!chunk.IsChosen(i)) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < chunk.ready && chunk.IsChosen(end)) ++end;
    const Run run{chunk.Record(i).data(), end - i, LinesFor(chunk, end - i)};
    LayRun(run, length);
    i = end;
  }
}

char* PrnWriter::LinesFor(Chunk& chunk, std::size_t count) const {
  const std::size_t lineLength = line_.size();
  const std::size_t first = chunk.text.Size() / lineLength;
  char* const lines = chunk.text.Reserve(count * lineLength);
  // Lines laid blank in an earlier use of the chunk keep their blanks: every other byte is
  // laid again for each record.
  char* const start = lines - first * lineLength;
  for (std::size_t n = std::max(chunk.formatMark, first); n < first + count; ++n) {
    std::memcpy(start + n * lineLength, line_.data(), lineLength);
  }
  chunk.formatMark = std::max(chunk.formatMark, first + count);
  chunk.text.Advance(count * lineLength);
  const std::size_t ended = chunk.ends.size();
  chunk.ends.resize(ended + count);
  for (std::size_t k = 0; k < count; ++k) {
    chunk.ends[ended + k] = static_cast<std::uint32_t>((first + k + 1) * lineLength);
  }
  return lines;
}

void PrnWriter::LayRun(const Run& run, std::size_t recordLength) const {
  LayStored(run, recordLength);
  for (const std::uint32_t i : valueColumns_) LayValues(columns_[i], run, recordLength);
  for (const std::uint32_t i : nullableCopies_) BlankNulls(columns_[i], run, recordLength);
}

void PrnWriter::LayStored(const Run& run, std::size_t recordLength) const {
  const std::size_t lineLength = line_.size();
  const auto* in = reinterpret_cast<const char*>(run.records);
  char* out = run.lines;
  // Held here: the lines' stores could alias the vectors' own fields, which the compiler
  // would then load again for every record.
  const Copy* const first = copies_.data();
  const Copy* const last = first + copies_.size();
  const bool narrow = !narrowDates_.empty();
  for (std::size_t r = 0; r < run.count; ++r, in += recordLength, out += lineLength) {
    for (const Copy* copy = first; copy != last; ++copy) {
      CopyText(out + copy->to, in + copy->from, copy->length);
    }
    if (!narrow) continue;
    for (const std::uint32_t i : narrowDates_) {
      const Column& c = columns_[i];
      PutDate(out + c.linePosition, in + c.recordOffset, c.width);
    }
  }
}

void PrnWriter::LayValues(const Column& column, const Run& run, std::size_t recordLength) const {
  const std::size_t lineLength = line_.size();
  char* out = run.lines + column.linePosition;
  const std::uint8_t* in = run.records + column.recordOffset;
  const std::size_t count = run.count;
  switch (column.step) {
    case Step::Integer:
      for (std::size_t r = 0; r < count; ++r, out += lineLength, in += recordLength) {
        PutInteger32(out, static_cast<std::int32_t>(dbf::StoredInteger(column.codec, in)));
      }
      return;
    case Step::Currency:
      for (std::size_t r = 0; r < count; ++r, out += lineLength, in += recordLength) {
        PutCurrency(out, column.width, dbf::StoredInteger(column.codec, in));
      }
      return;
    case Step::Double:
      for (std::size_t r = 0; r < count; ++r, out += lineLength, in += recordLength) {
        PutRightDouble(out, column.width, dbf::StoredDouble(in));
      }
      return;
    case Step::DateTime:
      for (std::size_t r = 0; r < count; ++r, out += lineLength, in += recordLength) {
        dbf::StoredTime time;
        if (dbf::StoredDateTime(in, time) == dbf::StoredKind::InRange) {
          PutDateTime(out, time.date, time.millisecond);
        } else {
          std::memset(out, ' ', DateTimeWidth);
        }
      }
      return;
    case Step::Decoded:
      break;
  }
  const dbf::FieldInfo& field = fields_[column.field];
  const std::uint8_t* record = run.records;
  for (std::size_t r = 0; r < count; ++r, out += lineLength, record += recordLength) {
    PutValue(out, column,
             dbf::DecodeField(field, column.codec, {record, recordLength}, NullFlags(record)));
  }
}

void PrnWriter::BlankNulls(const Column& column, const Run& run, std::size_t recordLength) const {
  const int bit = fields_[column.field].nullBit;
  const std::uint32_t width = column.source == Source::Date ? DateWidth : column.width;
  const std::size_t lineLength = line_.size();
  char* out = run.lines + column.linePosition;
  const std::uint8_t* record = run.records;
  const bool date = column.source == Source::Date;
  for (std::size_t r = 0; r < run.count; ++r, out += lineLength, record += recordLength) {
    if (dbf::FlagBit(NullFlags(record), bit)) {
      std::memset(out, ' ', width);
    } else if (date) {
      // A line laid blank once may have held a null date, slashes and all.
      out[2] = '/';
      out[5] = '/';
    }
  }
}

void PrnWriter::PutValue(char* out, const Column& column, const dbf::FieldValue& v) {
  switch (v.kind) {
    case dbf::ValueKind::Text:
      if (column.type == 'V' || column.type == 'Q') {
        const std::size_t size = std::min<std::size_t>(v.bytes.size(), column.width);
        std::memcpy(out, v.bytes.data(), size);
        std::memset(out + size, ' ', column.width - size);
        return;
      }
      break;
    case dbf::ValueKind::Integer:
      PutRightInteger(out, column.width, v.integer);
      return;
    case dbf::ValueKind::Currency:
      PutCurrency(out, column.width, v.integer);
      return;
    case dbf::ValueKind::Double:
      PutRightDouble(out, column.width, v.real);
      return;
    case dbf::ValueKind::DateTime:
      PutDateTime(out, v.date, v.millisecond);
      return;
    case dbf::ValueKind::Null:
    case dbf::ValueKind::Empty:
    case dbf::ValueKind::Number:
    case dbf::ValueKind::Date:
    case dbf::ValueKind::Logical:
    case dbf::ValueKind::Memo:
      break;
  }
  // Null, empty, or bytes that do not decode: blank.
  std::memset(out, ' ', column.width);
}

}  // namespace korvelin::exporter

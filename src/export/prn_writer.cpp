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

// Lines go out in writes of about 1 MiB, as many as fit: fewer calls into the kernel.
constexpr std::size_t BufferBytes = 1024 * 1024;
constexpr std::uint32_t DateWidth = dbf::DateTextWidth;
constexpr std::uint32_t IntegerWidth = dbf::IntegerTextWidth;
constexpr std::uint32_t DateTimeWidth = dbf::DateTimeTextWidth;
// Runs of at least this many records are shared with the workers: shorter ones take less
// time than handing parts of them over.
constexpr std::size_t ShareableRun = 1024;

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

PrnWriter::PrnWriter(OutputFile& out, unsigned workers, bool header)
    : out_(out), workerCount_(workers), header_(header) {}

PrnWriter::~PrnWriter() = default;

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

void PrnWriter::Begin(std::span<const dbf::FieldInfo> fields) {
  fields_ = fields;
  planned_.clear();
  columns_.clear();
  copies_.clear();
  narrowDates_.clear();
  valueColumns_.clear();
  storedOnly_ = true;
  bool nullable = false;
  line_.assign(1, ' ');
  copies_.push_back({0, 0, 1});  // the deletion flag
  for (const dbf::FieldInfo& f : fields) {
    const std::uint32_t width = PrnTextWidth(f);
    const auto position = static_cast<std::uint32_t>(line_.size());
    Slot slot = Slot::Value;
    if (f.type == 'C' || f.type == 'N' || f.type == 'F' || f.type == 'L') {
      slot = Slot::Copy;
      copies_.push_back({f.offset, position, width});
    } else if (f.type == 'D') {
      slot = Slot::Date;
      // YYYYMMDD to MM/DD/YYYY is three copies; a narrower date is laid by PutDate.
      if (f.width >= 8) {
        copies_.push_back({f.offset + 4, position, 2});
        copies_.push_back({f.offset + 6, position + 3, 2});
        copies_.push_back({f.offset, position + 6, 4});
      } else {
        narrowDates_.push_back(static_cast<std::uint32_t>(columns_.size()));
      }
    } else if (width == 0) {
      slot = Slot::Blank;
    }
    storedOnly_ = storedOnly_ && slot != Slot::Value && !f.nullable;
    nullable = nullable || f.nullable;
    if (slot == Slot::Value) valueColumns_.push_back(static_cast<std::uint32_t>(columns_.size()));
    columns_.push_back({slot, f.type, position, f.offset, f.type == 'D' ? f.width : width});
    line_.append(width, ' ');
    if (f.type == 'D') {
      line_[position + 2] = '/';
      line_[position + 5] = '/';
    }
    // The interactive program pads by the stored width (a date's text is wider than its 8
    // bytes, a memo's narrower); binary values by the width of their text.
    const std::size_t padded = slot == Slot::Value ? width : f.width;
    const std::size_t name = f.name.size();
    line_.append(padded > name ? 1 : name - padded + 1, ' ');
  }
  line_ += "\r\n";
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
  capacity_ = std::max<std::size_t>(1, BufferBytes / line_.size());
  // Laid blank only as far as lines are used: a small table costs no more than its lines.
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_ * line_.size());
  linesLaid_ = 0;
  linesInBuffer_ = 0;
  mixedSuffices_ = !nullable;
  if (header_) out_.Put(HeaderLine(fields));
}

void PrnWriter::BeginStored(std::span<const dbf::FieldInfo> fields,
                            std::span<const dbf::Codec> codecs, std::size_t recordLength) {
  RecordWriter::BeginStored(fields, codecs, recordLength);
  if (storedOnly_ || !mixedSuffices_) return;
  std::vector<dbf::Codec> valueCodecs;
  for (const std::uint32_t column : valueColumns_) valueCodecs.push_back(codecs[column]);
  PlanMixed(valueCodecs, nullFlags_);
}

bool PrnWriter::WriteRun(const StoredRun& run, ValueSource& source, std::uint64_t& written) {
  // Whole runs of records go out at once only when every record does.
  const bool every = run.deleted == Deleted::Keep && (storedOnly_ || mixedSuffices_);
  if (!every) return RecordWriter::WriteRun(run, source, written);
  if (storedOnly_) {
    WriteStored(run.records, run.recordLength);
  } else {
    WriteMixed(run.records, run.recordLength);
  }
  written += run.records.size() / run.recordLength;
  return true;
}

char* PrnWriter::Lines(std::size_t count) {
  const std::size_t lineLength = line_.size();
  for (; linesLaid_ < linesInBuffer_ + count; ++linesLaid_) {
    std::memcpy(buffer_.get() + linesLaid_ * lineLength, line_.data(), lineLength);
  }
  return buffer_.get() + linesInBuffer_ * lineLength;
}

char* PrnWriter::NextLine() {
  if (linesInBuffer_ == capacity_) HandOver();
  char* line = Lines(1);
  ++linesInBuffer_;
  return line;
}

void PrnWriter::HandOver() {
  if (linesInBuffer_ == 0) return;
  const std::size_t lines = linesInBuffer_;
  // The output may throw; the lines count as handed over either way.
  linesInBuffer_ = 0;
  WriteOut(buffer_.get(), lines);
}

void PrnWriter::WriteOut(const char* lines, std::size_t count) {
  std::vector<std::uint32_t> ends(count);
  for (std::size_t i = 0; i < count; ++i)
    ends[i] = static_cast<std::uint32_t>((i + 1) * line_.size());
  out_.WriteRecords(std::string_view(lines, count * line_.size()), ends);
}

void PrnWriter::AllocateSpare() {
  spare_ = std::make_unique_for_overwrite<char[]>(capacity_ * line_.size());
  spareLaid_ = 0;
}

void PrnWriter::WriteStored(std::span<const std::uint8_t> record) {
  WriteStored(record, record.size());
}

void PrnWriter::WriteStored(std::span<const std::uint8_t> records, std::size_t recordLength) {
  const auto* in = reinterpret_cast<const char*>(records.data());
  const char* const end = in + records.size();
  // A part of a record at the end has no line (as in WriteMixed).
  while (static_cast<std::size_t>(end - in) >= recordLength) {
    if (linesInBuffer_ == capacity_) HandOver();
    // As many records as the buffer has lines left, in one tight loop.
    const std::size_t room = capacity_ - linesInBuffer_;
    const std::size_t count = std::min(room, static_cast<std::size_t>(end - in) / recordLength);
    LayStoredRun(Lines(count), in, count, recordLength);
    in += count * recordLength;
    linesInBuffer_ += count;
  }
}

void PrnWriter::LayStoredRun(char* lines, const char* in, std::size_t count,
                             std::size_t recordLength) const {
  const std::size_t lineLength = line_.size();
  for (std::size_t r = 0; r < count; ++r, in += recordLength, lines += lineLength) {
    LayStored(lines, in);
  }
}

inline void PrnWriter::LayStored(char* out, const char* in) const {
  for (const Copy& copy : copies_) CopyText(out + copy.to, in + copy.from, copy.length);
  for (const std::uint32_t i : narrowDates_) {
    const Column& c = columns_[i];
    PutDate(out + c.linePosition, in + c.recordOffset, c.width);
  }
}

void PrnWriter::Write(bool deleted, std::span<const dbf::FieldValue> values) {
  char* out = NextLine();
  // Every line of the buffer was laid blank; a used one is laid again before it is filled.
  std::memcpy(out, line_.data(), line_.size());
  out[0] = deleted ? '*' : ' ';
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    PutValue(out + columns_[i].linePosition, columns_[i], values[i]);
  }
}

void PrnWriter::PutValue(char* out, const Column& column, const dbf::FieldValue& v) {
  // A date's digits are the text, as the interactive program writes them, whatever the year.
  if (v.kind == dbf::ValueKind::Null && !(column.slot == Slot::Date && v.outOfRange)) {
    if (column.slot == Slot::Date) std::memset(out, ' ', DateWidth);
    return;
  }
  switch (column.slot) {
    case Slot::Copy:
      std::memcpy(out, v.raw.data(), std::min<std::size_t>(v.raw.size(), column.width));
      return;
    case Slot::Date:
      PutDate(out, v.raw.data(), column.width);
      return;
    case Slot::Blank:
      return;
    case Slot::Value:
      break;
  }
  PutBinary(out, column, v);
}

void PrnWriter::PutBinary(char* out, const Column& column, const dbf::FieldValue& v) {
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
  // Empty, or bytes that do not decode: blank.
  std::memset(out, ' ', column.width);
}

void PrnWriter::PlanMixed(std::span<const dbf::Codec> codecs, const dbf::FieldInfo* nullFlags) {
  planned_.clear();
  for (std::size_t k = 0; k < valueColumns_.size(); ++k) {
    const dbf::FieldInfo& field = fields_[valueColumns_[k]];
    const dbf::Codec codec = codecs[k];
    // Laid straight from the bytes only when the field is as wide as its codec needs.
    Lay lay = Lay::Decoded;
    const bool integer = codec == dbf::Codec::IntLe || codec == dbf::Codec::IntBe7;
    if (integer && field.width == 4 && columns_[valueColumns_[k]].width == IntegerWidth) {
      lay = Lay::Integer;
    } else if (field.width == 8) {
      lay = codec == dbf::Codec::Currency   ? Lay::Currency
            : codec == dbf::Codec::DoubleLe ? Lay::Double
            : codec == dbf::Codec::DateTime ? Lay::DateTime
                                            : Lay::Decoded;
    }
    const Column& c = columns_[valueColumns_[k]];
    planned_.push_back({lay, codec, valueColumns_[k], c.linePosition, c.recordOffset, c.width});
  }
  nullFlagsOffset_ = nullFlags != nullptr ? nullFlags->offset : 0;
  nullFlagsWidth_ = nullFlags != nullptr ? nullFlags->width : 0;
}

void PrnWriter::WriteMixed(std::span<const std::uint8_t> records, std::size_t recordLength) {
  while (records.size() >= recordLength) {
    // A full buffer is handed over: written behind, this thread lays the next lines with the
    // workers; with workers and no writer thread, it writes the full buffer out from a buffer
    // of its own while they lay the next run into the other.
    const bool full = linesInBuffer_ == capacity_;
    const bool helped = workers_ && workers_->Count() > 0;
    const bool writing = full && helped;
    if (writing) {
      SwapBuffers();
    } else if (full) {
      HandOver();
    }
    // As many records as the buffer has lines left, as WriteStored does: their stored bytes,
    // then each value column down the whole run, so that each loop lays one kind of value.
    const std::size_t count = std::min(capacity_ - linesInBuffer_, records.size() / recordLength);
    const auto run = records.first(count * recordLength);
    char* const lines = Lines(count);
    if (writing) {
      LayShared(lines, run, recordLength, true);
    } else if (count >= ShareableRun && (helped || StartWorkers())) {
      // A long run is laid in parts by the workers and this thread, which makes its text
      // take a part of the time.
      LayShared(lines, run, recordLength, false);
    } else {
      LayMixedRun(lines, run, recordLength);
    }
    linesInBuffer_ += count;
    records = records.subspan(run.size());
  }
}

void PrnWriter::LayShared(char* lines, std::span<const std::uint8_t> run, std::size_t recordLength,
                          bool writing) {
  const std::size_t count = run.size() / recordLength;
  const std::size_t parts = workers_->Count() + (writing ? 0 : 1);
  const std::size_t each = (count + parts - 1) / parts;
  TaskRun laying(*workers_, parts, [&](std::size_t part) {
    const std::size_t first = std::min(count, part * each);
    const std::size_t records = std::min(each, count - first);
    LayMixedRun(lines + first * line_.size(),
                run.subspan(first * recordLength, records * recordLength), recordLength);
  });
  // Writing, this thread writes the spare buffer out while the workers lay every part; else
  // it lays parts with them. Should the write throw, the run waits for them as it ends.
  if (writing) WriteOut(spare_.get(), capacity_);
  laying.AwaitAll();
}

bool PrnWriter::StartWorkers() {
  if (!workers_) workers_ = std::make_unique<Workers>(workerCount_);
  if (workers_->Count() == 0) return false;
  if (!spare_) AllocateSpare();
  return true;
}

void PrnWriter::SwapBuffers() {
  std::swap(buffer_, spare_);
  std::swap(linesLaid_, spareLaid_);
  linesInBuffer_ = 0;
}

void PrnWriter::LayMixedRun(char* lines, std::span<const std::uint8_t> records,
                            std::size_t recordLength) const {
  const auto* in = reinterpret_cast<const char*>(records.data());
  LayStoredRun(lines, in, records.size() / recordLength, recordLength);
  for (const Planned& planned : planned_) LayColumn(lines, planned, records, recordLength);
}

void PrnWriter::LayColumn(char* lines, const Planned& planned,
                          std::span<const std::uint8_t> records, std::size_t recordLength) const {
  const std::size_t lineLength = line_.size();
  const std::size_t count = records.size() / recordLength;
  char* out = lines + planned.linePosition;
  const std::uint8_t* in = records.data() + planned.recordOffset;
  const dbf::Codec codec = planned.codec;
  switch (planned.lay) {
    case Lay::Integer:
      for (std::size_t r = 0; r < count; ++r, out += lineLength, in += recordLength) {
        PutInteger32(out, static_cast<std::int32_t>(dbf::StoredInteger(codec, in)));
      }
      return;
    case Lay::Currency:
      for (std::size_t r = 0; r < count; ++r, out += lineLength, in += recordLength) {
        PutCurrency(out, planned.width, dbf::StoredInteger(codec, in));
      }
      return;
    case Lay::Double:
      for (std::size_t r = 0; r < count; ++r, out += lineLength, in += recordLength) {
        PutRightDouble(out, planned.width, dbf::StoredDouble(in));
      }
      return;
    case Lay::DateTime:
      for (std::size_t r = 0; r < count; ++r, out += lineLength, in += recordLength) {
        dbf::StoredTime time;
        if (dbf::StoredDateTime(in, time) == dbf::StoredKind::InRange) {
          PutDateTime(out, time.date, time.millisecond);
        } else {
          std::memset(out, ' ', DateTimeWidth);
        }
      }
      return;
    case Lay::Decoded:
      break;
  }
  const dbf::FieldInfo& field = fields_[planned.column];
  const Column& column = columns_[planned.column];
  for (std::size_t r = 0; r < count; ++r, out += lineLength) {
    const auto record = records.subspan(r * recordLength, recordLength);
    const auto nullFlags = record.subspan(nullFlagsOffset_, nullFlagsWidth_);
    PutBinary(out, column, dbf::DecodeField(field, codec, record, nullFlags));
  }
}

void PrnWriter::Finish() {
  HandOver();
  out_.Commit();
}

}  // namespace korvelin::exporter

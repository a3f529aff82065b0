#include "export/prn_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace korvelin::exporter {

namespace {

constexpr std::size_t BufferBytes = 256 * 1024;
constexpr std::uint32_t DateWidth = 10;      // MM/DD/YYYY
constexpr std::uint32_t DateTimeWidth = 19;  // MM/DD/YYYY HH:MM:SS

// The stored date YYYYMMDD as MM/DD/YYYY; a field narrower than 8 counts blanks for the
// bytes it lacks, as the interactive program does.
void PutDate(char* out, const char* stored, std::uint32_t width) {
  char s[8];
  std::memset(s, ' ', sizeof s);
  std::memcpy(s, stored, std::min<std::size_t>(width, sizeof s));
  const char text[DateWidth] = {s[4], s[5], '/', s[6], s[7], '/', s[0], s[1], s[2], s[3]};
  std::memcpy(out, text, sizeof text);
}

// Right-aligned in `width`; a text that does not fit fills it with asterisks, as an
// overflowing number does in a table.
void PutRight(char* out, std::uint32_t width, std::string_view text) {
  if (text.size() > width) {
    std::memset(out, '*', width);
    return;
  }
  std::memcpy(out + (width - text.size()), text.data(), text.size());
}

void PutCurrency(char* out, std::uint32_t width, std::int64_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  // Magnitude as unsigned: the most negative value has no positive counterpart.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                           : static_cast<std::uint64_t>(tenThousandths);
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%s%llu.%04llu", negative ? "-" : "",
                              static_cast<unsigned long long>(magnitude / 10000),
                              static_cast<unsigned long long>(magnitude % 10000));
  PutRight(out, width, std::string_view(text, static_cast<std::size_t>(n)));
}

void PutDateTime(char* out, const dbf::FieldValue& v) {
  const std::uint32_t seconds = v.millisecond / 1000;
  if (v.date.year < 0 || v.date.year > 9999) {
    std::memset(out, '*', DateTimeWidth);
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02u/%02u/%04d %02u:%02u:%02u", unsigned{v.date.month},
                unsigned{v.date.day}, static_cast<int>(v.date.year), seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  std::memcpy(out, text, DateTimeWidth);
}

}  // namespace

std::uint32_t PrnTextWidth(const dbf::FieldInfo& field) {
  switch (field.type) {
    case 'C':
    case 'N':
    case 'F':
    case 'L':
    case 'V':
    case 'Q':
      return field.width;
    case 'D':
      return DateWidth;
    case 'I':
    case '+':
      return 11;
    case 'Y':
      return 20;
    case 'O':
      return 24;
    case 'B':
      return field.width == 8 ? 24 : 0;  // a double (VFP), or a dBASE binary memo
    case 'T':
    case '@':
      return DateTimeWidth;
    default:
      return 0;  // memos: their padding alone
  }
}

PrnWriter::PrnWriter(OutputFile& out) : out_(out) {}

void PrnWriter::Begin(std::span<const dbf::FieldInfo> fields) {
  columns_.clear();
  copies_.clear();
  storedOnly_ = true;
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
    } else if (width == 0) {
      slot = Slot::Blank;
    }
    storedOnly_ = storedOnly_ && slot != Slot::Value && !f.nullable;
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
  buffer_.resize(capacity_ * line_.size());
  for (std::size_t i = 0; i < capacity_; ++i) {
    std::memcpy(buffer_.data() + i * line_.size(), line_.data(), line_.size());
  }
  linesInBuffer_ = 0;
  recordsWritten_ = 0;
}

char* PrnWriter::NextLine() {
  if (linesInBuffer_ == capacity_) Flush();
  return buffer_.data() + linesInBuffer_++ * line_.size();
}

void PrnWriter::Flush() {
  if (linesInBuffer_ == 0) return;
  const std::size_t lines = linesInBuffer_;
  // The output may throw; the lines count as handed over either way.
  linesInBuffer_ = 0;
  out_.Put(std::string_view(buffer_.data(), lines * line_.size()));
  out_.Flush();
  recordsWritten_ += lines;
}

void PrnWriter::WriteStored(std::span<const std::uint8_t> record) {
  char* out = NextLine();
  const auto* in = reinterpret_cast<const char*>(record.data());
  for (const Copy& c : copies_) std::memcpy(out + c.to, in + c.from, c.length);
  for (const Column& c : columns_) {
    if (c.slot == Slot::Date) PutDate(out + c.linePosition, in + c.recordOffset, c.width);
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
  if (v.kind == dbf::ValueKind::Null) {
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
  char text[40];
  switch (v.kind) {
    case dbf::ValueKind::Text:
      if (column.type == 'V' || column.type == 'Q') {
        std::memcpy(out, v.bytes.data(), std::min<std::size_t>(v.bytes.size(), column.width));
      }
      return;
    case dbf::ValueKind::Integer: {
      const auto [end, error] = std::to_chars(text, text + sizeof text, v.integer);
      PutRight(out, column.width, std::string_view(text, static_cast<std::size_t>(end - text)));
      return;
    }
    case dbf::ValueKind::Currency:
      PutCurrency(out, column.width, v.integer);
      return;
    case dbf::ValueKind::Double: {
      const auto [end, error] = std::to_chars(text, text + sizeof text, v.real);
      PutRight(out, column.width, std::string_view(text, static_cast<std::size_t>(end - text)));
      return;
    }
    case dbf::ValueKind::DateTime:
      PutDateTime(out, v);
      return;
    default:
      return;  // empty, or bytes that do not decode: blank
  }
}

void PrnWriter::Finish() {
  Flush();
  out_.Commit();
}

}  // namespace korvelin::exporter

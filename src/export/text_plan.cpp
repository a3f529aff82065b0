#include "export/text_plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dbf/field_decode.h"
#include "export/date_text.h"
#include "export/number_text.h"
#include "export/value_text.h"

namespace korvelin::exporter {

namespace {

constexpr std::uint64_t Ones = 0x0101010101010101u;

std::string_view View(const std::uint8_t* p, std::uint32_t begin, std::uint32_t end) {
  return {reinterpret_cast<const char*>(p) + begin, end - begin};
}

}  // namespace

// How a field is formatted: nulls and the binary values of text types are the value path's, and
// so is every type formatted from bytes only by decoding them first.
TextPlan::Step TextPlan::StepOf(const dbf::FieldInfo& f, dbf::Codec codec) {
  if (f.nullable) return Step::Value;
  const bool text = !f.binary;
  switch (codec) {
    case dbf::Codec::Text:
      return text ? Step::Text : Step::Value;
    case dbf::Codec::Number:
      return text ? Step::Number : Step::Value;
    case dbf::Codec::Date:
      return text && f.width == 8 ? Step::Date : Step::Value;
    case dbf::Codec::Logical:
      return text && f.width >= 1 ? Step::Logical : Step::Value;
    case dbf::Codec::MemoDigits:
      return text ? Step::Memo : Step::Value;
    case dbf::Codec::IntLe:
    case dbf::Codec::IntBe7:
      return f.width == 4 ? Step::Integer : Step::Value;
    case dbf::Codec::Currency:
      return f.width == 8 ? Step::Currency : Step::Value;
    case dbf::Codec::DoubleLe:
      return f.width == 8 ? Step::Double : Step::Value;
    case dbf::Codec::DateTime:
      return f.width == 8 ? Step::DateTime : Step::Value;
    case dbf::Codec::MemoLe32:
    case dbf::Codec::DoubleBe7:
    case dbf::Codec::Timestamp7:
    case dbf::Codec::Varchar:
    case dbf::Codec::NullFlags:
      return Step::Value;
  }
  return Step::Value;
}

std::uint32_t TextPlan::AddPadded(std::string_view text) {
  const auto at = static_cast<std::uint32_t>(padded_.size());
  padded_ += text;
  padded_.append(16, '\0');
  return at;
}

char* TextPlan::CopyPadded(char* p, const char* padded, std::uint32_t length) {
  std::memcpy(p, padded, 16);
  for (std::uint32_t i = 16; i < length; i += 16) std::memcpy(p + i, padded + i, 16);
  return p + length;
}

bool TextPlan::Begin(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
                     std::size_t recordLength) {
  plan_.clear();
  early_.clear();
  padded_.clear();
  values_.assign(fields.size(), {});
  headLiveAt_ = AddPadded(frame_.headLive);
  headDeletedAt_ = AddPadded(frame_.headDeleted);
  tailAt_ = AddPadded(frame_.tail);
  // Every move of 16 bytes may reach 15 past the text it moves.
  bound_ = std::max(frame_.headLive.size(), frame_.headDeleted.size()) + frame_.tail.size() + 64;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const dbf::FieldInfo& f = fields[k];
    const dbf::Codec codec = codecs[k];
    FieldPlan p{};
    p.step = Step::Value;
    p.offset = f.offset;
    p.width = f.width;
    p.window = WindowOf(f.offset, f.width, recordLength);
    p.prefix = AddPadded(frame_.prefixes[k]);
    p.prefixLength = static_cast<std::uint32_t>(frame_.prefixes[k].size());
    p.step = StepOf(f, codec);
    p.codec = codec;
    if (p.step == Step::Memo || p.step == Step::Date) {
      const std::string blank = rules_.BlankText(k);
      p.blank = AddPadded(blank);
      p.blankLength = static_cast<std::uint32_t>(blank.size());
    }
    p.early = codec == dbf::Codec::MemoDigits || codec == dbf::Codec::MemoLe32;
    if (p.early) early_.push_back(k);
    // Text decoded here takes at most 3 bytes a byte.
    bound_ += p.prefixLength + 16 +
              (p.step == Step::Memo ? p.blankLength + 16 : 3 * f.width + 18 + p.blankLength);
    plan_.push_back(p);
  }
  // A record whose text could not have room of its own in the output goes the value path, as
  // does a line of one column, which must not come out empty.
  planned_ = bound_ <= OutputFile::Capacity() && !frame_.loneEmpty && !frame_.valuePathOnly &&
             style_ != TextStyle::Copy;
  return planned_;
}

template <typename Put>
char* TextPlan::PutThrough(char*& start, char* p, const Put& put) const {
  out_.Advance(static_cast<std::size_t>(p - start));
  put();
  start = out_.Reserve(bound_);
  return start;
}

char* TextPlan::PutByRules(char*& start, char* p, std::size_t column,
                           const dbf::FieldValue& value) const {
  return PutThrough(start, p, [&] { rules_.PutValue(column, value); });
}

template <TextStyle S, bool OnWorker>
char* TextPlan::FormatMemo(char*& start, char* p, std::size_t column, const FieldPlan& f,
                           const dbf::FieldValue& value) const {
  if (value.kind == dbf::ValueKind::Empty)
    return CopyPadded(p, padded_.data() + f.blank, f.blankLength);
  const std::string_view text = value.bytes;
  if (value.kind != dbf::ValueKind::Memo || value.binary || !options_.memoText ||
      !PlainBytes<S>(text.data(), text.size())) {
    if constexpr (OnWorker) return nullptr;
    return PutByRules(start, p, column, value);
  }
  // Memo text needing nothing but copying, however long: on a worker, the chunk has room for
  // it (see MemosOf).
  if constexpr (OnWorker) {
    if constexpr (S == TextStyle::Json) *p++ = '"';
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p += text.size();
    if constexpr (S == TextStyle::Json) *p++ = '"';
    return p;
  }
  return PutThrough(start, p, [&] {
    if constexpr (S == TextStyle::Json) out_.Put('"');
    out_.Put(text);
    if constexpr (S == TextStyle::Json) out_.Put('"');
  });
}

template <TextStyle S, bool OnWorker>
char* TextPlan::FormatDecoded(char*& start, char* p, std::string_view text,
                              std::string& decoded) const {
  decoded.clear();
  // From the page straight; text with bytes it does not define through decode, which counts
  // them (on a worker: deferred to the calling thread).
  if (!options_.page || codepage::DecodeAppend(*options_.page, text, decoded) != 0) {
    if constexpr (OnWorker) return nullptr;
    decoded.clear();
    options_.decode(text, decoded);
  }
  // No page decodes a byte to more than 3; one that gives ASCII for a byte above 7Fh might
  // give a byte to quote; JSON copies only whole UTF-8 sequences as they are.
  if (decoded.size() <= 3 * text.size() && PlainBytes<S, true>(decoded.data(), decoded.size()) &&
      (S != TextStyle::Json || IsUtf8(decoded))) {
    if constexpr (S == TextStyle::Json) *p++ = '"';
    CopyText(p, decoded.data(), static_cast<std::uint32_t>(decoded.size()));
    p += decoded.size();
    if constexpr (S == TextStyle::Json) *p++ = '"';
    return p;
  }
  if constexpr (OnWorker) return nullptr;
  return PutThrough(start, p, [&] { rules_.PutDecoded(decoded); });
}

template <TextStyle S>
char* TextPlan::FormatBinary(char* p, const FieldPlan& f, const std::uint8_t* in) {
  constexpr bool json = S == TextStyle::Json;
  switch (f.step) {
    case Step::Integer:
      return PutInteger(p, dbf::StoredInteger(f.codec, in));
    case Step::Currency: {
      // The value times 10,000: its whole part, then four decimals.
      const std::int64_t value = dbf::StoredInteger(f.codec, in);
      if (value < 0) *p++ = '-';
      const std::uint64_t magnitude = Magnitude(value);
      p = PutInteger(p, static_cast<std::int64_t>(magnitude / 10000));
      *p = '.';
      PutTwoDigits(p + 1, static_cast<unsigned>(magnitude % 10000 / 100));
      PutTwoDigits(p + 3, static_cast<unsigned>(magnitude % 100));
      return p + 5;
    }
    case Step::Double: {
      const double value = dbf::StoredDouble(in);
      if (std::isfinite(value)) return PutShortest(p, value);
      if (!json) return p;
      std::memcpy(p, "null", 4);
      return p + 4;
    }
    case Step::DateTime: {
      dbf::StoredTime time;
      switch (dbf::StoredDateTime(in, time)) {
        case dbf::StoredKind::Empty:
          if (!json) return p;
          std::memcpy(p, "null", 4);
          return p + 4;
        case dbf::StoredKind::OutOfRange:
          return nullptr;
        case dbf::StoredKind::InRange:
          break;
      }
      if (json) *p++ = '"';
      p = PutDateTime(p, time);
      if (json) *p++ = '"';
      return p;
    }
    case Step::Text:
    case Step::Number:
    case Step::Date:
    case Step::Logical:
    case Step::Memo:
    case Step::Value:
      break;
  }
  return nullptr;
}

// Stored text: copied as it stands when it needs nothing more, else decoded here or handed to
// the writer's rules (on a worker: nullptr, the record deferred).
template <TextStyle S, bool OnWorker>
[[gnu::always_inline]] inline char* TextPlan::FormatText(char*& start, char* p, const FieldPlan& f,
                                                         const std::uint8_t* in,
                                                         std::string& decoded) const {
  constexpr bool json = S == TextStyle::Json;
  const Trim trim = options_.trim;
  TextBounds span = ScanField<S>(in, f.window);
  if (trim != Trim::Both) span.begin = 0;
  if (trim == Trim::None) span.end = f.width;
  if (span.special != 0) {
    // Text of letters beyond ASCII and nothing to quote: decoded here.
    const std::string_view text = View(in, span.begin, span.end);
    if ((span.special & ~span.high) == 0 && options_.decode) {
      return FormatDecoded<S, OnWorker>(start, p, text, decoded);
    }
    if constexpr (OnWorker) return nullptr;
    return PutThrough(start, p, [&] { rules_.PutText(text); });
  }
  if (json) *p++ = '"';
  if (f.window.reach == FieldWindow::Reach::Forward && span.begin == 0) {
    std::memcpy(p, in, 16);
  } else {
    CopyText(p, reinterpret_cast<const char*>(in) + span.begin, span.end - span.begin);
  }
  p += span.end - span.begin;
  if (json) *p++ = '"';
  return p;
}

template <TextStyle S>
char* TextPlan::FormatLogical(char* p, std::uint8_t stored) {
  switch (dbf::StoredLogical(stored)) {
    case dbf::Logical::True:
      std::memcpy(p, "true", 4);
      return p + 4;
    case dbf::Logical::False:
      std::memcpy(p, "false", 5);
      return p + 5;
    case dbf::Logical::Unknown:
      break;
  }
  if constexpr (S != TextStyle::Json) return p;
  std::memcpy(p, "null", 4);
  return p + 4;
}

// Field `k` of a record (its bytes at `in`) at `p`: where its text ends, or nullptr when it is
// the value path's (on a worker: the calling thread's).
template <TextStyle S, bool OnWorker>
[[gnu::always_inline]] inline char* TextPlan::FormatField(char*& start, char* p, std::size_t k,
                                                          const std::uint8_t* in,
                                                          const dbf::FieldValue* values,
                                                          std::string& decoded) const {
  constexpr bool json = S == TextStyle::Json;
  const FieldPlan& f = plan_[k];
  switch (f.step) {
    case Step::Text:
      return FormatText<S, OnWorker>(start, p, f, in, decoded);
    case Step::Number: {
      // Without the blanks and NULs around it.
      const TextBounds span = ScanField<S, true>(in, f.window);
      if (span.end == 0) {
        if (json) {
          std::memcpy(p, "null", 4);
          p += 4;
        }
        return p;
      }
      if (json ? !IsJsonNumber(View(in, span.begin, span.end)) : span.special != 0) return nullptr;
      CopyText(p, reinterpret_cast<const char*>(in) + span.begin, span.end - span.begin);
      return p + (span.end - span.begin);
    }
    case Step::Date:
      if (json) *p = '"';
      if (PutStoredDate(p + (json ? 1 : 0), in)) {
        p += json ? 12 : 10;
        if (json) p[-1] = '"';
        return p;
      }
      if (dbf::LittleEndian(in, 8) != Ones * ' ') return nullptr;
      return CopyPadded(p, padded_.data() + f.blank, f.blankLength);
    case Step::Logical:
      return FormatLogical<S>(p, in[0]);
    case Step::Memo:
      return FormatMemo<S, OnWorker>(start, p, k, f, values[k]);
    case Step::Integer:
    case Step::Currency:
    case Step::Double:
    case Step::DateTime:
      return FormatBinary<S>(p, f, in);
    case Step::Value:
      if constexpr (!OnWorker) {
        if (f.early) return PutByRules(start, p, k, values[k]);
      }
      return nullptr;
  }
  return nullptr;
}

template <TextStyle S, bool OnWorker>
[[gnu::always_inline]] inline char* TextPlan::FormatFields(char*& start, char* p, std::size_t& from,
                                                           const std::uint8_t* record,
                                                           std::size_t length, std::uint32_t number,
                                                           ValueSource* source,
                                                           const dbf::FieldValue* values,
                                                           std::string& decoded) const {
  constexpr bool json = S == TextStyle::Json;
  // Held here: the bytes written could alias the members, as far as the compiler knows.
  const char* const padded = padded_.data();
  const FieldPlan* const plan = plan_.data();
  const std::size_t count = plan_.size();
  if (p == start) {  // a head left empty is formatted again harmlessly
    const bool deleted = record[0] == '*';
    p = CopyPadded(
        p, padded + (deleted ? headDeletedAt_ : headLiveAt_),
        static_cast<std::uint32_t>(deleted ? frame_.headDeleted.size() : frame_.headLive.size()));
  }
  for (std::size_t k = from; k < count; ++k) {
    const FieldPlan& f = plan[k];
    const std::uint8_t* in = record + f.offset;
    char* const before = p;  // where the text stops if the record is deferred
    if constexpr (json) {
      p = CopyPadded(p, padded + f.prefix, f.prefixLength);
    } else {
      // A separator or nothing.
      *p = padded[f.prefix];
      p += f.prefixLength;
    }
    if (char* const end = FormatField<S, OnWorker>(start, p, k, in, values, decoded)) {
      p = end;
      continue;
    }
    // On a worker, a field left to the calling thread ends the formatting.
    if constexpr (OnWorker) {
      from = k;
      return before;
    } else {
      // The value path, for a value the steps leave to it (its read cannot fail: not a memo).
      dbf::FieldValue& value = values_[k];
      source->Decode({record, length}, number, k, value);
      p = PutByRules(start, p, k, value);
    }
  }
  from = count;
  return CopyPadded(p, padded + tailAt_, static_cast<std::uint32_t>(frame_.tail.size()));
}

inline bool TextPlan::BlankMemo(std::size_t k, const std::uint8_t* record) const {
  const FieldPlan& f = plan_[k];
  return f.step == Step::Memo && ScanField<TextStyle::Csv>(record + f.offset, f.window).end == 0;
}

std::size_t TextPlan::Prepare(Chunk& chunk, ValueSource& source) const {
  // Memos are read first: a memo that cannot be read ends the writing before its record.
  return PrepareColumns(chunk, source, early_, [this](std::size_t k, const std::uint8_t* record) {
    return BlankMemo(k, record);
  });
}

void TextPlan::Format(Chunk& chunk) const {
  switch (style_) {
    case TextStyle::Csv:
      return FormatChunk<TextStyle::Csv>(chunk);
    case TextStyle::Tsv:
      return FormatChunk<TextStyle::Tsv>(chunk);
    case TextStyle::Json:
      return FormatChunk<TextStyle::Json>(chunk);
    case TextStyle::Copy:
      break;  // planned by no text writer: Begin says so
  }
}

void TextPlan::WriteDeferred(const Chunk& chunk, ValueSource& source) {
  switch (style_) {
    case TextStyle::Csv:
      return WriteDeferredAs<TextStyle::Csv>(chunk, source);
    case TextStyle::Tsv:
      return WriteDeferredAs<TextStyle::Tsv>(chunk, source);
    case TextStyle::Json:
      return WriteDeferredAs<TextStyle::Json>(chunk, source);
    case TextStyle::Copy:
      break;  // planned by no text writer: Begin says so
  }
}

std::size_t TextPlan::MemosOf(const Chunk& chunk, std::size_t r, std::size_t& prepared,
                              dbf::FieldValue* values) const {
  while (prepared < chunk.prepared.size() && chunk.prepared[prepared].record < r) ++prepared;
  std::size_t size = 0;
  // Prepare kept every memo of the record in field order but the blank ones.
  for (const std::size_t k : early_) {
    const bool kept = prepared < chunk.prepared.size() && chunk.prepared[prepared].record == r &&
                      chunk.prepared[prepared].column == k;
    if (kept) {
      values[k] = chunk.Prepared(prepared++);
      size += values[k].bytes.size() + 2;  // JSON's quotes
    } else {
      values[k].kind = dbf::ValueKind::Empty;
    }
  }
  return size;
}

template <TextStyle S>
void TextPlan::FormatChunk(Chunk& chunk) const {
  const std::size_t fields = plan_.size();
  std::vector<dbf::FieldValue> values(early_.empty() ? 0 : fields);
  std::size_t prepared = 0;
  for (std::size_t i = 0; i < chunk.ready; ++i) {
    if (!chunk.IsChosen(i)) continue;
    const std::size_t memos = early_.empty() ? 0 : MemosOf(chunk, i, prepared, values.data());
    char* start = chunk.text.Reserve(bound_ + memos);
    char* const begin = start;
    std::size_t stop = 0;
    const char* const end =
        FormatFields<S, true>(start, start, stop, chunk.Record(i).data(), chunk.recordLength, 0,
                              nullptr, values.data(), chunk.scratch);
    if (stop < fields) {
      chunk.Defer(i);
      continue;
    }
    chunk.text.Advance(static_cast<std::size_t>(end - begin));
    chunk.EndRecord();
  }
}

template <TextStyle S>
void TextPlan::WriteDeferredAs(const Chunk& chunk, ValueSource& source) {
  std::size_t ended = 0;
  std::size_t prepared = 0;
  for (const Chunk::Deferred& deferred : chunk.deferred) {
    WriteEnded(chunk, ended, deferred.endsBefore);
    ended = deferred.endsBefore;
    WriteRecord<S>(chunk, deferred.record, prepared, source);
  }
  WriteEnded(chunk, ended, chunk.ends.size());
}

void TextPlan::WriteEnded(const Chunk& chunk, std::size_t from, std::size_t to) {
  if (from == to) return;
  const std::uint32_t begin = from == 0 ? 0 : chunk.ends[from - 1];
  ends_.clear();
  for (std::size_t i = from; i < to; ++i) ends_.push_back(chunk.ends[i] - begin);
  out_.WriteRecords(chunk.text.View().substr(begin, chunk.ends[to - 1] - begin), ends_);
}

template <TextStyle S>
void TextPlan::WriteRecord(const Chunk& chunk, std::size_t r, std::size_t& prepared,
                           ValueSource& source) {
  const std::uint8_t* record = chunk.Record(r).data();
  MemosOf(chunk, r, prepared, values_.data());
  char* start = out_.Reserve(bound_);
  std::size_t field = 0;
  const char* const end =
      FormatFields<S, false>(start, start, field, record, chunk.recordLength, chunk.Number(r),
                             &source, values_.data(), decoded_);
  out_.Advance(static_cast<std::size_t>(end - start));
  out_.EndRecord();
}

}  // namespace korvelin::exporter

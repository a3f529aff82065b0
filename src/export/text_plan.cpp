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

// Runs shorter than this are formatted by the first thread on a worker; longer ones are cut in
// pieces of about PieceBytes of records, which the workers and the first thread take in turn.
constexpr std::size_t ShareableRun = 1024;
constexpr std::size_t PieceBytes = 16 * 1024;
constexpr std::size_t PieceRecords = 64;  // at the least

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

bool TextPlan::WriteRun(const StoredRun& run, ValueSource& source, std::uint64_t& written) {
  switch (style_) {
    case TextStyle::Csv:
      return WriteStored<TextStyle::Csv>(run, source, written);
    case TextStyle::Tsv:
      return WriteStored<TextStyle::Tsv>(run, source, written);
    case TextStyle::Json:
      return WriteStored<TextStyle::Json>(run, source, written);
    case TextStyle::Copy:
      break;  // planned by no text writer: Begin says so
  }
  return false;
}

template <typename Put>
char* TextPlan::PutThrough(char*& start, char* p, const Put& put) {
  out_.Advance(static_cast<std::size_t>(p - start));
  put();
  start = out_.Reserve(bound_);
  return start;
}

char* TextPlan::PutByRules(char*& start, char* p, std::size_t column,
                           const dbf::FieldValue& value) {
  return PutThrough(start, p, [&] { rules_.PutValue(column, value); });
}

template <TextStyle S>
char* TextPlan::FormatMemo(char*& start, char* p, std::size_t column, const FieldPlan& f) {
  const dbf::FieldValue& value = values_[column];
  if (value.kind == dbf::ValueKind::Empty)
    return CopyPadded(p, padded_.data() + f.blank, f.blankLength);
  const std::string_view text = value.bytes;
  if (value.kind != dbf::ValueKind::Memo || value.binary || !options_.memoText ||
      !PlainBytes<S>(text.data(), text.size())) {
    return PutByRules(start, p, column, value);
  }
  // Memo text needing nothing but copying, however long.
  return PutThrough(start, p, [&] {
    if constexpr (S == TextStyle::Json) out_.Put('"');
    out_.Put(text);
    if constexpr (S == TextStyle::Json) out_.Put('"');
  });
}

template <TextStyle S, bool OnWorker>
char* TextPlan::FormatDecoded(char*& start, char* p, std::string_view text, std::string& decoded) {
  decoded.clear();
  // From the page straight; text with bytes it does not define through decode, which counts
  // them (the first thread's on a worker).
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
// the writer's rules (on a worker: handed back to the first thread, nullptr).
template <TextStyle S, bool OnWorker>
[[gnu::always_inline]] inline char* TextPlan::FormatText(char*& start, char* p, const FieldPlan& f,
                                                         const std::uint8_t* in,
                                                         std::string& decoded) {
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
// the value path's (on a worker: the first thread's).
template <TextStyle S, bool OnWorker>
[[gnu::always_inline]] inline char* TextPlan::FormatField(char*& start, char* p, std::size_t k,
                                                          const std::uint8_t* in,
                                                          std::string& decoded) {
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
      if constexpr (OnWorker) {
        // A blank memo needs no read.
        if (ScanField<S>(in, f.window).end != 0) return nullptr;
        return CopyPadded(p, padded_.data() + f.blank, f.blankLength);
      } else {
        return FormatMemo<S>(start, p, k, f);
      }
    case Step::Integer:
    case Step::Currency:
    case Step::Double:
    case Step::DateTime:
      return FormatBinary<S>(p, f, in);
    case Step::Value:
      if constexpr (!OnWorker) {
        if (f.early) return PutByRules(start, p, k, values_[k]);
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
                                                           std::string& decoded) {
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
    char* const before = p;  // where the text stops if the field is handed back to the first thread
    if constexpr (json) {
      p = CopyPadded(p, padded + f.prefix, f.prefixLength);
    } else {
      // A separator or nothing.
      *p = padded[f.prefix];
      p += f.prefixLength;
    }
    if (char* const end = FormatField<S, OnWorker>(start, p, k, in, decoded)) {
      p = end;
      continue;
    }
    // On a worker, a field handed back to the first thread ends the formatting.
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

template <TextStyle S>
bool TextPlan::WriteStored(const StoredRun& run, ValueSource& source, std::uint64_t& written) {
  const std::size_t count = run.records.size() / run.recordLength;
  if (count >= ShareableRun && options_.workers > 0) {
    if (!workers_) workers_ = std::make_unique<Workers>(options_.workers);
    if (workers_->Count() > 0) return WriteShared<S>(run, source, written);
  }
  return WriteRecords<S>(run, 0, count, source, written);
}

template <TextStyle S>
bool TextPlan::WriteShared(const StoredRun& run, ValueSource& source, std::uint64_t& written) {
  const std::size_t count = run.records.size() / run.recordLength;
  const std::size_t each = std::max(PieceRecords, PieceBytes / run.recordLength);
  const auto pieces = static_cast<std::uint32_t>((count + each - 1) / each);
  while (pieces_.size() < pieces) pieces_.push_back(std::make_unique<Piece>());
  for (std::uint32_t i = 0; i < pieces; ++i) {
    Piece& piece = *pieces_[i];
    piece.first = i * each;
    piece.count = std::min(each, count - piece.first);
  }
  // Workers format pieces into memory of their own; this thread writes them out in order, and
  // formats itself a piece that no worker took yet, straight into the output.
  TaskRun formatting(*workers_, pieces,
                     [this, &run](std::size_t i) { FormatPiece<S>(*pieces_[i], run); });
  bool read = true;
  for (std::uint32_t put = 0; read && put < pieces; ++put) {
    const Piece& piece = *pieces_[put];
    read = formatting.Await(put)
               ? WritePiece<S>(piece, run, source, written)
               : WriteRecords<S>(run, piece.first, piece.first + piece.count, source, written);
  }
  return read;
}

template <TextStyle S>
void TextPlan::FormatPiece(Piece& piece, const StoredRun& run) {
  piece.ends.clear();
  piece.unfinished.clear();
  piece.failed = false;
  const std::size_t length = run.recordLength;
  const std::size_t fields = plan_.size();
  try {
    std::size_t used = 0;
    for (std::size_t r = 0; r < piece.count; ++r) {
      const std::uint8_t* record = run.records.data() + (piece.first + r) * length;
      if (!Chosen(run.deleted, record[0])) continue;
      if (piece.capacity - used < bound_) {
        const std::size_t capacity = std::max(2 * piece.capacity, used + bound_);
        auto text = std::make_unique_for_overwrite<char[]>(capacity);
        if (used > 0) std::memcpy(text.get(), piece.text.get(), used);
        piece.text = std::move(text);
        piece.capacity = capacity;
      }
      char* start = piece.text.get() + used;
      std::size_t stop = 0;
      const char* const end =
          FormatFields<S, true>(start, start, stop, record, length, 0, nullptr, piece.decoded);
      used = static_cast<std::size_t>(end - piece.text.get());
      if (stop < fields) {
        piece.unfinished.push_back(
            {static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(piece.ends.size()),
             static_cast<std::uint32_t>(stop), static_cast<std::uint32_t>(used)});
      } else {
        piece.ends.push_back(static_cast<std::uint32_t>(used));
      }
    }
  } catch (...) {
    piece.failed = true;
  }
}

template <TextStyle S>
bool TextPlan::WritePiece(const Piece& piece, const StoredRun& run, ValueSource& source,
                          std::uint64_t& written) {
  if (piece.failed) {
    return WriteRecords<S>(run, piece.first, piece.first + piece.count, source, written);
  }
  std::size_t formatted = 0;
  std::size_t begin = 0;  // where the text not yet written out starts
  for (const Unfinished& stop : piece.unfinished) {
    WriteFormatted(piece, formatted, stop.wholeBefore, begin, written);
    formatted = stop.wholeBefore;
    const std::string_view partial(piece.text.get() + begin, stop.textEnd - begin);
    if (!WriteRecord<S>(run, piece.first + stop.record, partial, stop.field, source, written)) {
      return false;
    }
    begin = stop.textEnd;
  }
  WriteFormatted(piece, formatted, piece.ends.size(), begin, written);
  return true;
}

// Records [from, to) of those the piece formatted whole, from `begin` in its text, as many at a
// time as the buffer has room for, so that the output counts whole records only.
void TextPlan::WriteFormatted(const Piece& piece, std::size_t from, std::size_t to,
                              std::size_t& begin, std::uint64_t& written) {
  const std::uint32_t* const ends = piece.ends.data();
  while (from < to) {
    const auto fit = static_cast<std::size_t>(
        std::upper_bound(ends + from, ends + to, begin + out_.Room()) - ends);
    if (fit == from) {
      out_.Flush();  // a record's text is at most bound_, which an empty buffer holds
      continue;
    }
    out_.PutRecords({piece.text.get() + begin, ends[fit - 1] - begin}, {ends + from, ends + fit},
                    static_cast<std::uint32_t>(begin));
    written += fit - from;
    begin = ends[fit - 1];
    from = fit;
  }
}

template <TextStyle S>
bool TextPlan::WriteRecords(const StoredRun& run, std::size_t from, std::size_t to,
                            ValueSource& source, std::uint64_t& written) {
  for (std::size_t r = from; r < to; ++r) {
    if (!WriteRecord<S>(run, r, {}, 0, source, written)) return false;
  }
  return true;
}

template <TextStyle S>
[[gnu::always_inline]] inline bool TextPlan::WriteRecord(const StoredRun& run, std::size_t r,
                                                         std::string_view formatted,
                                                         std::size_t field, ValueSource& source,
                                                         std::uint64_t& written) {
  const std::size_t length = run.recordLength;
  const std::uint8_t* record = run.records.data() + r * length;
  const auto number = static_cast<std::uint32_t>(run.firstNumber + r);
  if (!Chosen(run.deleted, record[0])) return true;
  // Memos are read first: a memo that cannot be read ends the writing before its record.
  for (const std::size_t k : early_) {
    const FieldPlan& f = plan_[k];
    if (f.step == Step::Memo && ScanField<S>(record + f.offset, f.window).end == 0) {
      values_[k].kind = dbf::ValueKind::Empty;
    } else if (!source.Decode({record, length}, number, k, values_[k])) {
      return false;
    }
  }
  char* start = out_.Reserve(bound_);
  if (!formatted.empty()) std::memcpy(start, formatted.data(), formatted.size());
  const char* const end = FormatFields<S, false>(start, start + formatted.size(), field, record,
                                                 length, number, &source, decoded_);
  out_.Advance(static_cast<std::size_t>(end - start));
  out_.EndRecord();
  ++written;
  return true;
}

}  // namespace korvelin::exporter

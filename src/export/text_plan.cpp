#include "export/text_plan.h"

#include <algorithm>
#include <array>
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

// Runs shorter than this are laid by the first thread alone; longer ones are cut in pieces of
// about PieceBytes of records, which the workers and the first thread take in turn.
constexpr std::size_t ShareableRun = 1024;
constexpr std::size_t PieceBytes = 16 * 1024;
constexpr std::size_t PieceRecords = 64;  // at the least

// The low `count` bits.
constexpr std::uint32_t LowBits(std::uint32_t count) {
  return count >= 32 ? ~0u : (1u << count) - 1;
}

std::string_view View(const std::uint8_t* p, std::uint32_t begin, std::uint32_t end) {
  return {reinterpret_cast<const char*>(p) + begin, end - begin};
}

// The text of a stored logical: 0 none (null), 1 true, 2 false.
constexpr auto LogicalTexts = [] {
  std::array<std::uint8_t, 256> table{};
  for (const char c : std::string_view("TtYy")) table[static_cast<std::uint8_t>(c)] = 1;
  for (const char c : std::string_view("FfNn")) table[static_cast<std::uint8_t>(c)] = 2;
  return table;
}();

}  // namespace

// How a field is laid: nulls and the binary values of text types are the value path's, and
// so is every type laid from bytes only by decoding them first.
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

std::uint32_t TextPlan::Keep(std::string_view text) {
  const auto at = static_cast<std::uint32_t>(padded_.size());
  padded_ += text;
  padded_.append(16, '\0');
  return at;
}

char* TextPlan::PutKept(char* p, const char* kept, std::uint32_t length) {
  std::memcpy(p, kept, 16);
  for (std::uint32_t i = 16; i < length; i += 16) std::memcpy(p + i, kept + i, 16);
  return p + length;
}

bool TextPlan::Begin(std::span<const dbf::FieldInfo> fields, std::span<const dbf::Codec> codecs,
                     std::size_t recordLength) {
  plan_.clear();
  early_.clear();
  padded_.clear();
  values_.assign(fields.size(), {});
  headLiveAt_ = Keep(frame_.headLive);
  headDeletedAt_ = Keep(frame_.headDeleted);
  tailAt_ = Keep(frame_.tail);
  // Every move of 16 bytes may reach 15 past the text it moves.
  bound_ = std::max(frame_.headLive.size(), frame_.headDeleted.size()) + frame_.tail.size() + 64;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const dbf::FieldInfo& f = fields[k];
    const dbf::Codec codec = codecs[k];
    Planned p{};
    p.step = Step::Value;
    p.offset = f.offset;
    p.width = f.width;
    p.reach = f.width > 16                    ? Reach::Wide
              : f.offset + 16 <= recordLength ? Reach::Forward
              : f.offset + f.width >= 16      ? Reach::Backward
                                              : Reach::Local;
    p.keep = LowBits(f.width);
    if (p.reach == Reach::Backward) {
      p.look = static_cast<std::int32_t>(f.width) - 16;  // before the field
      p.shift = static_cast<std::uint8_t>(16 - f.width);
    }
    p.prefix = Keep(frame_.prefixes[k]);
    p.prefixLength = static_cast<std::uint32_t>(frame_.prefixes[k].size());
    p.step = StepOf(f, codec);
    p.codec = codec;
    if (p.step == Step::Memo || p.step == Step::Date) {
      const std::string blank = rules_.BlankText(k);
      p.blank = Keep(blank);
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
      return LayRun<TextStyle::Csv>(run, source, written);
    case TextStyle::Tsv:
      return LayRun<TextStyle::Tsv>(run, source, written);
    case TextStyle::Json:
      return LayRun<TextStyle::Json>(run, source, written);
    case TextStyle::Copy:
      break;  // planned by no text writer: Begin says so
  }
  return false;
}

// Inlined: a Span returned from a call goes through memory, and reading it back stalls.
template <TextStyle S, bool Nul>
[[gnu::always_inline]] inline TextPlan::Span TextPlan::ScanField(const std::uint8_t* in,
                                                                 const Planned& f) {
  if (f.reach == Reach::Wide) return ScanWide<S, Nul>(in, f.width);
  const std::uint8_t* look = in + f.look;
  std::uint8_t local[16];
  if (f.reach == Reach::Local) {
    std::memset(local, ' ', sizeof local);
    std::memcpy(local, in, f.width);
    look = local;
  }
  const ByteMasks m = Look<S, Nul>(look);
  const std::uint32_t special = (m.special >> f.shift) & f.keep;
  const std::uint32_t text = (m.text >> f.shift) & f.keep;
  const std::uint32_t high = (m.high >> f.shift) & f.keep;
  if (text == 0) return {0, 0, special, high};
  return {static_cast<std::uint32_t>(std::countr_zero(text)),
          32 - static_cast<std::uint32_t>(std::countl_zero(text)), special, high};
}

// A field wider than 16 bytes, piece by piece.
template <TextStyle S, bool Nul>
[[gnu::always_inline]] inline TextPlan::Span TextPlan::ScanWide(const std::uint8_t* in,
                                                                std::uint32_t width) {
  Span span{width, 0, 0, 0};
  for (std::uint32_t at = 0;; at += 16) {
    at = std::min(at, width - 16);  // the last piece overlaps the one before
    const ByteMasks piece = Look<S, Nul>(in + at);
    span.special |= piece.special;
    span.high |= piece.high;
    if (piece.text != 0) {
      const auto first = static_cast<std::uint32_t>(std::countr_zero(piece.text));
      const auto last = static_cast<std::uint32_t>(std::countl_zero(piece.text));
      span.begin = std::min(span.begin, at + first);
      span.end = std::max(span.end, at + 32 - last);
    }
    if (at + 16 == width) break;
  }
  if (span.end == 0) span.begin = 0;
  return span;
}

template <typename Put>
char* TextPlan::PutAside(char*& start, char* p, const Put& put) {
  out_.Advance(static_cast<std::size_t>(p - start));
  put();
  start = out_.Reserve(bound_);
  return start;
}

char* TextPlan::Slow(char*& start, char* p, std::size_t column, const dbf::FieldValue& value) {
  return PutAside(start, p, [&] { rules_.PutValue(column, value); });
}

template <TextStyle S>
char* TextPlan::LayMemo(char*& start, char* p, std::size_t column, const Planned& f) {
  const dbf::FieldValue& value = values_[column];
  if (value.kind == dbf::ValueKind::Empty)
    return PutKept(p, padded_.data() + f.blank, f.blankLength);
  const std::string_view text = value.bytes;
  if (value.kind != dbf::ValueKind::Memo || value.binary || !options_.memoText ||
      !PlainBytes<S>(text.data(), text.size())) {
    return Slow(start, p, column, value);
  }
  // Memo text needing nothing but copying, however long.
  return PutAside(start, p, [&] {
    if constexpr (S == TextStyle::Json) out_.Put('"');
    out_.Put(text);
    if constexpr (S == TextStyle::Json) out_.Put('"');
  });
}

template <TextStyle S, bool Alone>
char* TextPlan::LayDecoded(char*& start, char* p, std::string_view text, std::string& decoded) {
  decoded.clear();
  // From the page straight; text with bytes it does not define through decode, which counts
  // them (the first thread's alone).
  if (!options_.page || codepage::DecodeAppend(*options_.page, text, decoded) != 0) {
    if constexpr (Alone) return nullptr;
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
  if constexpr (Alone) return nullptr;
  return PutAside(start, p, [&] { rules_.PutDecoded(decoded); });
}

template <TextStyle S>
char* TextPlan::LayBinary(char* p, const Planned& f, const std::uint8_t* in) {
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
// the writer's rules (alone: left to the first thread, nullptr).
template <TextStyle S, bool Alone>
[[gnu::always_inline]] inline char* TextPlan::LayText(char*& start, char* p, const Planned& f,
                                                      const std::uint8_t* in,
                                                      std::string& decoded) {
  constexpr bool json = S == TextStyle::Json;
  const Trim trim = options_.trim;
  Span span = ScanField<S>(in, f);
  if (trim != Trim::Both) span.begin = 0;
  if (trim == Trim::None) span.end = f.width;
  if (span.special != 0) {
    // Text of letters beyond ASCII and nothing to quote: decoded here.
    const std::string_view text = View(in, span.begin, span.end);
    if ((span.special & ~span.high) == 0 && options_.decode) {
      return LayDecoded<S, Alone>(start, p, text, decoded);
    }
    if constexpr (Alone) return nullptr;
    return PutAside(start, p, [&] { rules_.PutText(text); });
  }
  if (json) *p++ = '"';
  if (f.reach == Reach::Forward && span.begin == 0) {
    std::memcpy(p, in, 16);
  } else {
    CopyText(p, reinterpret_cast<const char*>(in) + span.begin, span.end - span.begin);
  }
  p += span.end - span.begin;
  if (json) *p++ = '"';
  return p;
}

template <TextStyle S>
char* TextPlan::LayLogical(char* p, std::uint8_t stored) {
  switch (LogicalTexts[stored]) {
    case 1:
      std::memcpy(p, "true", 4);
      return p + 4;
    case 2:
      std::memcpy(p, "false", 5);
      return p + 5;
    default:
      if constexpr (S != TextStyle::Json) return p;
      std::memcpy(p, "null", 4);
      return p + 4;
  }
}

// Field `k` of a record (its bytes at `in`) at `p`: where its text ends, or nullptr when it is
// the value path's (alone: the first thread's).
template <TextStyle S, bool Alone>
[[gnu::always_inline]] inline char* TextPlan::LayField(char*& start, char* p, std::size_t k,
                                                       const std::uint8_t* in,
                                                       std::string& decoded) {
  constexpr bool json = S == TextStyle::Json;
  const Planned& f = plan_[k];
  switch (f.step) {
    case Step::Text:
      return LayText<S, Alone>(start, p, f, in, decoded);
    case Step::Number: {
      // Without the blanks and NULs around it.
      const Span span = ScanField<S, true>(in, f);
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
      return PutKept(p, padded_.data() + f.blank, f.blankLength);
    case Step::Logical:
      return LayLogical<S>(p, in[0]);
    case Step::Memo:
      if constexpr (Alone) {
        // A blank memo needs no read.
        if (ScanField<S>(in, f).end != 0) return nullptr;
        return PutKept(p, padded_.data() + f.blank, f.blankLength);
      } else {
        return LayMemo<S>(start, p, k, f);
      }
    case Step::Integer:
    case Step::Currency:
    case Step::Double:
    case Step::DateTime:
      return LayBinary<S>(p, f, in);
    case Step::Value:
      if constexpr (!Alone) {
        if (f.early) return Slow(start, p, k, values_[k]);
      }
      return nullptr;
  }
  return nullptr;
}

template <TextStyle S, bool Alone>
[[gnu::always_inline]] inline char* TextPlan::Lay(char*& start, char* p, std::size_t& from,
                                                  const std::uint8_t* record, std::size_t length,
                                                  std::uint32_t number, ValueSource* source,
                                                  std::string& decoded) {
  constexpr bool json = S == TextStyle::Json;
  // Held here: the bytes written could alias the members, as far as the compiler knows.
  const char* const kept = padded_.data();
  const Planned* const plan = plan_.data();
  const std::size_t count = plan_.size();
  if (p == start) {  // a head left empty is laid again harmlessly
    const bool deleted = record[0] == '*';
    p = PutKept(
        p, kept + (deleted ? headDeletedAt_ : headLiveAt_),
        static_cast<std::uint32_t>(deleted ? frame_.headDeleted.size() : frame_.headLive.size()));
  }
  for (std::size_t k = from; k < count; ++k) {
    const Planned& f = plan[k];
    const std::uint8_t* in = record + f.offset;
    char* const before = p;  // where the text stops if the field is left to the first thread
    if constexpr (json) {
      p = PutKept(p, kept + f.prefix, f.prefixLength);
    } else {
      // A separator or nothing.
      *p = kept[f.prefix];
      p += f.prefixLength;
    }
    if (char* const end = LayField<S, Alone>(start, p, k, in, decoded)) {
      p = end;
      continue;
    }
    // Alone, a field left to the first thread ends the laying.
    if constexpr (Alone) {
      from = k;
      return before;
    } else {
      // The value path, for a value the steps leave to it (its read cannot fail: not a memo).
      dbf::FieldValue& value = values_[k];
      source->Decode({record, length}, number, k, value);
      p = Slow(start, p, k, value);
    }
  }
  from = count;
  return PutKept(p, kept + tailAt_, static_cast<std::uint32_t>(frame_.tail.size()));
}

template <TextStyle S>
bool TextPlan::LayRun(const StoredRun& run, ValueSource& source, std::uint64_t& written) {
  const std::size_t count = run.records.size() / run.recordLength;
  if (count >= ShareableRun && options_.workers > 0) {
    if (!workers_) workers_ = std::make_unique<Workers>(options_.workers);
    if (workers_->Count() > 0) return LayShared<S>(run, source, written);
  }
  return LayRecords<S>(run, 0, count, source, written);
}

template <TextStyle S>
bool TextPlan::LayShared(const StoredRun& run, ValueSource& source, std::uint64_t& written) {
  const std::size_t count = run.records.size() / run.recordLength;
  const std::size_t each = std::max(PieceRecords, PieceBytes / run.recordLength);
  const auto pieces = static_cast<std::uint32_t>((count + each - 1) / each);
  while (pieces_.size() < pieces) pieces_.push_back(std::make_unique<Piece>());
  for (std::uint32_t i = 0; i < pieces; ++i) {
    Piece& piece = *pieces_[i];
    piece.first = i * each;
    piece.count = std::min(each, count - piece.first);
  }
  // Workers lay pieces into memory of their own; this thread puts them out in order, and lays
  // itself a piece that no worker took yet, straight into the output.
  TaskRun laying(*workers_, pieces, [this, &run](std::size_t i) { LayPiece<S>(*pieces_[i], run); });
  bool read = true;
  for (std::uint32_t put = 0; read && put < pieces; ++put) {
    const Piece& piece = *pieces_[put];
    read = laying.Await(put)
               ? PutPiece<S>(piece, run, source, written)
               : LayRecords<S>(run, piece.first, piece.first + piece.count, source, written);
  }
  return read;
}

template <TextStyle S>
void TextPlan::LayPiece(Piece& piece, const StoredRun& run) {
  piece.ends.clear();
  piece.left.clear();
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
          Lay<S, true>(start, start, stop, record, length, 0, nullptr, piece.decoded);
      used = static_cast<std::size_t>(end - piece.text.get());
      if (stop < fields) {
        piece.left.push_back({static_cast<std::uint32_t>(r),
                              static_cast<std::uint32_t>(piece.ends.size()),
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
bool TextPlan::PutPiece(const Piece& piece, const StoredRun& run, ValueSource& source,
                        std::uint64_t& written) {
  if (piece.failed) {
    return LayRecords<S>(run, piece.first, piece.first + piece.count, source, written);
  }
  std::size_t laid = 0;
  std::size_t begin = 0;  // where the text not yet put out starts
  for (const Left& left : piece.left) {
    PutLaid(piece, laid, left.laidBefore, begin, written);
    laid = left.laidBefore;
    const std::string_view partial(piece.text.get() + begin, left.textEnd - begin);
    if (!LayRecord<S>(run, piece.first + left.record, partial, left.field, source, written)) {
      return false;
    }
    begin = left.textEnd;
  }
  PutLaid(piece, laid, piece.ends.size(), begin, written);
  return true;
}

// Records [from, to) of those the piece laid whole, from `begin` in its text, as many at a time
// as the buffer has room for, so that the output counts whole records only.
void TextPlan::PutLaid(const Piece& piece, std::size_t from, std::size_t to, std::size_t& begin,
                       std::uint64_t& written) {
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
bool TextPlan::LayRecords(const StoredRun& run, std::size_t from, std::size_t to,
                          ValueSource& source, std::uint64_t& written) {
  for (std::size_t r = from; r < to; ++r) {
    if (!LayRecord<S>(run, r, {}, 0, source, written)) return false;
  }
  return true;
}

template <TextStyle S>
[[gnu::always_inline]] inline bool TextPlan::LayRecord(const StoredRun& run, std::size_t r,
                                                       std::string_view laid, std::size_t field,
                                                       ValueSource& source,
                                                       std::uint64_t& written) {
  const std::size_t length = run.recordLength;
  const std::uint8_t* record = run.records.data() + r * length;
  const auto number = static_cast<std::uint32_t>(run.firstNumber + r);
  if (!Chosen(run.deleted, record[0])) return true;
  // Memos are read first: a memo that cannot be read ends the writing before its record.
  for (const std::size_t k : early_) {
    const Planned& f = plan_[k];
    if (f.step == Step::Memo && ScanField<S>(record + f.offset, f).end == 0) {
      values_[k].kind = dbf::ValueKind::Empty;
    } else if (!source.Decode({record, length}, number, k, values_[k])) {
      return false;
    }
  }
  char* start = out_.Reserve(bound_);
  if (!laid.empty()) std::memcpy(start, laid.data(), laid.size());
  const char* const end =
      Lay<S, false>(start, start + laid.size(), field, record, length, number, &source, decoded_);
  out_.Advance(static_cast<std::size_t>(end - start));
  out_.EndRecord();
  ++written;
  return true;
}

}  // namespace korvelin::exporter

/*
 * Turns a decoded field value into a shape and its text, which the output formats then quote,
 * escape or encode in their own ways. Render chooses by kind: stored text and numbers are trimmed
 * and decoded, while integers, doubles, currency, dates and times are built by RenderNumeric from
 * the Append helpers. Results often point into the renderer's one scratch buffer, so a result must
 * be used before the next Render or Decode on the same renderer. The free functions below it check
 * UTF-8 and JSON numbers and write base64, and keep no state.
 */
#include "export/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "dbf/field_types.h"

namespace korvelin::exporter {

namespace {

// Decides what a blank value becomes in Render: "" for a text field, null for the rest, binary
// fields among them.
bool IsTextType(const dbf::FieldInfo& field) {
  return !field.binary && dbf::TypeOf(field.type, field.width, dbf::Layout::Unknown).text;
}

bool IsAscii(std::string_view bytes) {
  unsigned char any = 0;
  for (char c : bytes) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

void AppendDate(std::string& out, const dbf::CivilDate& date) {
  std::int32_t year = date.year;
  if (year < 0) {
    out += '-';
    year = -year;
  }
  // The sign is written apart so that the padding counts digits only: year 33 gives 0033 and -5
  // gives -0005. Five digits hold years up to 99999.
  AppendDigits(out, static_cast<std::uint32_t>(year), year > 9999 ? 5 : 4);
  out += '-';
  AppendDigits(out, date.month, 2);
  out += '-';
  AppendDigits(out, date.day, 2);
}

void AppendTime(std::string& out, std::uint32_t millisecond) {
  out += 'T';
  AppendTimeOfDay(out, millisecond);
}

void AppendCurrency(std::string& out, std::int64_t tenThousandths) {
  // -(x + 1) + 1: the most negative value has no positive counterpart in 64 bits.
  const std::uint64_t magnitude = tenThousandths < 0
                                      ? static_cast<std::uint64_t>(-(tenThousandths + 1)) + 1
                                      : static_cast<std::uint64_t>(tenThousandths);
  // The sign cannot be left to the whole part, which may be 0: -5000 is written as "-", "0", "."
  // and "5000", so -0.5000.
  if (tenThousandths < 0) out += '-';
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, magnitude / 10000).ptr;
  out.append(digits, end);
  out += '.';
  // The fraction is padded to four digits, or 10050 would read 1.50 and not 1.0050.
  AppendDigits(out, static_cast<std::uint32_t>(magnitude % 10000), 4);
}

bool AppendDouble(std::string& out, double value) {
  // Infinities and NaN have no decimal text: nothing is appended, and the caller makes the value
  // null.
  if (!std::isfinite(value)) return false;
  char digits[32];
  // Without a format argument to_chars gives the shortest text that reads back the same, which may
  // have an exponent, as in 1e+30. 32 bytes are enough for any double in this form.
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
  return true;
}

std::size_t Digits(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - at;
}

}  // namespace

void AppendDigits(std::string& out, std::uint32_t value, int width) {
  // Ten digits hold any 32-bit value, and width must not go beyond them. Filled from the right, so
  // 7 in width 3 gives 007; a value wider than width would keep only its low digits.
  char digits[10];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

void AppendTimeOfDay(std::string& out, std::uint32_t millisecond) {
  // 3661005 is 3661 seconds and 5 milliseconds, written 01:01:01.005. Hours are not wrapped at 24.
  const std::uint32_t seconds = millisecond / 1000;
  AppendDigits(out, seconds / 3600, 2);
  out += ':';
  AppendDigits(out, seconds / 60 % 60, 2);
  out += ':';
  AppendDigits(out, seconds % 60, 2);
  if (millisecond % 1000 != 0) {
    out += '.';
    AppendDigits(out, millisecond % 1000, 3);
  }
}

std::string_view ValueRenderer::Decode(std::string_view bytes) {
  // Returns either the caller's own bytes or a view of scratch_, so the result lasts no longer
  // than the shorter-lived of the two. ASCII bytes are passed through without a call to the
  // decoder.
  if (!options_.decode || IsAscii(bytes)) return bytes;
  scratch_.clear();
  options_.decode(bytes, scratch_);
  return scratch_;
}

Rendered ValueRenderer::Render(const dbf::FieldInfo& field, const dbf::FieldValue& value) {
  using dbf::ValueKind;
  switch (value.kind) {
    case ValueKind::Null:
      return {};
    case ValueKind::Empty:
      return IsTextType(field) ? Rendered{Shape::Text, {}} : Rendered{};
    case ValueKind::Text:
      if (value.binary) return {Shape::Binary, value.bytes};
      // Trimmed before decoding, so the blanks taken off are those of the stored bytes.
      return {Shape::Text, Decode(Trimmed(value.bytes, options_.trim))};
    case ValueKind::Number: {
      const std::string_view number = TrimmedNumber(value.bytes);
      // A number field of blanks or NULs only is no value, not a number with empty text.
      if (number.empty()) return {};
      // Bytes above 7Fh in a number are text of the table's page like any other.
      return {Shape::Number, Decode(number)};
    }
    case ValueKind::Memo:
      // Comes before the binary test: with memo text off, a binary memo also gives empty text.
      if (!options_.memoText) return {Shape::Text, {}};
      if (value.binary) return {Shape::Binary, value.bytes};
      // Memo text is not trimmed, whatever options_.trim says.
      return {Shape::Text, Decode(value.bytes)};
    case ValueKind::Logical:
      if (value.logical == dbf::Logical::Unknown) return {};
      return {Shape::Boolean, value.logical == dbf::Logical::True ? "true" : "false"};
    case ValueKind::Integer:
    case ValueKind::Double:
    case ValueKind::Currency:
    case ValueKind::Date:
    case ValueKind::DateTime:
      return RenderNumeric(value);
  }
  return {};
}

// The kinds whose text is made here.
Rendered ValueRenderer::RenderNumeric(const dbf::FieldValue& value) {
  using dbf::ValueKind;
  // The helpers append, so the previous value's text must be cleared first.
  scratch_.clear();
  switch (value.kind) {
    case ValueKind::Integer: {
      char digits[24];
      auto end = std::to_chars(digits, digits + sizeof digits, value.integer).ptr;
      scratch_.append(digits, end);
      return {Shape::Number, scratch_};
    }
    case ValueKind::Double:
      if (!AppendDouble(scratch_, value.real)) return {};
      return {Shape::Number, scratch_};
    case ValueKind::Currency:
      AppendCurrency(scratch_, value.integer);
      return {Shape::Number, scratch_};
    case ValueKind::Date:
      // The stored bytes stand in for a date that cannot be written as one. Decode may use
      // scratch_ here, as nothing has been put in it yet.
      if (value.invalid) return {Shape::Text, Decode(Trimmed(value.bytes, Trim::Both))};
      AppendDate(scratch_, value.date);
      return {Shape::Text, scratch_};
    case ValueKind::DateTime:
      AppendDate(scratch_, value.date);
      AppendTime(scratch_, value.millisecond);
      return {Shape::Text, scratch_};
    case ValueKind::Null:
    case ValueKind::Empty:
    case ValueKind::Text:
    case ValueKind::Number:
    case ValueKind::Logical:
    case ValueKind::Memo:
      break;  // Render's
  }
  return {};
}

std::size_t Utf8Length(std::string_view text) {
  const auto c = static_cast<unsigned char>(text[0]);
  // Bytes 80h to BFh only continue a sequence, and C0h and C1h could only start an overlong one:
  // all give 0. So does ASCII, which IsUtf8 steps over before calling.
  const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (length == 0 || c > 0xF4 || length > text.size()) return 0;
  // The mask keeps the lead byte's payload: 1Fh, 0Fh or 07h for lengths 2, 3 and 4. E2 82 AC
  // starts as 2, becomes 82h and then 20ACh.
  char32_t point = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3F);
  }
  // A point below the least for its length was written too long, as E0 80 80 is. Surrogates and
  // points past 10FFFFh are refused too.
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  const bool valid = point >= least && point <= 0x10FFFF && !(point >= 0xD800 && point < 0xE000);
  return valid ? length : 0;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = Utf8Length(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void AppendBase64(std::string_view bytes, std::string& out) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Unsigned, or a byte above 7Fh could be sign-extended and spoil the bits of its neighbours.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  // Three bytes make four characters, "Man" giving "TWFu". Written as i + 3 because size() - 3
  // would wrap round for shorter input.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    const char quad[4] = {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63],
                          alphabet[n & 63]};
    out.append(quad, 4);
  }
  // One or two bytes are left: "M" gives "TQ==" and "Ma" gives "TWE=". The padding ends the text,
  // so a value must be passed whole in one call.
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t n = (p[i] << 16) | (two ? p[i + 1] << 8 : 0);
    const char quad[4] = {alphabet[n >> 18], alphabet[(n >> 12) & 63],
                          two ? alphabet[(n >> 6) & 63] : '=', '='};
    out.append(quad, 4);
  }
}

bool IsJsonNumber(std::string_view text) {
  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  std::size_t at = text.starts_with('-') ? 1 : 0;
  const std::size_t whole = Digits(text, at);
  // A digit is needed before any point, and a leading zero must stand alone: "0.5" passes, "-.5"
  // and "007" do not.
  if (whole == 0 || (whole > 1 && text[at] == '0')) return false;
  at += whole;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction = Digits(text, at + 1);
    if (fraction == 0) return false;
    at += 1 + fraction;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent = Digits(text, at);
    if (exponent == 0) return false;
    at += exponent;
  }
  // Whatever is left over, such as a blank inside "1 2", makes the text no number.
  return at == text.size();
}

}  // namespace korvelin::exporter

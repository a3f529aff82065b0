#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/field_value.h"
#include "export/writer_options.h"

namespace korvelin::exporter {

// What a value is once the output rules are applied, whatever the format.
enum class Shape : std::uint8_t {
  Null,     // no value: empty in csv and tsv, null in JSON, NULL in SQLite
  Number,   // text of a number (N and F as stored, trimmed; I; B and O; Y)
  Boolean,  // "true" or "false"
  Text,     // UTF-8 text (or the stored bytes under --encoding raw)
  Binary,   // bytes written as base64 (or a BLOB)
};

struct Rendered {
  Shape shape = Shape::Null;
  std::string_view text;  // valid until the next Render
};

// Applies the value rules shared by every format but prn:
// text right-trimmed (--trim), decoded; N and F as stored, trimmed (and decoded), blank: null; I an
// integer; B and O the shortest decimal that reads back the same double; Y exact with four
// decimals; D YYYY-MM-DD (an impossible date as stored: the caller warns of value.invalid); T and @
// YYYY-MM-DDTHH:MM:SS, .mmm only when the milliseconds are not 0; L true/false, ? and blank
// null; memo text decoded; binary values as bytes; blank text and text memos "", every other
// blank value null.
class ValueRenderer {
 public:
  explicit ValueRenderer(const WriterOptions& options) : options_(options) {}
  Rendered Render(const dbf::FieldInfo& field, const dbf::FieldValue& value);
  // Text of the table (a field name, say) decoded as Render decodes it.
  std::string_view Decode(std::string_view bytes);

 private:
  Rendered RenderNumeric(const dbf::FieldValue& value);

  const WriterOptions& options_;
  std::string scratch_;
};

// The length of the whole, shortest-form UTF-8 sequence at the start of `text` (not empty),
// or 0.
std::size_t Utf8Length(std::string_view text);
// Whether `text` is all whole, shortest-form UTF-8.
bool IsUtf8(std::string_view text);

// `value` in exactly `width` decimal digits, zeros first.
void AppendDigits(std::string& out, std::uint32_t value, int width);
// A time of day, HH:MM:SS, with .mmm only when the milliseconds are not 0.
void AppendTimeOfDay(std::string& out, std::uint32_t millisecond);

// Standard base64 with padding, appended to `out`.
void AppendBase64(std::string_view bytes, std::string& out);

// True when `text` is a number by JSON's grammar. A stored number that is not one ("-.5",
// "5.", "007", "+3", "*****") is written to JSON as a string of its stored text, so every
// digit stays as stored and nothing is invented.
bool IsJsonNumber(std::string_view text);

// The text with blanks trimmed as `trim` says (inline: every text value goes through it).
inline std::string_view Trimmed(std::string_view text, Trim trim) {
  if (trim == Trim::None) return text;
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (end != begin && end[-1] == ' ') --end;
  if (trim == Trim::Both) {
    while (begin != end && *begin == ' ') ++begin;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

// A stored number (N, F) without the blanks around it, nor the NULs some writers pad it with
// ("12\0\0\0"), which are no part of its text.
inline std::string_view TrimmedNumber(std::string_view text) {
  const auto padding = [](char c) { return c == ' ' || c == '\0'; };
  while (!text.empty() && padding(text.back())) text.remove_suffix(1);
  while (!text.empty() && padding(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace korvelin::exporter

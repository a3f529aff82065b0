#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/value_text.h"

// The rules of the text formats, each once: which bytes a format writes other than as
// themselves (a table of 256 entries per format), and how it writes a field holding them.
// The writers' fast path and their value path both go by these; the scan that finds the
// bytes sixteen at a time (byte_scan.h) is checked against the tables.
namespace korvelin::exporter {

// csv, tsv, JSON and PostgreSQL COPY's text format (the body of the pgsql script and of the
// direct load).
enum class TextStyle : std::uint8_t { Csv, Tsv, Json, Copy };

using ByteTable = std::array<bool, 256>;

constexpr ByteTable BytesOf(std::string_view bytes) {
  ByteTable table{};
  for (const char c : bytes) table[static_cast<unsigned char>(c)] = true;
  return table;
}

// csv (RFC 4180): a field holding one of these is quoted, its quotes doubled.
inline constexpr ByteTable CsvQuoted = BytesOf(",\"\r\n");
// The same for csv of another delimiter (--delimiter) in place of the comma.
constexpr ByteTable CsvQuotedFor(char delimiter) {
  ByteTable table = BytesOf("\"\r\n");
  table[static_cast<unsigned char>(delimiter)] = true;
  return table;
}
// tsv: these are written \t \r \n \\.
inline constexpr ByteTable TsvEscaped = BytesOf("\t\r\n\\");
// JSON: quotes, backslashes and control characters are escaped; a byte above 7Fh is copied
// only as part of valid UTF-8.
inline constexpr ByteTable JsonEscaped = [] {
  ByteTable table = BytesOf("\"\\");
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  return table;
}();

// COPY: backslash, tab, LF and CR are written \\ \t \n \r; NUL, which no PostgreSQL text
// holds, is left out.
inline constexpr ByteTable CopyEscaped = [] {
  ByteTable table = BytesOf("\\\t\n\r");
  table[0] = true;
  return table;
}();

// The format's own table.
constexpr const ByteTable& EscapedBytes(TextStyle style) {
  switch (style) {
    case TextStyle::Csv:
      return CsvQuoted;
    case TextStyle::Tsv:
      return TsvEscaped;
    case TextStyle::Json:
      return JsonEscaped;
    case TextStyle::Copy:
      return CopyEscaped;
  }
  return JsonEscaped;
}

// What the fast path must leave to the rules above: the format's bytes, and every byte above
// 7Fh (stored text to decode from its code page).
constexpr ByteTable SpecialBytes(TextStyle style) {
  ByteTable table = EscapedBytes(style);
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  return table;
}

// Where the first byte of `table` stands in `text` from `from`, or text.size().
inline std::size_t FindIn(std::string_view text, std::size_t from, const ByteTable& table) {
  while (from < text.size() && !table[static_cast<unsigned char>(text[from])]) ++from;
  return from;
}

// A text being put together, taking what an OutputFile takes.
struct StringSink {
  std::string text;
  void Put(std::string_view bytes) { text += bytes; }
  void Put(char c) { text += c; }
};

// The same, appending to a string of the caller's.
struct AppendSink {
  std::string& text;
  void Put(std::string_view bytes) { text += bytes; }
  void Put(char c) { text += c; }
};

// A csv field: in quotes, its quotes doubled, when it holds a byte of `quoted` (CsvQuoted,
// or CsvQuotedFor another delimiter).
template <typename Sink>
void PutCsvField(Sink& sink, std::string_view text, const ByteTable& quoted = CsvQuoted) {
  if (FindIn(text, 0, quoted) == text.size()) return sink.Put(text);
  sink.Put('"');
  std::size_t from = 0;
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"', from)) {
    sink.Put(text.substr(from, quote + 1 - from));
    sink.Put('"');
    from = quote + 1;
  }
  sink.Put(text.substr(from));
  sink.Put('"');
}

// A tsv field: tab, CR, LF and backslash written \t \r \n \\.
template <typename Sink>
void PutTsvField(Sink& sink, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t at = FindIn(text, 0, TsvEscaped); at < text.size();
       at = FindIn(text, from, TsvEscaped)) {
    sink.Put(text.substr(from, at - from));
    const char c = text[at];
    sink.Put('\\');
    sink.Put(c == '\t' ? 't' : c == '\r' ? 'r' : c == '\n' ? 'n' : '\\');
    from = at + 1;
  }
  sink.Put(text.substr(from));
}

// A field of COPY's text format: backslash, tab, LF and CR written \\ \t \n \r, and NUL,
// which no PostgreSQL text holds, left out: the count of those left out.
template <typename Sink>
std::size_t PutCopyField(Sink& sink, std::string_view text) {
  std::size_t dropped = 0;
  std::size_t from = 0;
  for (std::size_t at = FindIn(text, 0, CopyEscaped); at < text.size();
       at = FindIn(text, from, CopyEscaped)) {
    sink.Put(text.substr(from, at - from));
    const char c = text[at];
    if (c == '\0') {
      ++dropped;
    } else {
      sink.Put('\\');
      sink.Put(c == '\t' ? 't' : c == '\r' ? 'r' : c == '\n' ? 'n' : '\\');
    }
    from = at + 1;
  }
  sink.Put(text.substr(from));
  return dropped;
}

// `text` as a JSON string: quotes, backslashes and control characters escaped (\n \r \t \b \f
// by name), valid UTF-8 copied, any other byte \u00XX (the character of its value).
template <typename Sink>
void PutJsonString(Sink& sink, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  sink.Put('"');
  std::size_t from = 0;
  for (std::size_t at = FindIn(text, 0, JsonEscaped); at < text.size();
       at = FindIn(text, from, JsonEscaped)) {
    sink.Put(text.substr(from, at - from));
    const auto c = static_cast<unsigned char>(text[at]);
    from = at + 1;
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text.substr(at));
      if (length > 0) {
        sink.Put(text.substr(at, length));
        from = at + length;
        continue;
      }
    }
    const char* named = c == '"'    ? "\\\""
                        : c == '\\' ? "\\\\"
                        : c == '\n' ? "\\n"
                        : c == '\r' ? "\\r"
                        : c == '\t' ? "\\t"
                        : c == '\b' ? "\\b"
                        : c == '\f' ? "\\f"
                                    : nullptr;
    if (named != nullptr) {
      sink.Put(std::string_view(named));
    } else {
      const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      sink.Put(std::string_view(escape, 6));
    }
  }
  sink.Put(text.substr(from));
  sink.Put('"');
}

// The same, as a string.
inline std::string JsonString(std::string_view text) {
  StringSink sink;
  PutJsonString(sink, text);
  return std::move(sink.text);
}

}  // namespace korvelin::exporter

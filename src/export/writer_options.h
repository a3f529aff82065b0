#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "codepage/code_page.h"

namespace korvelin::exporter {

enum class Trim : std::uint8_t { Right, None, Both };
enum class LineEnd : std::uint8_t { CrLf, Lf };

// Appends the table's text `bytes`, decoded, to `out` as UTF-8. Writers call it only for text
// holding a byte above 7Fh: every page a table may be in reads plain ASCII as ASCII.
using TextDecoder = std::function<void(std::string_view bytes, std::string& out)>;

// What the options of `korvelin convert` ask of the csv, tsv, jsonl and sqlite writers.
struct WriterOptions {
  bool deletedColumn = false;            // a first column of the deletion flag, named:
  std::string deletedName = "_deleted";  // (another name when a field is called _deleted)
  // A column before the deletion flag's holding `source` in every record (--source-column:
  // the table the records come from), under this name; none when empty.
  std::string sourceName;
  std::string source;
  // sqlite: the records go into an SQL table of the name that already holds those columns.
  bool appendRows = false;
  Trim trim = Trim::Right;          // character fields (C, V); memo text is never trimmed
  bool memoText = true;             // false: memo fields written empty
  bool header = true;               // a first row of the field names (prn: --header)
  LineEnd lineEnd = LineEnd::CrLf;  // csv and tsv; JSON lines end in LF
  char delimiter = ',';             // csv: between fields (--delimiter)
  TextDecoder decode;               // empty: the bytes are copied as stored (--encoding raw)
  // The built-in page `decode` reads, when it is one: the csv, tsv and jsonl writers then
  // decode text straight from it, on any thread, and leave to `decode` (which counts them)
  // only the texts holding bytes the page does not define.
  std::optional<codepage::CodePage> page;
  // The columns before the fields: the source column and the deletion flag's, each when asked.
  std::size_t LeadingColumns() const {
    return (sourceName.empty() ? 0 : 1) + (deletedColumn ? 1 : 0);
  }
};

}  // namespace korvelin::exporter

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
  Trim trim = Trim::Right;               // character fields (C, V); memo text is never trimmed
  bool memoText = true;                  // false: memo fields written empty
  bool header = true;                    // csv and tsv: a first row of the field names
  LineEnd lineEnd = LineEnd::CrLf;       // csv and tsv; JSON lines end in LF
  char delimiter = ',';                  // csv: between fields (--delimiter)
  TextDecoder decode;                    // empty: the bytes are copied as stored (--encoding raw)
  // The built-in page `decode` reads, when it is one: the csv, tsv and jsonl writers then
  // decode text straight from it, on any thread, and leave to `decode` (which counts them)
  // only the texts holding bytes the page does not define.
  std::optional<codepage::CodePage> page;
  // Threads beside the caller's that lay long runs of records (--threads; 0: none).
  unsigned workers = 0;
};

}  // namespace korvelin::exporter

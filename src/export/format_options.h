#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/field_value.h"
#include "export/writer_options.h"

namespace korvelin::exporter {

enum class Format : std::uint8_t { Prn, Csv, Tsv, Jsonl, Sqlite, Xlsx, Pgsql };
enum class Deleted : std::uint8_t { Skip, Keep, Only };
// What pgsql does with an SQL table that exists: fails, drops it first, adds the records to
// it, or empties it first (the last two after checking that its columns are the fields').
enum class Existing : std::uint8_t { Fail, Replace, Append, Truncate };

// The output options of `korvelin convert`, as given on the command line.
struct FormatOptions {
  Format format = Format::Prn;
  std::optional<Deleted> deleted;  // default: keep for prn, skip for the others
  std::vector<std::string> fields;
  std::vector<std::string> exclude;
  std::optional<std::string> encoding;  // a code page name or "raw", looked up by the caller
  std::optional<Trim> trim;
  std::optional<LineEnd> lineEnd;
  bool memoBlank = false;  // a memo that cannot be read is blank (warned of), not a failure
  bool prnHeader = false;
  bool noHeader = false;
  std::optional<std::string> table;
  std::optional<std::string> schema;  // pgsql
  std::optional<Existing> existing;   // pgsql: --replace, --append, --truncate
  bool createOnly = false;            // pgsql: the table only, no records
  bool dataOnly = false;              // pgsql: the records into a table that exists
  std::optional<unsigned> threads;    // --threads: workers beside the first thread

  Deleted DeletedRecords() const;
  // --threads, or the default for the cores this process may use now.
  unsigned Workers() const;
  // What the csv, tsv, jsonl, sqlite and xlsx writers take (the decoder is the caller's to set).
  WriterOptions Writer() const;
};

// When args[at] is one of the output options, takes it (and its value, the next argument or
// after '='), advancing `at` past what it took, and returns true; `error` then says what was
// wrong with it, naming the option and what it accepts. False for any other argument.
bool TakeFormatOption(std::span<const std::string> args, std::size_t& at, FormatOptions& options,
                      std::string& error);

// Options that do not go together with the format or the number of tables: the reason, or empty.
std::string CheckFormatOptions(const FormatOptions& options, std::size_t tables);

// The output name's extension for the format, lower case, without the point.
std::string_view Extension(Format format);

// The fields to write, as indexes into `fields`: --fields in the order given, else every field
// but _NullFlags, less --exclude; names compared without regard to case. An unknown name is
// an error naming it (returned; `selected` then unusable).
std::string SelectFields(std::span<const dbf::FieldInfo> fields, const FormatOptions& options,
                         std::vector<std::size_t>& selected);

}  // namespace korvelin::exporter

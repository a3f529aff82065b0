#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/code_page.h"
#include "export/format_options.h"
#include "export/pgsql_connection.h"
#include "export/sqlite_writer.h"
#include "export/workers.h"
#include "inputs/table_inputs.h"

// The command line of `korvelin convert`, its help and its usage checks.
namespace korvelin::app {

struct ConvertOptions {
  std::vector<std::string> tables;
  std::optional<std::string> output;
  bool quiet = false;
  bool help = false;
  bool allTypes = false;
  bool strict = false;
  bool shortNames = false;             // the stored names, not a database container's long ones
  bool bom = false;                    // csv and tsv begin with a UTF-8 byte order mark
  std::optional<char> delimiter;       // csv: between fields, in place of the comma
  bool salvage = false;                // a damaged table keeps the records read before the damage
  std::optional<std::uint32_t> limit;  // the first records chosen only
  bool failFast = false;
  unsigned jobs = exporter::Cores();  // -j: tables converted at once
  bool times = true;
  std::optional<std::string> summary;
  inputs::InputOptions inputs;  // -r, --memo-file
  exporter::FormatOptions format;
  std::optional<codepage::CodePage> encoding;  // --encoding, looked up
  int busyMilliseconds = exporter::DefaultBusyTimeout;
  bool busyGiven = false;
  std::optional<std::string> into;          // --into: one output for every table's records
  std::optional<std::string> sourceColumn;  // --source-column: each record's table, named

  bool Prn() const { return format.format == exporter::Format::Prn; }
  bool Sqlite() const { return format.format == exporter::Format::Sqlite; }
  bool Xlsx() const { return format.format == exporter::Format::Xlsx; }
  bool Pgsql() const { return format.format == exporter::Format::Pgsql; }
  // -o postgresql://...: the server every table is loaded into.
  bool ToServer() const { return output && exporter::IsServerUri(*output); }
};

// The most tables converted at once: each has an output or two in the making, which the
// signal handlers remove.
constexpr unsigned MaxJobs = 64;

// The parsed command line, or the one-line reason it is wrong.
struct ParsedConvert {
  ConvertOptions options;
  std::string error;
};

// The words after "convert", short options bundled or not.
ParsedConvert ParseConvertArguments(std::span<const std::string> args);

// The text of `korvelin convert --help`, which also names every long option.
std::string_view ConvertHelp();

// Writes the one line of a usage error and returns its exit status.
int UsageError(std::ostream& messages, const std::string& reason);

}  // namespace korvelin::app

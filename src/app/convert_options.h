#pragma once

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

// The command line of `korvelin convert` and its help.
namespace korvelin::app {

struct ConvertOptions {
  std::vector<std::string> tables;
  std::optional<std::string> output;
  bool quiet = false;
  bool help = false;
  bool allTypes = false;
  bool strict = false;
  exporter::FormatOptions format;
  std::optional<codepage::CodePage> encoding;  // --encoding, looked up
  int busyMilliseconds = exporter::DefaultBusyTimeout;
  bool busyGiven = false;

  bool Prn() const { return format.format == exporter::Format::Prn; }
  bool Sqlite() const { return format.format == exporter::Format::Sqlite; }
  bool Xlsx() const { return format.format == exporter::Format::Xlsx; }
  bool Pgsql() const { return format.format == exporter::Format::Pgsql; }
  // -o postgresql://...: the server every table is loaded into.
  bool ToServer() const { return output && exporter::IsServerUri(*output); }
};

// The parsed command line, or the one-line reason it is wrong.
struct ParsedConvert {
  ConvertOptions options;
  std::string error;
};

ParsedConvert ParseConvertArguments(std::span<const std::string> args);

// The text of `korvelin convert --help`.
std::string_view ConvertHelp();

// Writes the one line of a usage error and returns its exit status (2).
int UsageError(std::ostream& messages, const std::string& reason);

}  // namespace korvelin::app

#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "errors/error_codes.h"
#include "platform/host/host_io.h"

namespace korvelin::app {

// `korvelin convert TABLE... [-o PATH] [-x] [--strict] [--memo MODE] [--quiet]`: the arguments
// after "convert". Writes each table as text beside it (or into -o DIR, to -o FILE, or to
// standard output with -o -) and returns the exit code: 0, 2 for a usage error, else the first
// failing table's error number (low 8 bits).
int RunConvertCommand(std::span<const std::string> args);

// The same with the message stream and terminal test given, for tests; every call that
// reaches the host's files goes through `io`.
int RunConvertCommand(std::span<const std::string> args, std::ostream& messages,
                      bool messagesOnTerminal);
int RunConvertCommand(std::span<const std::string> args, std::ostream& messages,
                      bool messagesOnTerminal, host::HostIo& io);

// The batch commands' exit statuses: 0 when every table was converted (or shown), FailedExit
// when one or more failed (each failure's error number is in its message and the summary),
// UsageExit for a usage error only. A signal ends them by that signal.
constexpr int FailedExit = 1;
constexpr int UsageExit = 2;
constexpr int WarningsExit = errors::code::StrictWarnings;  // a table converted with warnings

// Whether `word` (as typed: -f, -fcsv, --format=csv) is an option of the convert command, for
// a command line that left out the command's name.
bool IsConvertOption(std::string_view word);

// The output name for a table: its extension after the last point becomes `extension` (prn,
// csv, tsv, jsonl, sqlite) in the same case (sales.2024.dbf: sales.2024.prn, CUSTOMER.DBF:
// CUSTOMER.PRN); no extension: `extension` is added as given.
std::string OutputName(std::string_view tableName, std::string_view extension = "prn");

}  // namespace korvelin::app

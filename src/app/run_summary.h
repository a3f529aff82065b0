#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "export/record_writer.h"

namespace korvelin::app {

// What became of one table of a run: what the summary reports of it.
struct TableResult {
  std::string path;  // as given, or ARCHIVE:MEMBER, or - for standard input
  std::string flavour;
  std::string codePage;  // with where the choice came from and why
  std::string codePageSource;
  std::string codePageReason;
  std::optional<std::uint64_t> recordsInHeader;
  std::uint64_t recordsRead = 0;
  std::uint64_t written = 0;
  std::uint64_t skippedDeleted = 0;
  std::vector<exporter::Warning> warnings;  // in the order they were given
  int errorNumber = 0;                      // 0: converted
  std::string errorText;
  std::string errorContext;
  std::string output;  // empty: none (failed before one was made)
  std::optional<std::uint64_t> outputBytes;
  double seconds = 0;
};

// The run's outcome as one JSON document (the schema is in the manual page): the command,
// every table in the order of the run, and the totals. `times`: false leaves every seconds
// null, so the summaries of two runs compare byte for byte.
void WriteSummary(std::ostream& out, std::string_view format,
                  const std::vector<TableResult>& tables, int exitStatus, bool times);

}  // namespace korvelin::app

/*
 * Writes the outcome of a run as JSON, straight to the stream. WriteSummary puts each table on a
 * line of its own through WriteTable and adds up the totals in the same pass, which is why they
 * follow the table list. Text values go through JsonString, and a value that is absent becomes
 * null.
 */
#include "app/run_summary.h"

#include <cstdio>

#include "export/format_rules.h"

namespace korvelin::app {

namespace {

// Three decimals, so 1.23456 is written as 1.235. The null is a bare JSON value, without quotes.
std::string Seconds(double seconds, bool times) {
  if (!times) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// An empty string counts as no value and gives null, not a pair of quotes.
std::string OrNull(const std::string& text) {
  return text.empty() ? "null" : exporter::JsonString(text);
}

template <typename T>
std::string OrNull(const std::optional<T>& value) {
  // Only an absent value gives null; a count of 0 that is present is written as 0.
  return value ? std::to_string(*value) : "null";
}

void WriteWarning(std::ostream& out, const exporter::Warning& w) {
  // For record and count, 0 stands for no value and is written as null.
  out << "{\"kind\":" << exporter::JsonString(w.kind) << ",\"field\":" << OrNull(w.field)
      << ",\"record\":" << (w.record == 0 ? "null" : std::to_string(w.record))
      << ",\"count\":" << (w.count == 0 ? "null" : std::to_string(w.count))
      << ",\"text\":" << exporter::JsonString(w.text) << "}";
}

void WriteTable(std::ostream& out, const TableResult& t, bool times) {
  out << "{\"path\":" << exporter::JsonString(t.path) << ",\"flavour\":" << OrNull(t.flavour)
      << ",\"code_page\":";
  // The name decides for the whole object: without it, the source and the reason are left out too.
  if (t.codePage.empty()) {
    out << "null";
  } else {
    out << "{\"name\":" << exporter::JsonString(t.codePage)
        << ",\"source\":" << exporter::JsonString(t.codePageSource)
        << ",\"reason\":" << exporter::JsonString(t.codePageReason) << "}";
  }
  out << ",\"records\":{\"in_header\":" << OrNull(t.recordsInHeader)
      << ",\"read\":" << t.recordsRead << ",\"written\":" << t.written
      << ",\"skipped_deleted\":" << t.skippedDeleted << "},\"warnings\":[";
  for (std::size_t i = 0; i < t.warnings.size(); ++i) {
    if (i > 0) out << ",";
    WriteWarning(out, t.warnings[i]);
  }
  out << "],\"error\":";
  // The number alone marks a failure, and WriteSummary counts failed tables by the same test.
  if (t.errorNumber == 0) {
    out << "null";
  } else {
    out << "{\"number\":" << t.errorNumber << ",\"text\":" << exporter::JsonString(t.errorText)
        << ",\"context\":" << OrNull(t.errorContext) << "}";
  }
  out << ",\"output\":" << OrNull(t.output) << ",\"output_bytes\":" << OrNull(t.outputBytes)
      << ",\"seconds\":" << Seconds(t.seconds, times) << "}";
}

}  // namespace

void WriteSummary(std::ostream& out, std::string_view format,
                  const std::vector<TableResult>& tables, int exitStatus, bool times) {
  std::uint64_t failed = 0;
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  std::uint64_t skipped = 0;
  std::uint64_t warnings = 0;
  std::uint64_t bytes = 0;
  double seconds = 0;
  out << "{\"summary_version\":1,\"command\":\"convert\",\"format\":"
      << exporter::JsonString(format) << ",\"tables\":[";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const TableResult& t = tables[i];
    // With no tables the loop writes nothing and the array holds just a line break, which is still
    // valid JSON.
    out << (i == 0 ? "\n" : ",\n");
    WriteTable(out, t, times);
    // Adds at most one for each table, so the subtraction that gives the converted count cannot go
    // below zero.
    failed += t.errorNumber != 0 ? 1 : 0;
    read += t.recordsRead;
    written += t.written;
    skipped += t.skippedDeleted;
    warnings += t.warnings.size();
    bytes += t.outputBytes.value_or(0);
    // Sums the unrounded times, so the total can differ from the printed parts: two tables of
    // 0.0004 each show 0.000, and the total shows 0.001.
    seconds += t.seconds;
  }
  out << "\n],\"totals\":{\"tables\":" << tables.size()
      << ",\"converted\":" << tables.size() - failed << ",\"failed\":" << failed
      << ",\"records_read\":" << read << ",\"written\":" << written
      << ",\"skipped_deleted\":" << skipped << ",\"warnings\":" << warnings
      << ",\"output_bytes\":" << bytes << ",\"seconds\":" << Seconds(seconds, times)
      << "},\"exit_status\":" << exitStatus << "}\n";
}

}  // namespace korvelin::app

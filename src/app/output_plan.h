#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <compare>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/convert_options.h"
#include "export/output_file.h"
#include "inputs/table_inputs.h"
#include "platform/dos/dos_error.h"
#include "platform/host/host_io.h"

// Where the outputs of `korvelin convert` go: their names, the plan of the run's outputs and
// what tells two names of one file apart.
namespace korvelin::app {

// A file as the host knows it, to tell whether two paths name the same one.
struct FileId {
  dev_t device;
  ino_t inode;
  friend auto operator<=>(const FileId&, const FileId&) = default;
};

std::optional<FileId> IdOf(host::HostIo& io, const std::string& path);

// As IdOf, where an answer is needed: false (errno set) when the host cannot say, true and no
// identity when there is no such file.
bool IdOrNone(host::HostIo& io, const std::string& path, std::optional<FileId>& id);

// Where each table's text goes.
struct OutputPlan {
  // A descriptor of this process (standard output for -o -, or one -o names) takes every
  // table's text, under `stream` in messages.
  bool toStandardOutput = false;
  int descriptor = STDOUT_FILENO;
  std::string stream = "standard output";
  std::optional<std::filesystem::path> directory;
  std::optional<std::filesystem::path> file;
  std::string_view extension = "prn";
  std::optional<std::string> server;  // a PostgreSQL connection URI
  // --into: the one file (or database) that takes every table's records; and the SQL table
  // they go into, for sqlite and pgsql.
  std::optional<std::string> into;
  std::optional<std::string> intoTable;

  // A table on standard input goes to standard output unless -o names a place.
  bool ToStandardOutput(const inputs::TableInput& input) const {
    return toStandardOutput ||
           (input.kind == inputs::InputKind::StandardInput && !directory && !file && !into);
  }

  // Under a directory, the table's path below the one given (or inside its archive); else
  // beside the table (or its archive).
  std::string For(const inputs::TableInput& input) const;
};

// The plan of the run's outputs from -o and the format: nothing when it stands, else the exit
// status of the usage error or failure written on `messages`.
std::optional<int> PlanOutputs(const ConvertOptions& options, host::HostIo& io,
                               std::ostream& messages, OutputPlan& plan);

// Where --into NAME puts every table's records: NAME is the file (under -o DIR: in it); for
// sqlite and pgsql the SQL table, in the database or script -o names, or else NAME.sqlite or
// NAME.sql under -o DIR or beside the first table. Nothing when it stands, else the exit
// status of the usage error written on `messages`.
std::optional<int> PlanInto(const ConvertOptions& options,
                            const std::vector<inputs::TableInput>& tables, std::ostream& messages,
                            OutputPlan& plan);

// The checks of the plan against the tables found: nothing when it stands, else the exit
// status of the usage error written on `messages`.
std::optional<int> CheckPlan(const ConvertOptions& options, const OutputPlan& plan,
                             const std::vector<inputs::TableInput>& tables, std::ostream& messages);

// The number the interactive program gives a failed output operation (5 access denied, 101
// disk write error, ...).
int OutputErrorNumber(const exporter::OutputError& failure, platform::IoOperation operation);

}  // namespace korvelin::app

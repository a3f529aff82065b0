#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/convert_options.h"
#include "platform/host/host_io.h"

// The names of `korvelin convert`'s outputs and where each table's goes.
namespace korvelin::app {

// The output name for a table: its extension after the last point becomes `extension` (prn,
// csv, tsv, jsonl, sqlite) in the same case (sales.2024.dbf: sales.2024.prn, CUSTOMER.DBF:
// CUSTOMER.PRN); no extension: `extension` is added as given.
std::string OutputName(std::string_view tableName, std::string_view extension = "prn");

// Where each table's text goes.
struct OutputPlan {
  // A descriptor of this process (standard output for -o -, or one -o names) takes every
  // table's text, under `stream` in messages.
  bool toStandardOutput = false;
  int descriptor = 1;
  std::string stream = "standard output";
  std::optional<std::filesystem::path> directory;
  std::optional<std::filesystem::path> file;
  std::string_view extension = "prn";
  std::optional<std::string> server;  // a PostgreSQL connection URI

  // The output of `table`.
  std::string For(const std::string& table) const;
};

// The plan of the command's outputs from -o and the format: nothing when it stands, else the
// exit status of the usage error or failure reported on `messages`.
std::optional<int> PlanOutputs(const ConvertOptions& options, host::HostIo& io,
                               std::ostream& messages, OutputPlan& plan);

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

}  // namespace korvelin::app

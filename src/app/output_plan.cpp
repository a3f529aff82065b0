#include "app/output_plan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/batch_command.h"
#include "app/format_output.h"
#include "app/table_messages.h"
#include "app/terminal_safe.h"
#include "export/output_path.h"
#include "export/pgsql_connection.h"
#include "export/pgsql_rules.h"

namespace korvelin::app {

namespace fs = std::filesystem;

namespace {

// Whether `path` is a directory; when it is not, errno says why (0 for another kind of file).
bool IsDirectory(host::HostIo& io, const std::string& path) {
  struct stat info {};
  if (host::StatAtRetrying(io, AT_FDCWD, path.c_str(), info, 0) != 0) return false;
  errno = 0;
  return S_ISDIR(info.st_mode);
}

// The descriptor of this process that `path` leads to, or -1 (also when the name cannot be
// followed: the output's own opening reports that).
int DescriptorNamed(host::HostIo& io, const std::string& path) {
  try {
    return exporter::ResolveOutput(io, path).descriptor;
  } catch (const exporter::OutputError&) {
    return -1;
  }
}

// Two tables that would go into one database under the same SQL name (SQLite compares names
// without regard to the case of ASCII letters; `pgsql`: the names PostgreSQL gets): the usage
// error, or empty.
std::string SqlNameClash(const std::vector<std::string>& tables, bool pgsql) {
  std::vector<std::string> names;
  for (const std::string& table : tables) {
    // PostgreSQL's names are the tables' stems, cut to 63 bytes.
    const std::string sqlName =
        pgsql ? exporter::pgsql::CutName(TableStem(table)) : SqlTableName(table);
    std::string name = sqlName;
    for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const auto other = std::ranges::find(names, name);
    if (other != names.end()) {
      return "tables " + TerminalSafe(tables[static_cast<std::size_t>(other - names.begin())]) +
             " and " + TerminalSafe(table) + " would both be the SQL table " +
             TerminalSafe(sqlName) + "; convert one of them with --table NAME";
    }
    names.push_back(std::move(name));
  }
  return {};
}

// An output directory the host could not look at: reported with the cause's number.
int LookFailed(std::ostream& messages, const std::string& path, int error) {
  const int number =
      platform::DosErrorFromHost({error, std::generic_category()}, platform::IoOperation::Read);
  const std::string what = path.ends_with('/') ? "the output directory" : "the output";
  TableMessages(messages, "korvelin convert")
      .Error(path, number, "cannot look at " + what + ": " + std::strerror(error));
  return FailedExit;
}

}  // namespace

std::string OutputName(std::string_view tableName, std::string_view extension) {
  const std::size_t point = tableName.rfind('.');
  if (point == std::string_view::npos) return std::string(tableName) + "." + std::string(extension);
  const std::string_view stored = tableName.substr(point + 1);
  bool lower = false;
  bool upper = false;
  for (char c : stored) {
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  std::string output(extension);
  for (std::size_t i = 0; i < output.size() && upper; ++i) {
    // Mixed case: letter by letter, the last letter's case for the rest.
    const char c = lower ? stored[std::min(i, stored.size() - 1)] : 'A';
    if (c >= 'A' && c <= 'Z') output[i] = static_cast<char>(output[i] - 'a' + 'A');
  }
  return std::string(tableName.substr(0, point + 1)) + output;
}

std::optional<FileId> IdOf(host::HostIo& io, const std::string& path) {
  struct stat info {};
  if (host::StatAtRetrying(io, AT_FDCWD, path.c_str(), info, 0) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

bool IdOrNone(host::HostIo& io, const std::string& path, std::optional<FileId>& id) {
  id = IdOf(io, path);
  return id || errno == ENOENT || errno == ENOTDIR;
}

std::string OutputPlan::For(const inputs::TableInput& input) const {
  if (server) return exporter::RedactedUri(*server);
  if (into) return *into;
  if (file) return file->string();
  const fs::path relative(input.relative);
  const fs::path name =
      relative.parent_path() / OutputName(relative.filename().string(), extension);
  if (directory) return (*directory / name).string();
  if (input.kind == inputs::InputKind::Member) {
    return (fs::path(input.path).parent_path() / name).string();
  }
  return (fs::path(input.path).parent_path() / name.filename()).string();
}

// The number the interactive program gives a failed output operation (5 access denied, 101
// disk write error, ...).
int OutputErrorNumber(const exporter::OutputError& failure, platform::IoOperation operation) {
  if (failure.status != 0) return failure.status;
  if (failure.error == 0) return 101;
  return platform::DosErrorFromHost({failure.error, std::generic_category()}, operation);
}

std::optional<int> PlanOutputs(const ConvertOptions& options, host::HostIo& io,
                               std::ostream& messages, OutputPlan& plan) {
  plan.extension = exporter::Extension(options.format.format);
  if (options.ToServer()) {
    plan.server = *options.output;
  } else if (options.output) {
    const std::string& o = *options.output;
    if (o == "-" && options.Sqlite()) {
      return UsageError(messages, "a database cannot go to standard output; give -o FILE.sqlite");
    } else if (o == "-" && options.Xlsx()) {
      return UsageError(messages, "a workbook cannot go to standard output; give -o FILE.xlsx");
    } else if (o == "-") {
      plan.toStandardOutput = true;
    } else if (IsDirectory(io, o)) {
      plan.directory = fs::path(o);
    } else if (errno != ENOENT && errno != ENOTDIR && errno != 0) {
      // It may be there: why it could not be looked at, not that it is missing.
      return LookFailed(messages, o, errno);
    } else if (o.ends_with('/')) {
      return UsageError(messages, "no directory " + TerminalSafe(o));
    } else if (const int descriptor = DescriptorNamed(io, o); descriptor >= 0) {
      // /dev/stdout, /dev/fd/N, a link to one: the descriptor takes the text as for -o -.
      if (options.Sqlite()) {
        return UsageError(messages, "a database cannot go to " + TerminalSafe(o) +
                                        ", a descriptor of this command; give -o FILE.sqlite");
      }
      if (options.Xlsx()) {
        return UsageError(messages, "a workbook cannot go to " + TerminalSafe(o) +
                                        ", a descriptor of this command; give -o FILE.xlsx");
      }
      plan.toStandardOutput = true;
      plan.descriptor = descriptor;
      plan.stream = o;
    } else {
      plan.file = fs::path(o);
    }
  }
  return std::nullopt;
}

std::optional<int> PlanInto(const ConvertOptions& options,
                            const std::vector<inputs::TableInput>& tables, std::ostream& messages,
                            OutputPlan& plan) {
  if (!options.into) return std::nullopt;
  const std::string& name = *options.into;
  const bool sql = options.Sqlite() || options.Pgsql();
  if (sql) plan.intoTable = name;
  // A server, or a script on a stream, takes each table in a transaction of its own.
  if (plan.server || (options.Pgsql() && plan.toStandardOutput)) return std::nullopt;
  if (plan.toStandardOutput) {
    return UsageError(messages,
                      "option --into writes one file, which standard output cannot take back a "
                      "failed table from; give -o DIR or none");
  }
  if (plan.file) {
    if (!sql) {
      return UsageError(
          messages,
          "option --into names the file; give -o DIR for the directory it goes in, or none");
    }
    plan.into = plan.file->string();
    return std::nullopt;
  }
  const fs::path file = sql ? name + "." + std::string(plan.extension) : name;
  if (plan.directory) {
    plan.into = (*plan.directory / file).string();
    return std::nullopt;
  }
  const auto first = std::ranges::find_if(tables, [](const inputs::TableInput& input) {
    return input.kind != inputs::InputKind::Problem;
  });
  // A database or script is named for its SQL table, beside the first table.
  plan.into = sql && first != tables.end()
                  ? (fs::path(plan.For(*first)).parent_path() / file).string()
                  : file.string();
  return std::nullopt;
}

std::optional<int> CheckPlan(const ConvertOptions& options, const OutputPlan& plan,
                             const std::vector<inputs::TableInput>& tables,
                             std::ostream& messages) {
  std::vector<std::string> names;  // the tables' own names, for the SQL tables
  for (const inputs::TableInput& input : tables) {
    if (input.kind != inputs::InputKind::Problem) names.push_back(input.relative);
  }
  // One output of --into holds every table given, whatever their names.
  if (options.into) return std::nullopt;
  if (plan.file && names.size() > 1 && !options.Sqlite()) {
    return UsageError(messages, "-o " + TerminalSafe(*options.output) +
                                    " is not a directory, and a file takes one table only");
  }
  // One database, server or stream holds every table given.
  if ((plan.file && options.Sqlite()) ||
      (options.Pgsql() && (plan.server || plan.toStandardOutput))) {
    if (std::string clash = SqlNameClash(names, options.Pgsql()); !clash.empty()) {
      return UsageError(messages, clash);
    }
  }
  return std::nullopt;
}

}  // namespace korvelin::app

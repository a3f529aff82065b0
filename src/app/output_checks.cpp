/*
 * Methods of BatchConverter that settle where a table's output goes and refuse one that would
 * overwrite something the run needs. Resolve turns a name into a path or a descriptor, MakeParents
 * creates the directories a path needs, and CheckOutput compares the output with the inputs and
 * the earlier outputs. Existing files are compared by device and inode, so another spelling or a
 * link is recognised. When one of these three returns false, the reason has already been reported.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/table_export.h"
#include "app/terminal_safe.h"
#include "export/output_path.h"
#include "platform/dos/dos_error.h"
#include "platform/runtime/runtime.h"

// The checks of a table's output: that its name can be followed, and that it replaces no file
// the run reads (a table given, the memo or .cpg file of one, an earlier table's output).
namespace korvelin::app {

namespace fs = std::filesystem;

// Goes by directory, stem and extension instead of the file's identity, ignoring ASCII case: with
// customer.dbf given, CUSTOMER.FPT in the same directory is a match.
bool BatchConverter::IsBesideATable(const std::string& path) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
  };
  const fs::path output(path);
  const std::string extension = lower(output.extension().string());
  if (extension != ".dbt" && extension != ".fpt" && extension != ".cpg") return false;
  const auto directoryOf = [this](const fs::path& file) {
    // A bare file name has an empty parent path, which the host could not look up; the dot stands
    // for the current directory.
    return IdOf(io_, file.has_parent_path() ? file.parent_path().string() : ".");
  };
  const std::optional<FileId> directory = directoryOf(output);
  // The directory must have been found: two failed lookups are both empty and would compare as
  // equal. The stems are compared first, so the host is asked only about tables whose stem fits.
  return directory && std::ranges::any_of(options_.tables, [&](const std::string& table) {
           return lower(fs::path(table).stem().string()) == lower(output.stem().string()) &&
                  directoryOf(table) == directory;
         });
}

// A descriptor of 0 or more means the name leads to one this process holds. Both results are
// filled in before the format tests, so they can be set even when false is returned.
bool BatchConverter::Resolve(const std::string& where, int& descriptor, std::string& path) {
  try {
    const exporter::OutputTarget target = exporter::ResolveOutput(io_, where);
    descriptor = target.descriptor;
    path = target.path;
  } catch (const exporter::OutputError& failure) {
    Report(where, OutputErrorNumber(failure, platform::IoOperation::Open), failure.what());
    return false;
  }
  // PlanOutputs makes this test on the -o name; here it covers whatever name is passed, such as a
  // link to a descriptor.
  if (descriptor >= 0 && options_.Sqlite()) {
    Report(where, platform::io::AccessDenied,
           "a database cannot be written to a descriptor of this command; give -o FILE.sqlite");
    return false;
  }
  if (descriptor >= 0 && options_.Xlsx()) {
    Report(where, platform::io::AccessDenied,
           "a workbook cannot be written to a descriptor of this command; give -o FILE.xlsx");
    return false;
  }
  return true;
}

bool BatchConverter::MakeParents(const std::string& tableName, const std::string& outputPath,
                                 const OutputPlan& plan) {
  // Directories are made only when the output keeps the table's own subpath: old/a.dbf under -o
  // out needs out/old. A file named with -o gets none.
  const bool layout = plan.directory || input_->kind == inputs::InputKind::Member;
  if (!layout || plan.file || input_->relative.find('/') == std::string::npos) return true;
  std::error_code error;
  // Directories that already exist are no error, so several tables can share one.
  fs::create_directories(fs::path(outputPath).parent_path(), error);
  if (!error) return true;
  Report(tableName,
         platform::DosErrorFromHost({error.value(), std::generic_category()},
                                    platform::IoOperation::Open),
         "cannot make the directory of " + TerminalSafe(outputPath) + ": " + error.message());
  return false;
}

bool BatchConverter::Unchecked(const std::string& tableName, const std::string& path) {
  // Saved first, because building the message may change errno. For the same reason callers must
  // come here straight after the failed lookup.
  const int error = errno;
  Report(tableName,
         platform::DosErrorFromHost({error, std::generic_category()}, platform::IoOperation::Open),
         "cannot tell whether the output would replace " + TerminalSafe(path) + ": " +
             std::strerror(error));
  return false;
}

// The first entry of sources must be the table itself, as the wording of the message depends on
// it.
bool BatchConverter::CheckOutput(const std::string& tableName, const std::string& outputPath,
                                 bool shared, const std::vector<std::string>& sources) {
  std::optional<FileId> target;
  if (!IdOrNone(io_, outputPath, target)) return Unchecked(tableName, outputPath);
  // No file has this name yet, so nothing can be replaced and the remaining tests are skipped.
  if (!target) return true;
  for (const std::string& source : sources) {
    std::optional<FileId> id;
    if (!IdOrNone(io_, source, id)) return Unchecked(tableName, source);
    // The target has a value here, so a source that does not exist, whose id is empty, cannot
    // match it.
    if (target != id) continue;
    // Compares addresses, not text, to tell the first entry from the others.
    reports_.Line(tableName, &source == &sources.front()
                                 ? "the output would replace the table itself; use -o"
                                 : "the output would replace " + TerminalSafe(source) +
                                       ", which the table is read with; use -o");
    UsageFailure();
    return false;
  }
  // Nor over a table still to be converted (or one done already): a.dbf's text in a.prn
  // would destroy a table called a.prn given beside it.
  for (const std::string& other : options_.tables) {
    std::optional<FileId> id;
    if (!IdOrNone(io_, other, id)) return Unchecked(tableName, other);
    if (target == id) {
      reports_.Line(tableName, TerminalSafe(outputPath) +
                                   " is a table given to this command; use -o DIR or rename");
      UsageFailure();
      return false;
    }
  }
  if (IsBesideATable(outputPath)) {
    reports_.Line(tableName, TerminalSafe(outputPath) +
                                 " is the memo or .cpg file of a table given to this command; "
                                 "use -o DIR or rename");
    UsageFailure();
    return false;
  }
  // An output meant to take several tables would find its own identity in written_, so shared
  // skips this test.
  if (!shared && written_.contains(*target)) {
    reports_.Line(tableName, TerminalSafe(outputPath) +
                                 " is already the output of an earlier table; use -o DIR or "
                                 "rename");
    UsageFailure();
    return false;
  }
  return true;
}

}  // namespace korvelin::app

#include "app/batch_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/table_messages.h"
#include "app/terminal_safe.h"
#include "dbf/field_decode.h"
#include "dbf/table_reader.h"
#include "errors/errors.h"
#include "export/output_file.h"
#include "export/prn_writer.h"
#include "platform/dos/dos_error.h"

namespace korvelin::app {

namespace fs = std::filesystem;

namespace {

// Tables smaller than this convert too quickly for a progress bar to help.
constexpr std::uint64_t ProgressMinBytes = 8u << 20;

constexpr std::string_view HelpText =
    "Usage: korvelin convert TABLE... [-o PATH] [-x] [--strict] [--memo MODE] [--quiet]\n"
    "\n"
    "Writes each dBASE table (*.DBF) as fixed-width text: one line per record in stored\n"
    "order, deleted records included, each line the deletion flag (a blank, or * for a\n"
    "deleted record), then every field followed by blanks, then CR LF. Character, numeric\n"
    "and logical fields are copied as stored, dates become MM/DD/YYYY, memo fields add only\n"
    "their padding. A column is as wide as the larger of the field's width and its name, plus\n"
    "one. The text is the same as the interactive program writes, which reads versions 02h\n"
    "(dBASE II), 03h and 83h (dBASE III) with fields C, D, L, M and N.\n"
    "\n"
    "Tables are opened read-only and never changed.\n"
    "\n"
    "Options:\n"
    "  -o, --output PATH  where the text goes:\n"
    "                       a directory: into it, under each table's output name;\n"
    "                       a file: that file (one table only);\n"
    "                       -: standard output.\n"
    "                     Without -o, the text goes beside each table: the table's\n"
    "                     extension after its last point becomes PRN in the same case\n"
    "                     (sales.2024.dbf -> sales.2024.prn, CUSTOMER.DBF -> CUSTOMER.PRN);\n"
    "                     a name without an extension gets .prn. Existing files are replaced;\n"
    "                     a read-only one is refused.\n"
    "  -x, --all-types    also read every other dBASE and FoxPro flavour: dBASE IV (8Bh),\n"
    "                     dBASE 7 (04h, 8Ch), FoxPro 2 (F5h, FBh), Visual FoxPro (30h-32h),\n"
    "                     with their field types in the same layout: F as N; integers (I, +)\n"
    "                     11 wide, currency (Y) 20, doubles (B, O) 24, right-aligned;\n"
    "                     date-times (T, @) 19 as MM/DD/YYYY HH:MM:SS; varchar (V, Q) as\n"
    "                     its text; memos (M, G, P, W, dBASE B) blank; null values blank.\n"
    "                     The text of a table the interactive program reads does not change.\n"
    "  --memo MODE        where memo text is read (the other formats), a missing or damaged\n"
    "                     memo file or block: text (the table fails with 230, the default)\n"
    "                     or blank (those memos are blank, with a warning)\n"
    "  --strict           warnings make the exit status 232\n"
    "  -q, --quiet        no progress bar (shown on a terminal for large tables)\n"
    "  -h, --help         this text\n"
    "\n"
    "Warnings (on standard error; the table is still converted): the header counts fewer\n"
    "records than the file holds (only the counted ones are converted); character or\n"
    "numeric fields hold CR or LF, which add lines to the text; the table is marked encrypted.\n"
    "\n"
    "A table that cannot be converted is reported on standard error with its error number,\n"
    "the message and what failed, and how many of its records reached the output when it\n"
    "failed part-way; the next table is still converted. Exit status: 0 when every table was\n"
    "converted, 2 for a usage error, else the error number of the first failure (low 8 bits):\n"
    "  2 file not found, 3 path not found, 5 access denied (also a read-only output),\n"
    "  100 disk read error, 101 disk write error,\n"
    "  210 not a dBASE file (or a flavour read only with -x; the message names it),\n"
    "  211 invalid field type, 213 table cut short (fewer records than its header counts),\n"
    "  230 memo file missing or damaged, 231 encrypted table (dBASE IV, read with -x),\n"
    "  232 warnings under --strict.\n";

struct ConvertOptions {
  std::vector<std::string> tables;
  std::optional<std::string> output;
  bool quiet = false;
  bool help = false;
  bool allTypes = false;
  bool strict = false;
  bool memoBlank = false;
};

// The parsed command line, or the one-line reason it is wrong.
struct Parsed {
  ConvertOptions options;
  std::string error;
};

// The value of an option that takes one (-o PATH, --output=PATH); false with error set.
bool TakeValue(std::span<const std::string> args, std::size_t& i, std::string_view longName,
               std::string& value, std::string& error) {
  const std::string& a = args[i];
  const std::string prefix = std::string(longName) + "=";
  if (a.starts_with(prefix)) {
    value = a.substr(prefix.size());
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    error = "option " + TerminalSafe(a) + " needs a value";
    return false;
  }
  return true;
}

Parsed ParseArguments(std::span<const std::string> args) {
  Parsed p;
  ConvertOptions& o = p.options;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size() && p.error.empty(); ++i) {
    const std::string& a = args[i];
    std::string value;
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      o.tables.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "-x" || a == "--all-types") {
      o.allTypes = true;
    } else if (a == "--strict") {
      o.strict = true;
    } else if (a == "--memo" || a.starts_with("--memo=")) {
      if (!TakeValue(args, i, "--memo", value, p.error)) break;
      if (value != "blank" && value != "text") p.error = "--memo takes text or blank";
      o.memoBlank = value == "blank";
    } else if (a == "-o" || a == "--output" || a.starts_with("--output=")) {
      if (!TakeValue(args, i, "--output", value, p.error)) {
        p.error = "option " + a + " needs a path";
      } else if (value.empty()) {
        p.error = "option -o needs a path";
      } else if (o.output) {
        p.error = "option -o given twice";
      }
      o.output = value;
    } else {
      p.error = "unknown option '" + TerminalSafe(a) + "'";
    }
  }
  if (p.error.empty() && !o.help && o.tables.empty()) p.error = "no table given";
  return p;
}

// A file as the host knows it, to tell whether two paths name the same one.
struct FileId {
  dev_t device;
  ino_t inode;
  friend auto operator<=>(const FileId&, const FileId&) = default;
};

std::optional<FileId> IdOf(host::HostIo& io, const std::string& path) {
  struct stat info {};
  if (host::StatAtRetrying(io, AT_FDCWD, path.c_str(), info, 0) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

// As IdOf, where an answer is needed: false (errno set) when the host cannot say, true and no
// identity when there is no such file.
bool IdOrNone(host::HostIo& io, const std::string& path, std::optional<FileId>& id) {
  id = IdOf(io, path);
  return id || errno == ENOENT || errno == ENOTDIR;
}

bool IsDirectory(host::HostIo& io, const std::string& path) {
  struct stat info {};
  return host::StatAtRetrying(io, AT_FDCWD, path.c_str(), info, 0) == 0 && S_ISDIR(info.st_mode);
}

// Where each table's text goes.
struct OutputPlan {
  bool toStandardOutput = false;
  std::optional<fs::path> directory;
  std::optional<fs::path> file;

  std::string For(const std::string& table) const {
    if (file) return file->string();
    const fs::path name = OutputName(fs::path(table).filename().string());
    if (directory) return (*directory / name).string();
    return (fs::path(table).parent_path() / name).string();
  }
};

// The number the interactive program gives a failed output operation (5 access denied, 101
// disk write error, ...).
int OutputErrorNumber(const exporter::OutputError& failure, platform::IoOperation operation) {
  if (failure.error == 0) return 101;
  return platform::DosErrorFromHost({failure.error, std::generic_category()}, operation);
}

// The fields a line shows: all but _NullFlags.
std::vector<std::size_t> ShownFields(const dbf::TableHeader& header) {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    if (!header.fields[i].system) shown.push_back(i);
  }
  return shown;
}

class BatchConverter {
 public:
  BatchConverter(const ConvertOptions& options, std::ostream& messages, bool onTerminal,
                 host::HostIo& io)
      : options_(options),
        messages_(messages),
        progressShown_(onTerminal && !options.quiet),
        io_(io),
        reports_(messages, "korvelin convert") {}

  int Run(const OutputPlan& plan) {
    for (const std::string& table : options_.tables) ConvertOne(table, plan);
    if (exitCode_ == 0 && options_.strict && warned_) exitCode_ = WarningsExit;
    return exitCode_;
  }

 private:
  void Fail(int number) {
    if (exitCode_ == 0) exitCode_ = (number & 0xFF) == 0 ? 1 : number & 0xFF;
  }

  void Report(const std::string& what, int number, std::string_view context,
              std::string_view detail = {}, std::string_view flavour = {}) {
    reports_.Error(what, number, context, detail, flavour);
    Fail(number);
  }

  void Warn(const std::string& table, const std::string& text) {
    reports_.Warning(table, text);
    warned_ = true;
  }

  void ReportTable(const std::string& table, const dbf::TableError& e,
                   std::string_view detail = {}) {
    Report(table, TableErrorNumber(e), e.context, detail, FlavourAdvice(e, options_.allTypes));
  }

  void ConvertOne(const std::string& tableName, const OutputPlan& plan) {
    const std::string outputPath = plan.toStandardOutput ? std::string() : plan.For(tableName);
    if (!plan.toStandardOutput && !CheckOutput(tableName, outputPath)) return;
    dbf::TableReader reader(io_);
    dbf::ReaderOptions readerOptions;
    readerOptions.rules.allTypes = options_.allTypes;
    readerOptions.blankBadMemos = options_.memoBlank;
    if (auto error = reader.Open(tableName, readerOptions)) {
      ReportTable(tableName, *error);
      return;
    }
    if (!CheckHeader(tableName, reader)) return;
    std::optional<exporter::OutputFile> output;
    try {
      if (plan.toStandardOutput) {
        output.emplace(io_, STDOUT_FILENO, "standard output");
      } else {
        output.emplace(io_, outputPath);
        // The text can be made again from the table: the rename alone keeps a failed run from
        // leaving anything under the output's name, and a sync would double the time taken.
        output->SyncOnCommit = false;
      }
    } catch (const exporter::OutputError& failure) {
      Report(outputPath, OutputErrorNumber(failure, platform::IoOperation::Open), failure.what());
      return;
    }
    const std::string where = plan.toStandardOutput ? "standard output" : outputPath;
    if (Export(tableName, reader, *output, where, plan.toStandardOutput) &&
        !plan.toStandardOutput) {
      // Only a file this run wrote is an earlier table's output: a table that could not be
      // opened leaves its name free for the next.
      if (auto id = IdOf(io_, outputPath)) written_.insert(*id);
    }
    // The table was only read: a failed close loses nothing and is not an error.
    reader.Close();
  }

  bool Unchecked(const std::string& tableName, const std::string& path) {
    const int error = errno;
    Report(
        tableName,
        platform::DosErrorFromHost({error, std::generic_category()}, platform::IoOperation::Open),
        "cannot tell whether the output would replace " + TerminalSafe(path) + ": " +
            std::strerror(error));
    return false;
  }

  // Refusals and warnings that need the whole header.
  bool CheckHeader(const std::string& table, const dbf::TableReader& reader) {
    const dbf::TableHeader& h = reader.Header();
    if (h.encrypted) {
      if (!dbf::DialogueReads(h.version)) {
        Report(table, dbf::EncryptedTable, "the header marks " + table + " as encrypted", {},
               "decrypt it with the program that wrote it");
        return false;
      }
      Warn(table, "the header marks the table as encrypted; its text may be unreadable");
    }
    if (reader.RecordsPresent() > h.recordCount) {
      Warn(table, "the header counts " + std::to_string(h.recordCount) +
                      " records, the file holds " + std::to_string(reader.RecordsPresent()) +
                      "; only the counted records are converted");
    }
    return true;
  }

  static std::string Written(const exporter::PrnWriter& prn, const dbf::TableReader& reader,
                             const std::string& where) {
    return std::to_string(prn.RecordsWritten()) + " of " +
           std::to_string(reader.Header().recordCount) + " records written to " + where;
  }

  // Whether the output may take its name. A name the host cannot check is refused: it might be
  // a table.
  bool CheckOutput(const std::string& tableName, const std::string& outputPath) {
    std::optional<FileId> target;
    std::optional<FileId> table;
    if (!IdOrNone(io_, outputPath, target)) return Unchecked(tableName, outputPath);
    if (!target) return true;
    if (!IdOrNone(io_, tableName, table)) return Unchecked(tableName, tableName);
    if (target == table) {
      reports_.Line(tableName, "the output would replace the table itself; use -o");
      Fail(UsageExit);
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
        Fail(UsageExit);
        return false;
      }
    }
    if (written_.contains(*target)) {
      reports_.Line(tableName, TerminalSafe(outputPath) +
                                   " is already the output of an earlier table; use -o DIR or "
                                   "rename");
      Fail(UsageExit);
      return false;
    }
    return true;
  }

  // Writes the table's text and commits the output: true when the output stands complete.
  // A damaged table that fails part-way keeps the text of the records before the failure, as
  // the interactive program does; a failed host call or output discards the output.
  bool Export(const std::string& tableName, dbf::TableReader& reader, exporter::OutputFile& output,
              const std::string& where, bool streamed) {
    const dbf::TableHeader& h = reader.Header();
    const std::vector<std::size_t> shown = ShownFields(h);
    std::vector<dbf::FieldInfo> fields;
    for (std::size_t i : shown) fields.push_back(h.fields[i]);
    exporter::PrnWriter prn(output);
    prn.Begin(fields);
    const bool stored = prn.StoredBytesSuffice();
    LineBreakScan breaks(h);
    std::vector<dbf::FieldValue> values;
    std::vector<dbf::FieldValue> selected(shown.size());
    const std::uint64_t bytes = std::uint64_t{h.recordCount} * h.recordLength;
    const bool bar = progressShown_ && bytes >= ProgressMinBytes;
    try {
      if (stored) {
        for (auto records = reader.NextRecords(); !records.empty();
             records = reader.NextRecords()) {
          const auto count = static_cast<std::uint32_t>(records.size() / h.recordLength);
          breaks.Scan(records, h.recordLength, reader.RecordNumber() - count + 1);
          prn.WriteStored(records, h.recordLength);
          if (bar) DrawProgress(tableName, reader.RecordNumber(), h.recordCount);
        }
      } else if (prn.MixedSuffices()) {
        // Only the fields the stored bytes do not give are decoded.
        std::vector<std::size_t> decoded;
        for (const std::uint32_t column : prn.ValueColumns()) decoded.push_back(shown[column]);
        std::vector<dbf::FieldValue> mixed(decoded.size());
        for (auto records = reader.NextRecords(); !records.empty();
             records = reader.NextRecords()) {
          const std::size_t count = records.size() / h.recordLength;
          const std::uint32_t first = reader.RecordNumber() - static_cast<std::uint32_t>(count) + 1;
          breaks.Scan(records, h.recordLength, first);
          for (std::size_t r = 0; r < count; ++r) {
            const auto record = records.subspan(r * h.recordLength, h.recordLength);
            const auto nullFlags = dbf::NullFlagsOf(h, record);
            for (std::size_t k = 0; k < decoded.size(); ++k) {
              const std::size_t f = decoded[k];
              mixed[k] = dbf::DecodeField(h.fields[f], h.codecs[f], record, nullFlags);
            }
            prn.WriteMixed(record, mixed);
          }
          if (bar) DrawProgress(tableName, reader.RecordNumber(), h.recordCount);
        }
      } else {
        for (auto record = reader.Next(); !record.empty(); record = reader.Next()) {
          breaks.Scan(record, h.recordLength, reader.RecordNumber());
          if (!reader.Decode(values)) break;
          for (std::size_t k = 0; k < shown.size(); ++k) selected[k] = values[shown[k]];
          prn.Write(record[0] == '*', selected);
          if (bar && reader.RecordNumber() % ProgressInterval == 0) {
            DrawProgress(tableName, reader.RecordNumber(), h.recordCount);
          }
        }
      }
      // The records read before a failure are written first, so the count is theirs.
      prn.Flush();
      if (bar) messages_ << "\r\x1b[K" << std::flush;
      if (const auto& error = reader.Error()) {
        // A host call that failed while reading leaves the text short for no fault of the
        // table: a file is discarded (an earlier file of its name stays as it was).
        if (error->number == 0 && !streamed) {
          ReportTable(tableName, *error, "nothing written to " + where);
          output.Discard();
          return false;
        }
        ReportTable(tableName, *error, Written(prn, reader, where));
      }
      prn.Finish();
    } catch (const exporter::OutputError& failure) {
      if (bar) messages_ << "\r\x1b[K" << std::flush;
      Report(tableName, OutputErrorNumber(failure, platform::IoOperation::Write), failure.what(),
             Written(prn, reader, where));
      return false;
    }
    if (!breaks.Summary().empty()) Warn(tableName, breaks.Summary());
    return true;
  }

  void DrawProgress(const std::string& tableName, std::uint32_t done, std::uint32_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;
    constexpr int width = 30;
    const int filled = static_cast<int>(std::uint64_t{done} * width / total);
    const int percent = static_cast<int>(std::uint64_t{done} * 100 / total);
    messages_ << "\r" << TerminalSafe(fs::path(tableName).filename().string()) << " ["
              << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << percent
              << "%" << std::flush;
  }

  static constexpr std::uint32_t ProgressInterval = 1u << 14;

  const ConvertOptions& options_;
  std::ostream& messages_;
  bool progressShown_;
  host::HostIo& io_;
  TableMessages reports_;
  std::set<FileId> written_;
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool warned_ = false;
  int exitCode_ = 0;
};

int UsageError(std::ostream& messages, const std::string& reason) {
  messages << "korvelin convert: " << reason << " (see korvelin convert --help)\n";
  return UsageExit;
}

}  // namespace

std::string OutputName(std::string_view tableName) {
  const std::size_t point = tableName.rfind('.');
  if (point == std::string_view::npos) return std::string(tableName) + ".prn";
  const std::string_view extension = tableName.substr(point + 1);
  bool lower = false;
  bool upper = false;
  for (char c : extension) {
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  std::string prn = "prn";
  if (upper && !lower) {
    prn = "PRN";
  } else if (upper && lower) {
    // Mixed case: letter by letter, the last letter's case for the rest.
    for (std::size_t i = 0; i < prn.size(); ++i) {
      const char c = extension[std::min(i, extension.size() - 1)];
      if (c >= 'A' && c <= 'Z') prn[i] = static_cast<char>(prn[i] - 'a' + 'A');
    }
  }
  return std::string(tableName.substr(0, point + 1)) + prn;
}

int RunConvertCommand(std::span<const std::string> args, std::ostream& messages,
                      bool messagesOnTerminal, host::HostIo& io) {
  const Parsed parsed = ParseArguments(args);
  if (parsed.options.help) {
    std::cout << HelpText;
    return 0;
  }
  if (!parsed.error.empty()) return UsageError(messages, parsed.error);
  const ConvertOptions& options = parsed.options;

  OutputPlan plan;
  if (options.output) {
    const std::string& o = *options.output;
    if (o == "-") {
      plan.toStandardOutput = true;
    } else if (IsDirectory(io, o)) {
      plan.directory = fs::path(o);
    } else if (o.ends_with('/')) {
      return UsageError(messages, "no directory " + TerminalSafe(o));
    } else {
      if (options.tables.size() > 1) {
        return UsageError(messages, "-o " + TerminalSafe(o) +
                                        " is not a directory, and a file takes one table only");
      }
      plan.file = fs::path(o);
    }
  }
  BatchConverter converter(options, messages, messagesOnTerminal, io);
  return converter.Run(plan);
}

int RunConvertCommand(std::span<const std::string> args, std::ostream& messages,
                      bool messagesOnTerminal) {
  return RunConvertCommand(args, messages, messagesOnTerminal, host::SystemHostIo());
}

int RunConvertCommand(std::span<const std::string> args) {
  return RunConvertCommand(args, std::cerr, isatty(STDERR_FILENO) == 1);
}

}  // namespace korvelin::app

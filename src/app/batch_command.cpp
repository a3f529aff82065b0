#include "app/batch_command.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <vector>

#include "app/terminal_safe.h"
#include "converter/record_export.h"
#include "errors/errors.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/frontend/clocks.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"
#include "table/table_engine.h"

namespace korvelin::app {

namespace fs = std::filesystem;

namespace {

constexpr int UsageExit = 2;
// Tables smaller than this convert too quickly for a progress bar to help.
constexpr std::uint64_t ProgressMinBytes = 8u << 20;

constexpr std::string_view HelpText =
    "Usage: korvelin convert TABLE... [-o PATH] [--quiet]\n"
    "\n"
    "Writes each dBASE table (*.DBF, versions 02h, 03h and 83h) as fixed-width text: one line\n"
    "per record in stored order, deleted records included, each line the deletion flag (a\n"
    "blank, or * for a deleted record), then every field followed by blanks, then CR LF.\n"
    "Character, numeric and logical fields are copied as stored, dates become MM/DD/YYYY,\n"
    "memo fields add only their padding. A column is as wide as the larger of the field's\n"
    "width and its name, plus one. The text is the same as the interactive program writes.\n"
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
    "                     a name without an extension gets .prn. Existing files are replaced.\n"
    "  -q, --quiet        no progress bar (shown on a terminal for large tables)\n"
    "  -h, --help         this text\n"
    "\n"
    "A table that cannot be converted is reported on standard error with its error number,\n"
    "the message and what failed, and how many of its records were written when it failed\n"
    "part-way; the next table is still converted. Exit status: 0 when every table was\n"
    "converted, 2 for a usage error, else the error number of the first failure (low 8 bits),\n"
    "for example 2 file not found, 5 access denied, 210 not a dBASE file, 211 invalid field\n"
    "type, 213 table cut short, 101 disk write error.\n";

// The batch command shows nothing: the emulated screen is never presented.
class NullFrontend final : public platform::Frontend {
 public:
  void Present(const platform::TextScreen&, const platform::CursorState&) override {}
  std::optional<platform::KeyCode> ReadKey(std::optional<std::uint32_t>) override {
    return std::nullopt;
  }
  void Tone(std::optional<std::uint16_t>) override {}
};

struct ConvertOptions {
  std::vector<std::string> tables;
  std::optional<std::string> output;
  bool quiet = false;
  bool help = false;
};

// The parsed command line, or the one-line reason it is wrong.
struct Parsed {
  ConvertOptions options;
  std::string error;
};

Parsed ParseArguments(std::span<const std::string> args) {
  Parsed p;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      p.options.tables.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "-h" || a == "--help") {
      p.options.help = true;
    } else if (a == "-q" || a == "--quiet") {
      p.options.quiet = true;
    } else if (a == "-o" || a == "--output" || a.starts_with("--output=")) {
      std::string value;
      if (a.starts_with("--output=")) {
        value = a.substr(9);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        p.error = "option " + a + " needs a path";
        return p;
      }
      if (value.empty()) {
        p.error = "option -o needs a path";
        return p;
      }
      if (p.options.output) {
        p.error = "option -o given twice";
        return p;
      }
      p.options.output = value;
    } else {
      p.error = "unknown option '" + TerminalSafe(a) + "'";
      return p;
    }
  }
  if (!p.options.help && p.options.tables.empty()) p.error = "no table given";
  return p;
}

// Where each table's text goes.
struct OutputPlan {
  bool toStandardOutput = false;
  std::optional<fs::path> directory;
  std::optional<fs::path> file;

  fs::path For(const std::string& table) const {
    if (file) return *file;
    const fs::path name = OutputName(fs::path(table).filename().string());
    if (directory) return *directory / name;
    return fs::path(table).parent_path() / name;
  }
};

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p : c;
}

// The emulated machine the batch command runs the table engine and the export on.
struct Machine {
  NullFrontend frontend;
  platform::SystemClock clock;
  platform::Pc pc{platform::PcConfig{}, frontend, clock};
  platform::Runtime runtime{pc};
  platform::Dos dos{runtime, platform::DriveTable{}};
  platform::Console console{pc, runtime};
  errors::Errors errors{runtime, console};
  table::TableEngine tables{dos, runtime, errors};
  converter::RecordExport exporter{dos, runtime, errors, tables, nullptr};
};

class BatchConverter {
 public:
  BatchConverter(const ConvertOptions& options, std::ostream& messages, bool onTerminal)
      : options_(options), messages_(messages), progressShown_(onTerminal && !options.quiet) {
    Machine& m = machine_;
    // Runtime messages go to standard error, not to a screen nobody sees.
    m.runtime.StandardOutput = [this](std::string_view text) { messages_ << text; };
    m.errors.HaltOnError = false;
    m.dos.Paths = platform::PathMode::Host;
    m.dos.FileMode = 0;  // read only: the table is never opened for writing
  }

  int Run(const OutputPlan& plan) {
    if (plan.toStandardOutput) {
      machine_.dos.Assign(standardOutput_, "");
      machine_.dos.Rewrite(standardOutput_);
      if (TakeFailure("standard output", "cannot write to")) return exitCode_;
    }
    for (const std::string& table : options_.tables) ConvertOne(table, plan);
    if (plan.toStandardOutput) {
      machine_.dos.Close(standardOutput_);
      TakeFailure("standard output", "cannot write to");
    }
    return exitCode_;
  }

 private:
  void Fail(int number) {
    if (exitCode_ == 0) exitCode_ = (number & 0xFF) == 0 ? 1 : number & 0xFF;
  }

  void Report(const std::string& table, int number, std::string_view context,
              std::string_view detail = {}) {
    messages_ << "korvelin convert: " << TerminalSafe(table) << ": error " << number << " ("
              << errors::Errors::MessageText(number) << ")\n";
    if (!context.empty()) messages_ << "  " << TerminalSafe(context) << "\n";
    if (!detail.empty()) messages_ << "  " << TerminalSafe(detail) << "\n";
    Fail(number);
  }

  // Reports a pending I/O result of an output operation; true when there was one.
  bool TakeFailure(const std::string& what, std::string_view doing) {
    const std::uint16_t result = machine_.runtime.TakeIoResult();
    if (result == 0) return false;
    Report(what, result, std::string(doing) + " " + what);
    return true;
  }

  void ConvertOne(const std::string& tableName, const OutputPlan& plan) {
    Machine& m = machine_;
    m.errors.ErrorNumber = 0;
    m.errors.ErrorContext.clear();
    const fs::path outputPath = plan.toStandardOutput ? fs::path() : plan.For(tableName);
    if (!plan.toStandardOutput && !CheckOutput(tableName, outputPath)) return;
    table::DbfTable table;
    table.fileName = tableName;
    m.tables.OpenDbf(table);
    if (m.errors.ErrorNumber != 0) {
      Report(tableName, m.errors.ErrorNumber, m.errors.TakeErrorContext());
      return;
    }
    platform::TextFile file;
    platform::TextFile& output = plan.toStandardOutput ? standardOutput_ : file;
    if (!plan.toStandardOutput) {
      m.dos.Assign(file, outputPath.string());
      m.dos.Rewrite(file);
      if (TakeFailure(outputPath.string(), "cannot create")) {
        CloseTable(table);
        return;
      }
      // Only a file this run created is an earlier table's output: a table that could not
      // be opened leaves its name free for the next.
      written_.insert(Canonical(outputPath));
    }
    // A table with no records gives an empty text, as in the interactive program.
    if (table.recordCount > 0) Export(tableName, table, output, outputPath);
    if (!plan.toStandardOutput) {
      m.dos.Close(file);
      TakeFailure(outputPath.string(), "cannot write");
    }
    CloseTable(table);
  }

  bool CheckOutput(const std::string& tableName, const fs::path& outputPath) {
    if (SameFile(outputPath, tableName)) {
      messages_ << "korvelin convert: " << TerminalSafe(tableName)
                << ": the output would replace the table itself; use -o\n";
      Fail(UsageExit);
      return false;
    }
    // Nor over a table still to be converted (or one done already): a.dbf's text in a.prn
    // would destroy a table called a.prn given beside it.
    for (const std::string& other : options_.tables) {
      if (SameFile(outputPath, other)) {
        messages_ << "korvelin convert: " << TerminalSafe(tableName) << ": "
                  << TerminalSafe(outputPath.string())
                  << " is a table given to this command; use -o DIR or rename\n";
        Fail(UsageExit);
        return false;
      }
    }
    if (written_.contains(Canonical(outputPath))) {
      messages_ << "korvelin convert: " << TerminalSafe(tableName) << ": "
                << TerminalSafe(outputPath.string())
                << " is already the output of an earlier table; use -o DIR or rename\n";
      Fail(UsageExit);
      return false;
    }
    return true;
  }

  void Export(const std::string& tableName, table::DbfTable& table, platform::TextFile& output,
              const fs::path& outputPath) {
    Machine& m = machine_;
    const std::uint64_t bytes = std::uint64_t{table.recordCount} * table.recordLength;
    const bool bar = progressShown_ && bytes >= ProgressMinBytes;
    m.exporter.Progress = nullptr;
    if (bar) {
      m.exporter.Progress = [this, &table, &tableName](std::uint32_t done) {
        DrawProgress(tableName, done, table.recordCount);
      };
    }
    m.exporter.ExportRecords(table, output);
    if (bar) messages_ << "\r\x1b[K" << std::flush;
    const std::string where = outputPath.empty() ? "standard output" : outputPath.string();
    const std::string written = std::to_string(m.exporter.RecordsWritten) + " of " +
                                std::to_string(table.recordCount) + " records written to " + where;
    if (m.errors.ErrorNumber != 0) {
      Report(tableName, m.errors.ErrorNumber, m.errors.TakeErrorContext(), written);
    } else if (m.exporter.StatusCode != 0) {
      Report(tableName, m.exporter.StatusCode, "writing " + where, written);
    }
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

  void CloseTable(table::DbfTable& table) {
    Machine& m = machine_;
    m.tables.CloseDbf(table);
    if (m.errors.ErrorNumber != 0) {
      Report(table.fileName, m.errors.ErrorNumber, m.errors.TakeErrorContext());
    }
  }

  const ConvertOptions& options_;
  std::ostream& messages_;
  bool progressShown_;
  Machine machine_;
  platform::TextFile standardOutput_;
  std::set<fs::path> written_;
  std::chrono::steady_clock::time_point lastDrawn_{};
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
                      bool messagesOnTerminal) {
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
    std::error_code ec;
    if (o == "-") {
      plan.toStandardOutput = true;
    } else if (fs::is_directory(o, ec) || o.ends_with('/')) {
      if (!fs::is_directory(o, ec)) return UsageError(messages, "no directory " + TerminalSafe(o));
      plan.directory = fs::path(o);
    } else {
      if (options.tables.size() > 1) {
        return UsageError(messages, "-o " + TerminalSafe(o) +
                                        " is not a directory, and a file takes one table only");
      }
      plan.file = fs::path(o);
    }
  }
  try {
    BatchConverter converter(options, messages, messagesOnTerminal);
    return converter.Run(plan);
  } catch (const platform::ProgramEnd& end) {
    // A runtime error (the I/O check) ended the run; its message is already out.
    return (end.exitCode & 0xFF) == 0 && end.exitCode != 0 ? 1 : end.exitCode & 0xFF;
  }
}

int RunConvertCommand(std::span<const std::string> args) {
  return RunConvertCommand(args, std::cerr, isatty(STDERR_FILENO) == 1);
}

}  // namespace korvelin::app

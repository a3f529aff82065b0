#include "app/batch_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <vector>

#include "app/convert_options.h"
#include "app/format_output.h"
#include "app/output_plan.h"
#include "app/table_export.h"
#include "app/table_messages.h"
#include "app/terminal_safe.h"
#include "codepage/code_page.h"
#include "dbf/table_encoding.h"
#include "dbf/table_reader.h"
#include "export/format_options.h"
#include "export/output_file.h"
#include "export/sqlite_writer.h"
#include "export/temporary_files.h"
#include "export/workers.h"
#include "platform/dos/dos_error.h"

namespace korvelin::app {

namespace {

// The run of the command over its tables: each opened, checked and exported in turn.
class BatchConverter {
 public:
  BatchConverter(const ConvertOptions& options, std::ostream& messages, bool onTerminal,
                 host::HostIo& io)
      : options_(options),
        io_(io),
        reports_(messages, options.allTypes || !options.Prn()),
        export_(options, reports_, messages, onTerminal && !options.quiet),
        workers_(options.format.Workers()) {}

  int Run(const OutputPlan& plan) {
    for (const std::string& table : options_.tables) ConvertReporting(table, plan);
    if (database_) CloseDatabase(*database_, database_->Name());
    return reports_.ExitCode(options_.strict);
  }

 private:
  void Fail(int number) { reports_.Fail(number); }
  void Report(const std::string& what, int number, std::string_view context,
              std::string_view detail = {}, std::string_view flavour = {}) {
    reports_.Report(what, number, context, detail, flavour);
  }
  void Warn(const std::string& table, const std::string& text) { reports_.Warn(table, text); }
  void ReportTable(const std::string& table, const dbf::TableError& e) {
    reports_.ReportTable(table, e);
  }

  // ConvertOne, with any failure it did not foresee (memory or threads exhausted) reported as
  // every failure is: its output, unwound, is discarded before the report.
  void ConvertReporting(const std::string& tableName, const OutputPlan& plan) {
    try {
      ConvertOne(tableName, plan);
    } catch (const std::exception& failure) {
      constexpr int NotEnoughMemory = 8;  // the number the host's layer gives it
      Report(tableName, NotEnoughMemory,
             std::string("the conversion could not go on: ") + failure.what());
    }
  }

  // The new formats read every flavour; prn only with -x.
  bool AllTypes() const { return options_.allTypes || !options_.Prn(); }

  void ConvertOne(const std::string& tableName, const OutputPlan& plan) {
    // -o FILE.sqlite: one database for every table given.
    const bool shared = options_.Sqlite() && plan.file.has_value();
    const std::string outputPath = plan.toStandardOutput ? std::string() : plan.For(tableName);
    dbf::TableReader reader(io_);
    Selection selection;
    if (!OpenTable(tableName, reader, selection)) return;
    if (!plan.toStandardOutput && !CheckOutput(tableName, outputPath, shared, selection.sources)) {
      return;
    }
    std::optional<exporter::OutputFile> file;
    std::optional<exporter::SqliteDatabase> own;
    exporter::SqliteDatabase* database = nullptr;
    try {
      if (shared) {
        if (!database_) database_.emplace(io_, outputPath);
        database = &*database_;
      } else if (options_.Sqlite()) {
        database = &own.emplace(io_, outputPath);
      } else if (plan.toStandardOutput) {
        file.emplace(io_, STDOUT_FILENO, "standard output");
      } else {
        file.emplace(io_, outputPath);
        // The text can be made again from the table: the rename alone keeps a failed run from
        // leaving anything under the output's name, and a sync would double the time taken.
        file->SyncOnCommit = false;
      }
    } catch (const exporter::OutputError& failure) {
      Report(outputPath, OutputErrorNumber(failure.error, platform::IoOperation::Open),
             failure.what());
      return;
    }
    // The writing would bound the time on this thread, beside the laying of the text.
    if (file && exporter::HelperThread::WritingBehindWorthwhile(workers_)) file->WriteBehind();
    const std::string where = plan.toStandardOutput ? "standard output" : outputPath;
    const std::unique_ptr<exporter::RecordWriter> writer =
        export_.MakeWriter(tableName, reader, selection, database, file ? &*file : nullptr);
    bool complete = writer != nullptr && export_.Export(tableName, reader, selection, *writer,
                                                        where, file ? &*file : nullptr);
    if (complete && own) complete = CloseDatabase(*own, tableName);
    if (complete && !plan.toStandardOutput && !shared) {
      // Only a file this run wrote is an earlier table's output: a table that could not be
      // opened leaves its name free for the next.
      if (auto id = IdOf(io_, outputPath)) written_.insert(*id);
    }
    // The table was only read: a failed close loses nothing and is not an error.
    reader.Close();
  }

  bool CloseDatabase(exporter::SqliteDatabase& database, const std::string& what) {
    try {
      database.Close();
      return true;
    } catch (const exporter::OutputError& failure) {
      Report(what, OutputErrorNumber(failure.error, platform::IoOperation::Write), failure.what());
      return false;
    }
  }

  // Opens the table, checks its header and chooses what of it is written: false when the table
  // is not converted (and reported).
  bool OpenTable(const std::string& tableName, dbf::TableReader& reader, Selection& selection) {
    dbf::ReaderOptions readerOptions;
    readerOptions.rules.allTypes = AllTypes();
    readerOptions.blankBadMemos = options_.format.memoBlank;
    if (auto error = reader.Open(tableName, readerOptions)) {
      ReportTable(tableName, *error);
      return false;
    }
    selection.sources.push_back(tableName);
    if (!CheckHeader(tableName, reader)) return false;
    const dbf::TableHeader& h = reader.Header();
    const std::string unknown = exporter::SelectFields(h.fields, options_.format, selection.shown);
    if (!unknown.empty()) {
      reports_.Line(tableName, TerminalSafe(unknown));
      Fail(UsageExit);
      return false;
    }
    for (std::size_t i : selection.shown) selection.fields.push_back(h.fields[i]);
    // Memo text is read for the new formats only, and only when a memo field is written: a
    // missing memo file does not stand in the way of the other fields.
    const bool memos = !options_.Prn() && std::ranges::any_of(selection.shown, [&h](std::size_t i) {
      return h.codecs[i] == dbf::Codec::MemoDigits || h.codecs[i] == dbf::Codec::MemoLe32;
    });
    if (memos) {
      reader.Close();
      readerOptions.memos = true;
      if (auto error = reader.Open(tableName, readerOptions)) {
        ReportTable(tableName, *error);
        return false;
      }
    }
    // The memo file, read or not, holds what the table's memo fields point to.
    if (const dbf::MemoFile* memo = reader.Memo()) {
      selection.sources.push_back(memo->Path());
    } else if (h.HasMemoFields()) {
      const dbf::BesideFile beside =
          dbf::FindBeside(io_, tableName, h.flavour.memo == dbf::MemoKind::Fpt ? ".fpt" : ".dbt");
      if (!beside.path.empty()) selection.sources.push_back(beside.path);
    }
    selection.writer = options_.format.Writer();
    selection.writer.workers = workers_;
    if (!options_.Prn()) {
      const dbf::TableEncoding encoding =
          dbf::ChooseTableEncoding(io_, tableName, reader, options_.encoding);
      if (encoding.error != 0) {
        Report(tableName,
               platform::DosErrorFromHost({encoding.error, std::generic_category()},
                                          platform::IoOperation::Read),
               std::string("failed ") + encoding.failed + ": " + std::strerror(encoding.error));
        return false;
      }
      if (!encoding.cpgPath.empty()) selection.sources.push_back(encoding.cpgPath);
      if (const std::string notice = GuessNotice(encoding.choice); !notice.empty()) {
        if (options_.strict) {
          Report(tableName, WarningsExit, notice,
                 "not converted: under --strict the page must be known");
          return false;
        }
        Warn(tableName, notice);
      }
      selection.page = encoding.choice.page;
      selection.writer.decode = DecoderFor(selection.page, selection.undefined);
      if (selection.writer.decode) selection.writer.page = selection.page;
      // Names are compared as they are written: two that differ only in bytes the page leaves
      // undefined are one name. Their bytes are not counted with the text's.
      std::uint64_t inNames = 0;
      const std::string renamed =
          MakeNamesUnique(selection.fields, DecoderFor(selection.page, inNames));
      if (!renamed.empty()) Warn(tableName, renamed);
    }
    // An SQL table needs a column: a table without fields still gives its records' flags.
    if (options_.Sqlite() && selection.fields.empty()) selection.writer.deletedColumn = true;
    if (selection.writer.deletedColumn) {
      selection.writer.deletedName = DeletedColumnName(selection.fields);
      if (selection.writer.deletedName != "_deleted") {
        Warn(tableName, "a field is named _deleted; the deletion flag's column is " +
                            selection.writer.deletedName);
      }
    }
    return true;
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

  // Whether the output may take its name. A name the host cannot check is refused: it might be
  // a table. `shared`: the output is the database of every table given, written by each in turn.
  // `sources`: the files the table is read from, the table first.
  bool CheckOutput(const std::string& tableName, const std::string& outputPath, bool shared,
                   const std::vector<std::string>& sources) {
    std::optional<FileId> target;
    if (!IdOrNone(io_, outputPath, target)) return Unchecked(tableName, outputPath);
    if (!target) return true;
    for (const std::string& source : sources) {
      std::optional<FileId> id;
      if (!IdOrNone(io_, source, id)) return Unchecked(tableName, source);
      if (target != id) continue;
      reports_.Line(tableName, source == tableName
                                   ? "the output would replace the table itself; use -o"
                                   : "the output would replace " + TerminalSafe(source) +
                                         ", which the table is read with; use -o");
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
    if (!shared && written_.contains(*target)) {
      reports_.Line(tableName, TerminalSafe(outputPath) +
                                   " is already the output of an earlier table; use -o DIR or "
                                   "rename");
      Fail(UsageExit);
      return false;
    }
    return true;
  }

  const ConvertOptions& options_;
  host::HostIo& io_;
  ConvertReports reports_;
  TableExport export_;
  const unsigned workers_;  // the same for every table of the run
  std::set<FileId> written_;
  std::optional<exporter::SqliteDatabase> database_;  // -o FILE.sqlite
};

}  // namespace

int RunConvertCommand(std::span<const std::string> args, std::ostream& messages,
                      bool messagesOnTerminal, host::HostIo& io) {
  const ParsedConvert parsed = ParseConvertArguments(args);
  if (parsed.options.help) {
    std::cout << ConvertHelp();
    return 0;
  }
  if (!parsed.error.empty()) return UsageError(messages, parsed.error);
  const ConvertOptions& options = parsed.options;
  OutputPlan plan;
  if (const std::optional<int> refused = PlanOutputs(options, io, messages, plan)) return *refused;
  BatchConverter converter(options, messages, messagesOnTerminal, io);
  return converter.Run(plan);
}

int RunConvertCommand(std::span<const std::string> args, std::ostream& messages,
                      bool messagesOnTerminal) {
  return RunConvertCommand(args, messages, messagesOnTerminal, host::SystemHostIo());
}

int RunConvertCommand(std::span<const std::string> args) {
  // Ended by a signal, the command leaves no temporary output behind.
  exporter::RemoveTemporariesOnSignal();
  return RunConvertCommand(args, std::cerr, isatty(STDERR_FILENO) == 1);
}

}  // namespace korvelin::app

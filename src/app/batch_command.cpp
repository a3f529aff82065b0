#include "app/batch_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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
#include "export/output_path.h"
#include "export/pgsql_connection.h"
#include "export/pgsql_writer.h"
#include "export/sqlite_writer.h"
#include "export/temporary_files.h"
#include "export/workers.h"
#include "export/xlsx_writer.h"
#include "platform/dos/dos_error.h"
#include "platform/runtime/runtime.h"

namespace korvelin::app {

namespace fs = std::filesystem;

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

  // Where one table's output goes, as it is opened.
  struct Output {
    std::string where;    // as named, for messages
    int descriptor = -1;  // a descriptor of this process the name leads to
    std::string path;     // else the file it leads to
    std::optional<exporter::OutputFile> file;
    std::optional<exporter::SqliteDatabase> own;
    exporter::SqliteDatabase* database = nullptr;
    std::unique_ptr<exporter::RecordWriter> workbook;
  };

  void ConvertOne(const std::string& tableName, const OutputPlan& plan) {
    // -o FILE.sqlite: one database for every table given.
    const bool shared = options_.Sqlite() && plan.file.has_value();
    Output out;
    out.where = plan.toStandardOutput ? plan.stream : plan.For(tableName);
    out.descriptor = plan.toStandardOutput ? plan.descriptor : -1;
    dbf::TableReader reader(io_);
    Selection selection;
    if (!OpenTable(tableName, reader, selection)) return;
    if (!plan.toStandardOutput && !plan.server) {
      if (!Resolve(out.where, out.descriptor, out.path)) return;
      if (out.descriptor < 0 && !CheckOutput(tableName, out.path, shared, selection.sources)) {
        return;
      }
    }
    if (!OpenOutput(tableName, plan, shared, selection, out)) return;
    exporter::OutputFile* const file = out.file ? &*out.file : nullptr;
    // The writing would bound the time on this thread, beside the laying of the text.
    if (file && exporter::HelperThread::WritingBehindWorthwhile(workers_)) file->WriteBehind();
    const std::unique_ptr<exporter::RecordWriter> writer =
        out.workbook       ? std::move(out.workbook)
        : options_.Pgsql() ? PgsqlWriterFor(tableName, selection, file)
                           : export_.MakeWriter(tableName, reader, selection, out.database, file);
    bool complete =
        writer != nullptr && export_.Export(tableName, reader, selection, *writer, out.where, file);
    if (complete && out.own) complete = CloseDatabase(*out.own, tableName);
    if (complete && out.descriptor < 0 && !shared && !plan.server) {
      // Only a file this run wrote is an earlier table's output: a table that could not be
      // opened leaves its name free for the next.
      if (auto id = IdOf(io_, out.path)) written_.insert(*id);
    }
    // The table was only read: a failed close loses nothing and is not an error.
    reader.Close();
  }

  // Opens the output `out` names for the table: false (reported) when it cannot be.
  bool OpenOutput(const std::string& tableName, const OutputPlan& plan, bool shared,
                  const Selection& selection, Output& out) {
    try {
      if (plan.server) return Connected(tableName, *plan.server);
      if (shared) {
        if (!database_) database_.emplace(io_, out.path, options_.busyMilliseconds);
        out.database = &*database_;
      } else if (options_.Sqlite()) {
        out.database = &out.own.emplace(io_, out.path, options_.busyMilliseconds);
      } else if (options_.Xlsx()) {
        out.workbook = std::make_unique<exporter::XlsxWriter>(
            io_, out.path, fs::path(tableName).stem().string(), selection.writer);
      } else if (out.descriptor >= 0) {
        out.file.emplace(io_, out.descriptor, out.where);
      } else {
        out.file.emplace(io_, out.path);
        // The text can be made again from the table: the rename alone keeps a failed run from
        // leaving anything under the output's name, and a sync would double the time taken.
        out.file->SyncOnCommit = false;
      }
    } catch (const exporter::OutputError& failure) {
      Report(out.where, OutputErrorNumber(failure, platform::IoOperation::Open), failure.what());
      return false;
    }
    return true;
  }

  // The connection for -o postgresql://..., made for the first table: false (reported) when
  // there is none. A server that cannot be reached is tried once; the tables after it name
  // the first one's failure.
  bool Connected(const std::string& tableName, const std::string& uri) {
    if (connection_ && connection_->Usable()) return true;
    if (connectionFailed_ != 0) {
      Report(tableName, connectionFailed_, "not loaded: the server could not be reached");
      return false;
    }
    try {
      connection_.reset();
      connection_.emplace(uri);
      return true;
    } catch (const exporter::OutputError& failure) {
      connection_.reset();
      connectionFailed_ = OutputErrorNumber(failure, platform::IoOperation::Open);
      Report(tableName, connectionFailed_, failure.what());
      return false;
    }
  }

  std::unique_ptr<exporter::RecordWriter> PgsqlWriterFor(const std::string& tableName,
                                                         const Selection& selection,
                                                         exporter::OutputFile* file) {
    exporter::PgsqlTable table;
    table.name = options_.format.table.value_or(TableStem(tableName));
    table.schema = options_.format.schema;
    table.existing = options_.format.existing.value_or(exporter::Existing::Fail);
    table.createOnly = options_.format.createOnly;
    table.dataOnly = options_.format.dataOnly;
    table.strict = options_.strict;
    auto warn = [this, tableName](const std::string& text) { Warn(tableName, text); };
    if (file != nullptr) {
      return std::make_unique<exporter::PgsqlScriptWriter>(*file, std::move(table),
                                                           selection.writer, warn);
    }
    return std::make_unique<exporter::PgsqlLoadWriter>(*connection_, std::move(table),
                                                       selection.writer, warn);
  }

  // Whether `path` is named as the memo or .cpg file of a table given is (the table's name with
  // .dbt, .fpt or .cpg, in any case, in the table's directory): a file the run reads.
  bool IsBesideATable(const std::string& path) {
    const auto lower = [](std::string text) {
      for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      return text;
    };
    const fs::path output(path);
    const std::string extension = lower(output.extension().string());
    if (extension != ".dbt" && extension != ".fpt" && extension != ".cpg") return false;
    const auto directoryOf = [this](const fs::path& file) {
      return IdOf(io_, file.has_parent_path() ? file.parent_path().string() : ".");
    };
    const std::optional<FileId> directory = directoryOf(output);
    return directory && std::ranges::any_of(options_.tables, [&](const std::string& table) {
             return lower(fs::path(table).stem().string()) == lower(output.stem().string()) &&
                    directoryOf(table) == directory;
           });
  }

  // Follows the output's name `where` to a descriptor of this process or a file: false when
  // it cannot be written there (reported).
  bool Resolve(const std::string& where, int& descriptor, std::string& path) {
    try {
      const exporter::OutputTarget target = exporter::ResolveOutput(io_, where);
      descriptor = target.descriptor;
      path = target.path;
    } catch (const exporter::OutputError& failure) {
      Report(where, OutputErrorNumber(failure, platform::IoOperation::Open), failure.what());
      return false;
    }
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

  // The memo file that holds what the table's memo fields point to, whether it is read or
  // not; empty when there is none.
  std::string MemoFileOf(const std::string& tableName, const dbf::TableReader& reader) {
    if (const dbf::MemoFile* memo = reader.Memo()) return memo->Path();
    const dbf::TableHeader& h = reader.Header();
    if (!h.HasMemoFields()) return {};
    return dbf::FindBeside(io_, tableName, h.flavour.memo == dbf::MemoKind::Fpt ? ".fpt" : ".dbt")
        .path;
  }

  bool CloseDatabase(exporter::SqliteDatabase& database, const std::string& what) {
    try {
      database.Close();
      return true;
    } catch (const exporter::OutputError& failure) {
      Report(what, OutputErrorNumber(failure, platform::IoOperation::Write), failure.what());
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
    if (std::string memo = MemoFileOf(tableName, reader); !memo.empty()) {
      selection.sources.push_back(std::move(memo));
    }
    selection.writer = options_.format.Writer();
    selection.writer.workers = workers_;
    if (!options_.Prn() && !ChooseEncoding(tableName, reader, selection)) return false;
    // An SQL table needs a column: a table without fields still gives its records' flags.
    if ((options_.Sqlite() || options_.Pgsql()) && selection.fields.empty()) {
      selection.writer.deletedColumn = true;
    }
    if (selection.writer.deletedColumn) {
      selection.writer.deletedName = DeletedColumnName(selection.fields);
      if (selection.writer.deletedName != "_deleted") {
        Warn(tableName, "a field is named _deleted; the deletion flag's column is " +
                            selection.writer.deletedName);
      }
    }
    return true;
  }

  // The code page of the table's text for the formats but prn, and names made unique as they
  // are written: false (reported) when the table is not converted.
  bool ChooseEncoding(const std::string& tableName, dbf::TableReader& reader,
                      Selection& selection) {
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
    if (IsBesideATable(outputPath)) {
      reports_.Line(tableName, TerminalSafe(outputPath) +
                                   " is the memo or .cpg file of a table given to this command; "
                                   "use -o DIR or rename");
      Fail(UsageExit);
      return false;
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
  std::optional<exporter::SqliteDatabase> database_;     // -o FILE.sqlite
  std::optional<exporter::PgsqlConnection> connection_;  // -o postgresql://...
  int connectionFailed_ = 0;  // the error number of a server that could not be reached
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

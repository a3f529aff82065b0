/*
 * Prints one report per table, as aligned text or as a JSON object on a line of its own.
 * RunInfoCommand parses the words, expands the table arguments into inputs and hands each readable
 * one to ShowTable, which opens the table, settles its code page and long field names, and only
 * then passes a Report to WriteText or WriteJson. That order matters twice: the writers decode
 * field names with the chosen page, and a table that fails leaves no half report in the output.
 * Errors go to the message stream and set the exit code without stopping the tables after them.
 */
#include "app/info_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

#include "app/batch_command.h"
#include "app/table_messages.h"
#include "app/terminal_safe.h"
#include "codepage/code_page.h"
#include "dbf/database_container.h"
#include "dbf/table_encoding.h"
#include "dbf/table_reader.h"
#include "export/format_rules.h"
#include "export/pgsql_rules.h"
#include "inputs/table_inputs.h"
#include "platform/dos/dos_error.h"

namespace korvelin::app {

namespace {

// Printed word for word by --help, so an option added to Parse needs its lines here too. The text
// starts straight after the opening parenthesis because a line break there would print as an empty
// first line.
constexpr std::string_view HelpText =
    R"HELP(Usage: korvelin info [--json] [--encoding NAME] [-r] TABLE|DIRECTORY|ARCHIVE|-...

Shows what each dBASE or FoxPro table is, of every flavour: the flavour and
version byte in words, the last update, the record count in the header and the
records the file holds, the header and record length, the encryption and
incomplete-transaction flags, the language driver byte and the code page chosen
for its text and why (--encoding, a .cpg file beside the table, the language
driver, dBASE 7's driver name, or a guess from the bytes), the memo file found
beside it (kind and block size) or missing, and each field: name, type in
words, width, decimals, flags (nullable, binary, untranslated: text stored as
typed, autoincrement, system), offset in the record, the long name a Visual
FoxPro database container (.DBC) beside the table gives it, and the column type
convert -f pgsql gives it in PostgreSQL. Tables are opened read-only.

As for korvelin convert, a directory shows every table in it (names ending
.dbf in any case, in name order, and the tables of the zip and tar archives in
it), a zip or tar archive (also compressed tar) every table inside it, and -
the table on standard input; one report per table.

Options:
  --json             one JSON object per table, one a line (the schema is in
                     the manual page, korvelin(1))
  --encoding NAME    report NAME as the code page, as convert --encoding would
                     take it
  -r, --recursive    the tables of a directory's subdirectories too
  --memo-file PATH   the memo file of the table on standard input
  -h, --help         this text

A table that cannot be read is reported on standard error with its error
number, as for korvelin convert (2 file not found, 5 access denied, 210 not a
dBASE file, 211 invalid field type, ...); the next table is still shown.

Exit status: 0 when every table was shown, 1 when one or more could not be
read, 2 for a usage error; after SIGINT or SIGTERM, that signal (a shell shows
130 or 143).
)HELP";

// What Parse made of the words. When error is not empty the rest may be incomplete, as parsing
// stops at the first error. An unset encoding leaves the choice of page to
// dbf::ChooseTableEncoding.
struct InfoOptions {
  std::vector<std::string> tables;
  inputs::InputOptions inputs;
  bool json = false;
  bool help = false;
  std::optional<codepage::CodePage> encoding;
  std::string error;
};

// Stops at the first error, so the order of words can decide the outcome: --bogus --help is a
// usage error, while --help --bogus shows the help, because the caller tests help before error.
InfoOptions Parse(std::span<const std::string> args) {
  InfoOptions o;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    const std::string& a = args[i];
    // A lone - is the table on standard input, not an option. After -- every word is a table, even
    // one that begins with a dash.
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      o.tables.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "-r" || a == "--recursive") {
      o.inputs.recursive = true;
    } else if (a == "--memo-file" || a.starts_with("--memo-file=")) {
      if (a != "--memo-file") {
        // 12 is the length of --memo-file= with its equals sign: --memo-file=a.fpt leaves a.fpt.
        o.inputs.memoFile = a.substr(12);
      } else if (i + 1 < args.size()) {
        // Moving i on consumes the path, which would otherwise be taken for a table or an option
        // in the next turn.
        o.inputs.memoFile = args[++i];
      } else {
        o.error = "option --memo-file needs a path";
        break;
      }
    } else if (a == "--encoding" || a.starts_with("--encoding=")) {
      std::string name;
      if (a.starts_with("--encoding=")) {
        name = a.substr(11);
      } else if (i + 1 < args.size()) {
        name = args[++i];
      } else {
        o.error = "option --encoding needs a name";
        break;
      }
      o.encoding = codepage::FindByName(name);
      if (!o.encoding) {
        o.error =
            "unknown encoding '" + TerminalSafe(name) + "' (" + codepage::AcceptedNames() + ")";
      }
    } else {
      o.error = "unknown option '" + TerminalSafe(a) + "'";
    }
  }
  // An earlier error is kept, as it names the word at fault, and help needs no table.
  if (o.error.empty() && !o.help && o.tables.empty()) o.error = "no table given";
  // Tested after the loop, over all the tables gathered, so --memo-file may stand before or after
  // the -.
  if (o.error.empty() && o.inputs.memoFile && std::ranges::count(o.tables, "-") == 0) {
    o.error = "--memo-file is for the table on standard input (-)";
  }
  return o;
}

// JSON strings are written by the rule of the jsonl format.
std::string Json(std::string_view text) { return exporter::JsonString(text); }

// At least two digits and a trailing h: 3 gives 03h, 245 gives F5h. The buffer has room for six
// digits, the h and the closing null.
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

// The last update as YYYY-MM-DD: dBASE II stores two digits of the year, the others the years
// since 1900. Nothing for bytes that are no date (month 13, 30 February).
std::optional<std::string> UpdateDate(const dbf::TableHeader& h) {
  // A stored 124 means 2024, but under the dBASE II layout 124 % 100 leaves 24, so 1924.
  const int year = h.flavour.layout == dbf::Layout::DBase2 ? 1900 + h.year % 100 : 1900 + h.year;
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 1900 is no leap year and 2000 is one: outside dBASE II, 29 February is refused with a stored
  // year of 0 and accepted with 100.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Must come before the day test, which indexes days with month - 1.
  if (h.month < 1 || h.month > 12) return std::nullopt;
  if (h.day < 1 || h.day > days[h.month - 1] + (h.month == 2 && leap ? 1 : 0)) return std::nullopt;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, unsigned{h.month}, unsigned{h.day});
  return text;
}

// The three bytes of the last update as stored: year, month, day.
std::string UpdateBytes(const dbf::TableHeader& h) {
  return Hex(h.year) + " " + Hex(h.month) + " " + Hex(h.day);
}

// Short names for the "kind" key of the JSON report; the text report takes its wording from
// MemoKindWords, so a new kind needs a case in both.
std::string_view MemoKindName(dbf::MemoKind kind) {
  switch (kind) {
    case dbf::MemoKind::Dbt3:
      return "dbt3";
    case dbf::MemoKind::Dbt4:
      return "dbt4";
    case dbf::MemoKind::Fpt:
      return "fpt";
    case dbf::MemoKind::None:
      break;
  }
  return "none";
}

std::string_view MemoKindWords(dbf::MemoKind kind) {
  switch (kind) {
    case dbf::MemoKind::Dbt3:
      return "dBASE III .DBT";
    case dbf::MemoKind::Dbt4:
      return "dBASE IV/7 .DBT";
    case dbf::MemoKind::Fpt:
      return "FoxPro .FPT";
    case dbf::MemoKind::None:
      break;
  }
  return "none";
}

// Serves the text report, which prints the flags in this order. WriteJson writes each flag as a
// key of its own, so a new flag has to be added there as well.
std::vector<std::string_view> Flags(const dbf::FieldInfo& f) {
  std::vector<std::string_view> flags;
  if (f.nullable) flags.push_back("nullable");
  if (f.binary) flags.push_back("binary");
  if (f.untranslated) flags.push_back("untranslated");
  if (f.autoincrement) flags.push_back("autoincrement");
  if (f.system) flags.push_back("system");
  return flags;
}

// Owns nothing: the references are to locals of ShowTable and to the name of its input, so a
// Report must not be kept beyond that call. It is filled by position, so the order of the members
// matters.
struct Report {
  const std::string& path;
  const dbf::TableReader& reader;
  const codepage::CodePageChoice& encoding;
  const dbf::LongFieldNames& longNames;
};

// The long name of field `i` the database container gives, or empty.
std::string_view LongName(const Report& r, std::size_t i) {
  // The list is either empty or runs in step with the header's fields, so i must be an index into
  // those.
  return r.longNames.names.empty() ? std::string_view() : r.longNames.names[i];
}

// What a guess went by, for JSON: null when the page was not guessed.
std::string_view GuessJson(const codepage::CodePageChoice& choice) {
  // The strings carry their own quotes and go into the object as they stand; through Json they
  // would be quoted twice, and null would become a string.
  switch (choice.guess) {
    case codepage::GuessOutcome::NotAGuess:
      return "null";
    case codepage::GuessOutcome::AsciiOnly:
      return "\"ascii only\"";
    case codepage::GuessOutcome::Found:
      return "\"found\"";
    case codepage::GuessOutcome::CouldNotTell:
      return "\"could not tell\"";
  }
  return "null";
}

// Both reports decode field names and long names here, with the page chosen for the table.
std::string NameText(std::string_view name, codepage::CodePage page) {
  std::string out;
  codepage::DecodeAppend(page, name, out);
  return out;
}

// Paths, problems and field names pass through TerminalSafe on their way out. WriteJson does
// without it, since its strings are escaped by Json.
void WriteText(std::ostream& out, const Report& r) {
  const dbf::TableHeader& h = r.reader.Header();
  out << TerminalSafe(r.path) << "\n"
      << "  flavour:                " << h.flavour.words << " (version " << Hex(h.version) << ")\n"
      << "  last update:            "
      << UpdateDate(h).value_or("not a date (bytes " + UpdateBytes(h) + ")") << "\n"
      << "  records:                " << h.recordCount << " in the header, "
      << r.reader.RecordsPresent() << " in the file\n"
      << "  header length:          " << h.headerLength << " bytes\n"
      << "  record length:          " << h.recordLength << " bytes\n"
      << "  encrypted:              " << (h.encrypted ? "yes" : "no") << "\n"
      << "  incomplete transaction: " << (h.incompleteTransaction ? "yes" : "no") << "\n"
      << "  language driver:        " << Hex(h.languageDriver);
  if (!h.driverName.empty()) out << " (" << TerminalSafe(h.driverName) << ")";
  out << "\n  code page:              " << r.encoding.page.Name() << " ("
      << TerminalSafe(r.encoding.reason) << ")\n";
  // Doubt covers a page found by guessing as well as a guess that came to nothing; the wording
  // differs, the advice is the same.
  if (r.encoding.Doubtful()) {
    out << "                          "
        << (r.encoding.guess == codepage::GuessOutcome::Found ? "a guess" : "could not tell")
        << ": choose another page with --encoding NAME\n";
  }
  out << "  memo file:              ";
  // Three cases: no memo fields, so no file is expected; an open memo file; or memo fields with a
  // null Memo(), where MemoProblem says why.
  if (!h.HasMemoFields()) {
    out << "none (no memo fields)\n";
  } else if (const dbf::MemoFile* memo = r.reader.Memo()) {
    out << TerminalSafe(memo->Path()) << " (" << MemoKindWords(memo->Kind()) << ", block size "
        << memo->BlockSize() << ")\n";
  } else {
    out << "missing: " << TerminalSafe(r.reader.MemoProblem()) << "\n";
  }
  // A problem takes the place of the container's path here, while the JSON report has a key for
  // each.
  if (!h.backlink.empty()) {
    out << "  database container:     "
        << TerminalSafe(r.longNames.problem.empty() ? r.longNames.container : r.longNames.problem)
        << "\n";
  }
  out << "  fields:\n";
  for (std::size_t i = 0; i < h.fields.size(); ++i) {
    const dbf::FieldInfo& f = h.fields[i];
    char line[128];
    // The name is left out of this line: %-11s turns an empty string into 11 blanks, which line +
    // 11 skips below. The std::string copy supplies the closing null that %s needs and a
    // string_view does not promise.
    std::snprintf(line, sizeof line, "%-11s %c %-14s width %5u  decimals %3u  offset %5u", "",
                  f.type, std::string(dbf::TypeWords(f.type, h.flavour.layout)).c_str(), f.width,
                  unsigned{f.decimals}, f.offset);
    out << "    " << TerminalSafe(NameText(f.name, r.encoding.page));
    // Padding counts the stored bytes, because a decoded character may take several bytes in
    // UTF-8. A name of 4 bytes gets 7 blanks, one of 11 or more gets a single blank, and the
    // formatted part adds one of its own.
    out << std::string(f.name.size() < 11 ? 11 - f.name.size() : 1, ' ') << (line + 11);
    for (std::string_view flag : Flags(f)) out << "  " << flag;
    // System fields show neither a long name nor a column type; WriteJson keeps the same rule by
    // writing null for both.
    if (const std::string_view name = LongName(r, i); !name.empty() && !f.system) {
      out << "  long name " << TerminalSafe(NameText(name, r.encoding.page));
    }
    if (!f.system) out << "  PostgreSQL " << exporter::pgsql::TypeName(f);
    out << "\n";
  }
}

// Every top-level key is written for every table, with null where there is no value. Each key
// after the first brings its own leading comma, and so must a new one.
void WriteJson(std::ostream& out, const Report& r) {
  const dbf::TableHeader& h = r.reader.Header();
  // The unsigned{} conversions make bytes print as numbers; an 8-bit integer streamed as it is
  // comes out as a character.
  out << "{\"table\":" << Json(r.path) << ",\"version\":" << unsigned{h.version}
      << ",\"flavour\":" << Json(h.flavour.words)
      << ",\"last_update\":" << (UpdateDate(h) ? Json(*UpdateDate(h)) : "null")
      << ",\"last_update_bytes\":[" << unsigned{h.year} << "," << unsigned{h.month} << ","
      << unsigned{h.day} << "]"
      << ",\"records_in_header\":" << h.recordCount
      << ",\"records_in_file\":" << r.reader.RecordsPresent()
      << ",\"header_length\":" << h.headerLength << ",\"record_length\":" << h.recordLength
      << ",\"encrypted\":" << (h.encrypted ? "true" : "false")
      << ",\"incomplete_transaction\":" << (h.incompleteTransaction ? "true" : "false")
      << ",\"language_driver\":" << unsigned{h.languageDriver}
      << ",\"driver_name\":" << (h.driverName.empty() ? "null" : Json(h.driverName))
      << ",\"code_page\":{\"name\":" << Json(r.encoding.page.Name())
      << ",\"number\":" << r.encoding.page.Number()
      << ",\"source\":" << Json(codepage::SourceName(r.encoding.source))
      << ",\"reason\":" << Json(r.encoding.reason) << ",\"guess\":" << GuessJson(r.encoding)
      << "},\"database_container\":";
  if (h.backlink.empty()) {
    out << "null";
  } else {
    out << "{\"backlink\":" << Json(h.backlink)
        << ",\"path\":" << (r.longNames.container.empty() ? "null" : Json(r.longNames.container))
        << ",\"problem\":" << (r.longNames.problem.empty() ? "null" : Json(r.longNames.problem))
        << "}";
  }
  out << ",\"memo\":";
  if (!h.HasMemoFields()) {
    out << "null";
  } else if (const dbf::MemoFile* memo = r.reader.Memo()) {
    out << "{\"kind\":" << Json(MemoKindName(memo->Kind())) << ",\"path\":" << Json(memo->Path())
        << ",\"block_size\":" << memo->BlockSize() << ",\"missing\":false}";
  } else {
    // With no memo file open, the kind comes from the table's flavour instead. The "problem" key
    // appears in this form only, so "missing" is the key to test first.
    out << "{\"kind\":" << Json(MemoKindName(h.flavour.memo))
        << ",\"path\":null,\"block_size\":null,\"missing\":true,\"problem\":"
        << Json(r.reader.MemoProblem()) << "}";
  }
  out << ",\"fields\":[";
  for (std::size_t i = 0; i < h.fields.size(); ++i) {
    const dbf::FieldInfo& f = h.fields[i];
    // The comma goes before each field but the first, which keeps the array valid for one field
    // and for none.
    out << (i == 0 ? "" : ",") << "{\"name\":" << Json(NameText(f.name, r.encoding.page))
        << ",\"type\":" << Json(std::string(1, f.type))
        << ",\"type_words\":" << Json(dbf::TypeWords(f.type, h.flavour.layout))
        << ",\"width\":" << f.width << ",\"decimals\":" << unsigned{f.decimals}
        << ",\"offset\":" << f.offset << ",\"nullable\":" << (f.nullable ? "true" : "false")
        << ",\"binary\":" << (f.binary ? "true" : "false")
        << ",\"autoincrement\":" << (f.autoincrement ? "true" : "false")
        << ",\"system\":" << (f.system ? "true" : "false")
        << ",\"untranslated\":" << (f.untranslated ? "true" : "false")
        << ",\"pgsql_type\":" << (f.system ? "null" : Json(exporter::pgsql::TypeName(f)))
        << ",\"long_name\":"
        << (LongName(r, i).empty() || f.system ? "null"
                                               : Json(NameText(LongName(r, i), r.encoding.page)))
        << "}";
  }
  out << "]}\n";
}

// One table's report: false when it could not be read (reported).
bool ShowTable(const inputs::TableInput& input, const InfoOptions& o, host::HostIo& io,
               std::ostream& out, TableMessages& reports) {
  const std::string& path = input.name;
  // Borrowed from the options, and handed to the opening, the code page choice and the container
  // lookup alike.
  dbf::DirectoryListings* listings = o.inputs.listings.get();
  dbf::TableReader reader(io);
  dbf::ReaderOptions options;
  options.rules.allTypes = true;
  options.memos = true;
  options.blankBadMemos = true;  // a missing memo file is reported, not a failure
  options.listings = listings;
  if (auto error = inputs::OpenInput(io, input, o.inputs, options, reader)) {
    reports.Error(path, TableErrorNumber(*error), error->context, {}, error->flavour);
    return false;
  }
  // Only a table on disk has files beside it.
  const bool onDisk = input.kind == inputs::InputKind::File;
  // The empty path tells the choice that there is no place on disk to look beside, as for a table
  // inside an archive. A page named with --encoding is passed along too.
  const dbf::TableEncoding encoding = dbf::ChooseTableEncoding(
      io, onDisk ? input.path : std::string(), reader, o.encoding, listings);
  if (encoding.error != 0) {
    // The error is an errno value, so it is wrapped in the generic category and mapped to the DOS
    // number of a failed read; strerror words the same value.
    const int number = platform::DosErrorFromHost({encoding.error, std::generic_category()},
                                                  platform::IoOperation::Read);
    reports.Error(path, number,
                  std::string("failed ") + encoding.failed + ": " + std::strerror(encoding.error));
    return false;
  }
  dbf::LongFieldNames longNames;
  if (onDisk) {
    longNames = dbf::ReadLongFieldNames(io, input.path, reader.Header(), listings);
  } else if (!reader.Header().backlink.empty()) {
    // Not a failure: the report is still written, with this text as the container's problem.
    longNames.problem = "a database container is looked for beside a table on disk only";
  }
  const Report report{path, reader, encoding.choice, longNames};
  if (o.json) {
    WriteJson(out, report);
  } else {
    WriteText(out, report);
  }
  return true;
}

}  // namespace

int RunInfoCommand(std::span<const std::string> args, std::ostream& out, std::ostream& messages,
                   host::HostIo& io) {
  const InfoOptions o = Parse(args);
  if (o.help) {
    out << HelpText;
    return 0;
  }
  // A usage error ends the run before the table arguments are expanded.
  if (!o.error.empty()) {
    messages << "korvelin info: " << o.error << " (see korvelin info --help)\n";
    return UsageExit;
  }
  TableMessages reports(messages, "korvelin info");
  int exitCode = 0;
  for (const inputs::TableInput& input : inputs::ExpandInputs(io, o.tables, o.inputs)) {
    // Arguments that could not be turned into a table arrive in the same list, so their messages
    // keep their place among the reports. A warning leaves the exit code alone; an error sets it.
    if (input.kind == inputs::InputKind::Problem) {
      if (input.warning) {
        reports.Warning(input.name, input.problem);
      } else {
        reports.Error(input.name, input.number, input.problem);
        exitCode = FailedExit;
      }
      continue;
    }
    // Nothing sets the code back to 0, so one failure is remembered whatever the later tables do.
    if (!ShowTable(input, o, io, out, reports)) exitCode = FailedExit;
  }
  out.flush();
  return exitCode;
}

// The form whose signature fits the command table in korvelin_main.cpp, where a cast picks it from
// the two overloads. It supplies the process's own streams and host.
int RunInfoCommand(std::span<const std::string> args) {
  return RunInfoCommand(args, std::cout, std::cerr, host::SystemHostIo());
}

}  // namespace korvelin::app

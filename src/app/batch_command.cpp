#include "app/batch_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "app/format_output.h"
#include "app/run_summary.h"
#include "app/table_messages.h"
#include "app/terminal_safe.h"
#include "codepage/code_page.h"
#include "dbf/database_container.h"
#include "dbf/field_decode.h"
#include "dbf/table_encoding.h"
#include "dbf/table_reader.h"
#include "errors/errors.h"
#include "export/exact_numbers.h"
#include "export/format_options.h"
#include "export/output_file.h"
#include "export/output_path.h"
#include "export/pgsql_connection.h"
#include "export/pgsql_rules.h"
#include "export/pgsql_writer.h"
#include "export/prn_writer.h"
#include "export/sqlite_writer.h"
#include "export/temporary_files.h"
#include "export/text_plan.h"
#include "export/workers.h"
#include "export/xlsx_writer.h"
#include "inputs/table_inputs.h"
#include "platform/dos/dos_error.h"
#include "platform/runtime/runtime.h"

namespace korvelin::app {

namespace fs = std::filesystem;

namespace {

// Tables smaller than this convert too quickly for a progress bar to help.
constexpr std::uint64_t ProgressMinBytes = 8u << 20;

// Within 80 columns: a few common uses first, then every option.
constexpr std::string_view HelpText = R"HELP(Usage: korvelin convert [OPTIONS] TABLE...

Writes each dBASE or FoxPro table (*.DBF) as fixed-width text (prn, the
default), CSV, TSV, JSON lines, an SQLite database, a spreadsheet workbook
(xlsx) or PostgreSQL (a load script for psql, or straight into a server).
Tables are opened read-only and never changed. A TABLE may also be a directory
(every *.dbf in it, in any case), a zip or tar archive (.zip, .tar, .tar.gz,
.tgz, .tar.bz2, .tar.xz, .tar.zst: every *.dbf member, read without unpacking,
named ARCHIVE:MEMBER), or - for one table on standard input.

Common uses:
  korvelin convert -f csv sales.dbf         sales.csv beside it, UTF-8
  korvelin convert -f jsonl -o - sales.dbf  JSON objects on standard output
  korvelin convert -f sqlite -o shop.sqlite customer.dbf orders.dbf
                                            SQL tables customer and orders
  korvelin convert -f xlsx sales.dbf        sales.xlsx, typed cells
  korvelin convert -o postgresql://db.example/shop customer.dbf orders.dbf
                                            loaded into a PostgreSQL server
  korvelin convert -f pgsql -o - *.dbf | psql shop
  korvelin convert -f csv -o out/ *.dbf     every table into out/
  korvelin convert --encoding cp866 -f csv old.dbf
                                            text read in the Russian DOS page
  korvelin convert -r -f csv -o out/ --summary run.json data/ counties.zip
                                            every table below data/ and in a zip

Options:
  -o, --output PATH  where the output goes: a directory (into it, under each
                     table's output name); a file (one table only; with -f
                     sqlite, the database every table given goes into); - for
                     standard output (not for sqlite or xlsx), as is
                     /dev/stdout; any name of a descriptor of the command
                     (/dev/fd/N, /proc/self/fd/N, a link to one): that
                     descriptor; postgresql://... or postgres://...: a
                     PostgreSQL server, as a libpq connection URI (host, port,
                     user, database, options), each table loaded straight into
                     it (-f pgsql); the password comes from ~/.pgpass or
                     PGPASSWORD, and a URI holding one is refused. An output
                     that is a link is written where it leads; the link stays.
                     Without -o, beside each table: its extension after the
                     last point becomes the format's (prn, csv, tsv, jsonl,
                     sqlite, xlsx, sql), in the same case (CUSTOMER.DBF ->
                     CUSTOMER.CSV, sales.2024.dbf -> sales.2024.csv); a name
                     without one gets it added. A file is written under a
                     temporary name and takes its name only when the whole
                     table converted, replacing a file of that name; a
                     read-only one is refused, and so is a table given or a
                     file a table is read with (its memo or .cpg file), under
                     any name.
  -f, --format FORMAT  prn (default), csv, tsv, jsonl, sqlite, xlsx or pgsql
                     (see Formats)
  --deleted skip|keep|only  which records: without the deleted ones, all, or
                     only the deleted ones (default: keep for prn, skip for the
                     others). With keep or only, the other formats start with a
                     column _deleted: true or false (1 or 0 in SQLite, boolean
                     in PostgreSQL); a field of that name makes it _deleted_.
  --fields A,B,...   only these fields, in this order (names in any case)
  --exclude A,B,...  all fields but these (an unknown name is an error)
  --encoding NAME    the code page of the table's text, for the formats but
                     prn: cp437, cp850, windows-1252, koi8-r, shift_jis, utf-8
                     ...; raw copies the bytes as stored. Default: the table's
                     .cpg file, its language driver, else a guess from its text
                     (its field names, character, varchar and memo text), told
                     on standard error (korvelin info shows it and why). The
                     output is UTF-8.
  --memo text|blank  a missing or damaged memo file or block: the table fails
                     with 230 (text, the default), or those memos are blank,
                     with a warning (blank)
  --limit N          only the first N records (of those --deleted chooses), for
                     a look at a big table
  --trim right|none|both  blanks around character and varchar text (C, V):
                     trailing ones go (right, the default), none go, or leading
                     ones too (both). Memo text is never trimmed.
  --eol crlf|lf      line ends of csv and tsv (default crlf)
  --no-header        csv and tsv: no first line of the field names
  --delimiter CHAR   csv: CHAR between fields in place of the comma (; where
                     the decimal separator is a comma, or tab); a field holding
                     it is quoted
  --bom              csv and tsv: a UTF-8 byte order mark first, which
                     spreadsheet programs need to read UTF-8 text as UTF-8
  --header           prn: a first line of field names, padded like the columns
  --table NAME       sqlite and pgsql: the SQL table's name for the one table
                     given (default: the table's file name without its
                     extension; for sqlite, one SQLite keeps for itself,
                     sqlite_x, becomes t_sqlite_x, with a warning)
  --busy-timeout SECONDS  sqlite: how long to wait for a lock another
                     connection holds on the database (default 5; 0: not at
                     all), then fail with 214
  --schema NAME      pgsql: the SQL tables go into this schema (which must
                     exist)
  --replace          pgsql: an SQL table of the name is dropped and made again
  --append           pgsql: the records are added to an SQL table of the name,
                     whose columns must be those the table gives (names and
                     types, in order)
  --truncate         pgsql: as --append, the SQL table emptied first. Without
                     one of these, an SQL table of the name is an error, and
                     nothing is done to it.
  --create-only      pgsql: the SQL table only, no records
  --data-only        pgsql: the records only, into an SQL table that exists (its
                     columns checked as for --append)
  -x, --all-types    prn: also read every other dBASE and FoxPro flavour: dBASE
                     IV (8Bh), dBASE 7 (04h, 8Ch), FoxPro 2 (F5h, FBh), Visual
                     FoxPro (30h-32h), in the same layout: F as N; integers (I
                     and +) 11 wide, currency (Y) 20, doubles (B, O) 24,
                     right-aligned; date-times (T, @) 19 as MM/DD/YYYY
                     HH:MM:SS; varchar (V, Q) as its text; memos (M, G, P, W,
                     dBASE B) blank; null values blank. The text of a table the
                     interactive program reads does not change. The other
                     formats always read every flavour.
  --short-names      the fields' stored names (up to 10 letters), not the long
                     names of a Visual FoxPro database container (.DBC) beside
                     the table that it belongs to, which are the columns' names
                     otherwise (both are in korvelin info). Without the
                     container, or when it cannot be read: the stored names,
                     with a warning. --fields and --exclude take stored names.
  --salvage          a table cut short or with a damaged memo keeps the records
                     read before the damage, in every format; the message says
                     how many of how many, and the table still counts as
                     failed (its message keeps 213 or 230)
  --strict           a table converted with warnings fails (232), and a table
                     whose code page is only a guess is not converted (232);
                     pgsql: a value that does not fit its column fails the
                     table, with nothing of it committed
  -r, --recursive    a directory given: the tables of its subdirectories too
                     (under -o DIR, the outputs keep their layout below it)
  --memo-file PATH   the memo file (.DBT, .FPT) of the table on standard input
  --fail-fast        the first table that fails ends the run (else the others
                     go on; the tables then go one after the other)
  -j, --jobs N       convert N tables at once (1 to 64; default: the cores this
                     process may use); outputs, messages and summary are the
                     same for every N. One database (-o FILE.sqlite), --into
                     and standard output take the tables one after the other
  --into NAME        every table's records appended to one output, in the order
                     of the run: csv, tsv, jsonl, prn: the file NAME (under -o
                     DIR: in it), one header; sqlite, pgsql: the SQL table NAME,
                     in the database or script -o FILE names (else NAME.sqlite
                     or NAME.sql under -o DIR or beside the first table) or on
                     the server. Not for xlsx. A table whose fields (those
                     chosen, in order) differ from the first table's in name,
                     type, width or decimals fails (211; the first difference
                     named) and nothing of it is written; a table that fails
                     part-way is taken out again (prn and --salvage keep the
                     records read, as for one table); the file keeps the
                     records of the others and takes its name at the end
  --source-column NAME  with --into: a first column NAME holding each record's
                     table, as the messages name it (PATH, or ARCHIVE:MEMBER);
                     a field of that name makes it NAME_. Not for prn
  --summary FILE     one JSON document of the run: every table's path, flavour,
                     code page, records, warnings, error, output and time, and
                     the totals (the schema is in korvelin(1)); - for standard
                     output
  --no-times         the summary's seconds are null, so two runs' summaries
                     compare byte for byte
  --threads N        threads beside the first that format long runs of records
                     (0: none, at most 64); default: up to 3, by the cores this
                     process may use that are free, and none when fewer than 3
                     are free
  -q, --quiet        no progress bar (shown on a terminal for large tables)
  -h, --help         this text
Short options may be bundled: -qf csv, -fcsv.

Formats:
  prn     one line per record in stored order, each the deletion flag (a blank,
          or * for a deleted record), then every field followed by blanks, then
          CR LF. Character, numeric and logical fields are copied as stored,
          dates become MM/DD/YYYY, memo fields add only their padding. A column
          is as wide as the larger of the field's width and its name, plus one.
          The text is the same as the interactive program writes, which reads
          versions 02h (dBASE II), 03h and 83h (dBASE III) with fields C, D, L,
          M and N.
  csv     RFC 4180: a first row of the field names, a field holding a comma, a
          quote, CR or LF in quotes (quotes doubled), lines ending CR LF
          (--eol). A record of one column whose value is empty is "", so
          that readers keep its row.
  tsv     fields separated by tabs, a first row of the names; tab, CR, LF and
          backslash inside a value written as \t \r \n \\; lines ending CR LF.
          tsv has no quoting: a record of one column whose value is empty is
          an empty line, which many readers skip (warned of; --deleted keep
          adds a column).
  jsonl   one JSON object per record and line (LF), keys in field order, valid
          UTF-8.
  sqlite  one SQL table per table, replacing a table of that name and leaving
          the database's others alone, written in one transaction (a failure
          leaves the database as it was). Columns: INTEGER for N and F without
          decimals, I, + and L (1/0); REAL for the other N and F, B (a double),
          O and Y; TEXT for text, dates and date-times; BLOB for binary fields.
          An N or F field holding a number its column would round (beyond 64
          bits, or more than 15 significant digits with decimals) is a TEXT
          column of each value's exact text, warned of.
  xlsx    one workbook per table, its sheet named after the table; a bold,
          frozen first row of the field names with an autofilter; 1,048,575
          records a sheet, the next ones on a sheet NAME (2) and so on. Text,
          memo text: text cells (00123 stays 00123); N, F, I, +, Y, B, O:
          number cells showing the field's decimals (Y four); D: dates
          yyyy-mm-dd; T, @: date-times yyyy-mm-dd hh:mm:ss; L: booleans; blank,
          null, ? and invalid dates: empty cells. Kept as text, with a warning
          per field: numbers of more than 15 significant digits or beyond a
          double's range (exact digits), no numbers (*****), dates before 1900;
          text longer than 32,767 characters is cut there; binary values are
          empty cells (use jsonl or sqlite for them). Control characters are
          written _x0001_.
  pgsql   one SQL table per table, each in one transaction: CREATE TABLE
          (quoted names; each column's comment is the field's type, width and
          decimals, as N(12,2)), then the records by COPY in PostgreSQL's text
          format, then COMMIT. A failure commits nothing of the table. Without
          a server, a script for psql (.sql; psql -f FILE, or korvelin convert
          -o - ... | psql) that stops at an error. Columns: C, V varchar(width);
          N, F without decimals bigint (up to 18 digits), else numeric, never
          rounded; I, + integer; Y numeric(19,4); B (a double), O double
          precision; D date; T, @ timestamp; L boolean; M text; binary memos,
          G, P, Q, W bytea. Names over 63 bytes are cut (warned of). A value
          that does not fit its column (***** or 1.5 in a bigint, a date past
          the server's range) and an invalid date are null, a NUL in text is
          left out, each warned of.

Values in csv, tsv, jsonl, sqlite and pgsql, one rule each:
  text (C, V)  trimmed as --trim says, in UTF-8; blank text is "" (not null)
  N, F         as stored, without blanks (1250.00, 1.2e+010); blank: null. In
               JSON a number, unless the stored text is not a JSON number (-.5,
               007, *****): then a string of it
  I, +         an integer
  B, O         the shortest decimal that reads back as the same double (not
               finite: null); in dBASE IV and 7, B is a binary memo (BLOB,
               base64)
  Y            exact, with four decimals (12.5000)
  D            YYYY-MM-DD; blank or zero: null; an invalid date as stored,
               warned
  D, T, @      outside the years 1 to 9999: null (blank in prn -x, where a D
               keeps its digits), with a warning for each field
  T, @         YYYY-MM-DDTHH:MM:SS, with .mmm only when the milliseconds are
               not 0
  L            true or false (1 or 0 in SQLite); ? and blank: null
  memo (M)     its text, in UTF-8, untrimmed; an empty memo is ""
  binary       G, P, W, Q and memos holding no text: base64 (a BLOB in SQLite)
  null         a value _NullFlags marks null, and every blank value above:
               empty in csv and tsv, null in JSON, NULL in SQLite. _NullFlags
               itself is never written.
Under --encoding raw, JSON gives a byte that is not UTF-8 as \u00XX (its
value).

Warnings (on standard error; the table is still converted): the header counts
fewer records than the file holds (only the counted ones are converted); prn:
character or numeric fields hold CR or LF, which add lines to the text; the
table is marked encrypted; invalid dates, and dates outside the years 1 to
9999; memos left blank by --memo blank; text bytes the code page does not define
(written as U+FFFD); a code page guessed from the text, or not told by it (then
cp437); numbers kept as exact text in SQLite.

A table that cannot be converted is reported on standard error with its error
number, the message and what failed, and how many of its records were written
when it failed part-way; the next table is still converted. No file is left
half-written: a csv, tsv or jsonl file (or a prn file whose write failed) is
removed and an earlier file of its name kept; a database table is rolled back.
A prn file of a table damaged part-way keeps the lines before the damage, as
the interactive program does. A table given twice (or under two names of one
file) is converted once, with a warning. A directory without tables, a damaged
archive, an encrypted member, or one whose size is absurd against the
archive's (a zip bomb) fails with its cause; nothing is written for such a
member. The error numbers of the messages (and the summary):
  2 file not found, 3 path not found, 5 access denied (also a read-only output,
  a directory or device given as a table; for a PostgreSQL server, a refused
  login or right, or an SQL table that exists), 100 disk read error (also a
  damaged archive), 101 disk write error (also a failed load into a server),
  210 not a dBASE file (or a flavour read only with -x; the message names it),
  211 invalid field type (also fields unlike the first table's, with --into),
  213 table cut short (fewer records than its header counts), 230 memo file
  missing or damaged, 231 encrypted table (dBASE IV, read with -x), 232
  warnings under --strict.
sqlite also: 2 a view or index of the SQL table's name, or more columns than
  SQLite takes (give --table, --fields or --exclude); 5 a file that is not a
  database, a device; 214 a database another connection kept locked past
  --busy-timeout.

Exit status: 0 when every table was converted, 1 when one or more failed, 2 for
a usage error (also an output that would replace a table of the run). Before
this version it was the first failure's error number.
Ended by SIGINT, SIGTERM or SIGHUP, the command removes its unfinished output
and ends by that signal (a shell shows 130, 143 or 129); one ignored when it
started (under nohup, or in the background of a script) stays ignored.
)HELP";

struct ConvertOptions {
  std::vector<std::string> tables;
  std::optional<std::string> output;
  bool quiet = false;
  bool help = false;
  bool allTypes = false;
  bool strict = false;
  bool shortNames = false;             // the stored names, not a database container's long ones
  bool bom = false;                    // csv and tsv begin with a UTF-8 byte order mark
  std::optional<char> delimiter;       // csv: between fields, in place of the comma
  bool salvage = false;                // a damaged table keeps the records read before the damage
  std::optional<std::uint32_t> limit;  // the first records chosen only
  bool failFast = false;
  unsigned jobs = exporter::HelperThread::Cores();  // -j: tables converted at once
  bool times = true;
  std::optional<std::string> summary;
  inputs::InputOptions inputs;  // -r, --memo-file
  exporter::FormatOptions format;
  std::optional<codepage::CodePage> encoding;  // --encoding, looked up
  int busyMilliseconds = exporter::DefaultBusyTimeout;
  bool busyGiven = false;
  std::optional<std::string> into;          // --into: one output for every table's records
  std::optional<std::string> sourceColumn;  // --source-column: each record's table, named

  bool Prn() const { return format.format == exporter::Format::Prn; }
  bool Sqlite() const { return format.format == exporter::Format::Sqlite; }
  bool Xlsx() const { return format.format == exporter::Format::Xlsx; }
  bool Pgsql() const { return format.format == exporter::Format::Pgsql; }
  // -o postgresql://...: the server every table is loaded into.
  bool ToServer() const { return output && exporter::IsServerUri(*output); }
};

// The most tables converted at once: each has an output or two in the making, which the
// signal handlers remove.
constexpr unsigned MaxJobs = 64;

// A count given as decimal digits, or nullopt.
std::optional<unsigned> CountOf(const std::string& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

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

// Short options: those that take a value, and those that do not.
constexpr std::string_view ValuedShort = "fo";
constexpr std::string_view FlagShort = "hqx";

// Short options bundled as getopt takes them: -qx is -q -x, -fcsv is -f csv, -qf csv is -q -f
// csv. A word with a letter that is no short option is left whole, for the parser to name.
std::vector<std::string> Unbundled(std::span<const std::string> args) {
  std::vector<std::string> out;
  bool optionsEnd = false;
  for (const std::string& a : args) {
    optionsEnd = optionsEnd || a == "--";
    if (optionsEnd || a.size() <= 2 || a[0] != '-' || a[1] == '-') {
      out.push_back(a);
      continue;
    }
    std::vector<std::string> words;
    bool known = true;
    for (std::size_t j = 1; j < a.size() && known; ++j) {
      known = FlagShort.find(a[j]) != std::string_view::npos ||
              ValuedShort.find(a[j]) != std::string_view::npos;
      if (!known) break;
      words.push_back(std::string("-") + a[j]);
      if (ValuedShort.find(a[j]) != std::string_view::npos) {
        if (j + 1 < a.size()) words.push_back(a.substr(j + 1));
        break;
      }
    }
    if (known) {
      out.insert(out.end(), words.begin(), words.end());
    } else {
      out.push_back(a);
    }
  }
  return out;
}

// --delimiter's value: one ASCII character that is not a quote, CR or LF ("tab" for a tab).
std::optional<char> ParseDelimiter(std::string_view value, std::string& error) {
  if (value == "tab" || value == "\\t") return '\t';
  if (value.size() == 1 && value[0] >= ' ' && value[0] <= '~' && value[0] != '"') return value[0];
  error = "option --delimiter accepts one ASCII character but a quote (; | tab ...), not '" +
          TerminalSafe(value) + "'";
  return std::nullopt;
}

// --limit's value: a count of records.
std::optional<std::uint32_t> ParseLimit(std::string_view value, std::string& error) {
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc{} || end != value.data() + value.size() || value.empty()) {
    error = "option --limit accepts a number of records, not '" + TerminalSafe(value) + "'";
    return std::nullopt;
  }
  return n;
}

// A count of seconds with at most three decimals (0, 5, 0.25), up to a day, in milliseconds.
bool Seconds(const std::string& text, int& milliseconds) {
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  const auto digits = [](const std::string& s) {
    return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || whole.size() > 5 || fraction.size() > 3 || !digits(whole) ||
      !digits(fraction) || (point != std::string::npos && fraction.empty())) {
    return false;
  }
  fraction.resize(3, '0');
  milliseconds = std::stoi(whole) * 1000 + std::stoi(fraction);
  return milliseconds <= 86'400'000;
}

// What --into and --source-column may not be given with: the reason, or empty.
std::string CheckInto(const ConvertOptions& o) {
  if (o.sourceColumn && !o.into) return "option --source-column is for --into";
  if (!o.into) return {};
  if (o.Xlsx()) {
    return "option --into is not for xlsx, whose sheets are one table each; give -f csv or "
           "-f sqlite";
  }
  if (o.sourceColumn && o.Prn()) {
    return "option --source-column is not for prn, whose columns are the fields'; give -f csv";
  }
  if (o.format.table) return "option --into names the SQL table already; leave out --table";
  if (o.Sqlite() && exporter::ReservedSqlName(*o.into)) {
    return "option --into: SQLite keeps names beginning sqlite_ for itself, not '" +
           TerminalSafe(*o.into) + "'";
  }
  return {};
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
    } else if (a == "--short-names") {
      o.shortNames = true;
    } else if (a == "--salvage") {
      o.salvage = true;
    } else if (a == "--delimiter" || a.starts_with("--delimiter=")) {
      if (TakeValue(args, i, "--delimiter", value, p.error))
        o.delimiter = ParseDelimiter(value, p.error);
    } else if (a == "--bom") {
      o.bom = true;
    } else if (a == "--limit" || a.starts_with("--limit=")) {
      if (TakeValue(args, i, "--limit", value, p.error)) o.limit = ParseLimit(value, p.error);
    } else if (a == "-r" || a == "--recursive") {
      o.inputs.recursive = true;
    } else if (a == "-j" || a == "--jobs" || a.starts_with("--jobs=")) {
      if (TakeValue(args, i, "--jobs", value, p.error)) {
        const std::optional<unsigned> jobs = CountOf(value);
        if (!jobs || *jobs == 0 || *jobs > MaxJobs) {
          p.error = "option -j takes a number of tables at once from 1 to " +
                    std::to_string(MaxJobs) + ", not '" + TerminalSafe(value) + "'";
        } else {
          o.jobs = *jobs;
        }
      }
    } else if (a == "--fail-fast") {
      o.failFast = true;
    } else if (a == "--no-times") {
      o.times = false;
    } else if (a == "--summary" || a.starts_with("--summary=")) {
      if (TakeValue(args, i, "--summary", value, p.error) && value.empty()) {
        p.error = "option --summary needs a file, or - for standard output";
      }
      o.summary = value;
    } else if (a == "--into" || a.starts_with("--into=")) {
      if (TakeValue(args, i, "--into", value, p.error) && value.empty()) {
        p.error = "option --into needs a name";
      }
      o.into = value;
    } else if (a == "--source-column" || a.starts_with("--source-column=")) {
      if (TakeValue(args, i, "--source-column", value, p.error) && value.empty()) {
        p.error = "option --source-column needs a column name";
      }
      o.sourceColumn = value;
    } else if (a == "--memo-file" || a.starts_with("--memo-file=")) {
      if (TakeValue(args, i, "--memo-file", value, p.error) && value.empty()) {
        p.error = "option --memo-file needs a path";
      }
      o.inputs.memoFile = value;
    } else if (std::size_t at = i; exporter::TakeFormatOption(args, at, o.format, p.error)) {
      // The reason quotes the value as typed: shown escaped, like every text from outside.
      p.error = TerminalSafe(p.error);
      i = at - 1;
    } else if (a == "--busy-timeout" || a.starts_with("--busy-timeout=")) {
      if (TakeValue(args, i, "--busy-timeout", value, p.error)) {
        o.busyGiven = true;
        if (!Seconds(value, o.busyMilliseconds)) {
          p.error = "option --busy-timeout accepts seconds from 0 to 86400 (5, 0.5), not '" +
                    TerminalSafe(value) + "'";
        }
      }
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
  const bool textToStandardOutput =
      o.output ? *o.output == "-" : std::ranges::find(o.tables, "-") != o.tables.end();
  if (p.error.empty() && o.summary == "-" && textToStandardOutput) {
    p.error = "the summary and the text cannot both go to standard output; give --summary FILE";
  }
  if (p.error.empty() && o.inputs.memoFile && std::ranges::find(o.tables, "-") == o.tables.end()) {
    p.error = "option --memo-file is the memo file of a table on standard input (-)";
  }
  if (p.error.empty() && o.ToServer()) {
    // A server is loaded by pgsql, the format it takes, without -f as with it.
    if (o.Prn()) o.format.format = exporter::Format::Pgsql;
    if (!o.Pgsql()) {
      p.error = "-o postgresql://... loads into a server, which takes --format pgsql";
    } else if (exporter::HoldsPassword(*o.output)) {
      // Other users see a command line; the password itself is never shown.
      p.error =
          "the connection URI holds a password, which any user of this machine can read on "
          "the command line; put it in ~/.pgpass or PGPASSWORD";
    }
  }
  if (p.error.empty()) p.error = exporter::CheckFormatOptions(o.format, o.tables.size());
  const exporter::Format f = o.format.format;
  if (p.error.empty() && o.bom && f != exporter::Format::Csv && f != exporter::Format::Tsv) {
    p.error = "option --bom is for csv and tsv";
  }
  if (p.error.empty() && o.delimiter && f != exporter::Format::Csv) {
    p.error = "option --delimiter is for csv";
  }
  if (p.error.empty() && o.busyGiven && !o.Sqlite()) {
    p.error = "option --busy-timeout is for --format sqlite";
  }
  if (p.error.empty() && o.format.table && exporter::ReservedSqlName(*o.format.table)) {
    p.error = "option --table: SQLite keeps names beginning sqlite_ for itself, not '" +
              TerminalSafe(*o.format.table) + "'";
  }
  if (p.error.empty()) p.error = CheckInto(o);
  if (p.error.empty() && o.format.encoding) {
    o.encoding = codepage::FindByName(*o.format.encoding);
    if (!o.encoding) {
      p.error = "option --encoding accepts " + codepage::AcceptedNames() + ", not '" +
                TerminalSafe(*o.format.encoding) + "'";
    }
  }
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

// Where each table's text goes.
struct OutputPlan {
  // A descriptor of this process (standard output for -o -, or one -o names) takes every
  // table's text, under `stream` in messages.
  bool toStandardOutput = false;
  int descriptor = STDOUT_FILENO;
  std::string stream = "standard output";
  std::optional<fs::path> directory;
  std::optional<fs::path> file;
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
  std::string For(const inputs::TableInput& input) const {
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
};

// The number the interactive program gives a failed output operation (5 access denied, 101
// disk write error, ...).
int OutputErrorNumber(const exporter::OutputError& failure, platform::IoOperation operation) {
  if (failure.status != 0) return failure.status;
  if (failure.error == 0) return 101;
  return platform::DosErrorFromHost({failure.error, std::generic_category()}, operation);
}

// What the tables of one thread of a run share: the outputs written so far (a later table's
// output must not replace an earlier one's), the database of -o FILE.sqlite, the server of
// -o postgresql://...
struct SharedOutputs {
  // --into: what the tables appended so far have in common.
  struct Combined {
    std::optional<exporter::OutputFile> file;  // the text or script, under its temporary name
    std::vector<dbf::FieldInfo> fields;        // the first table's, which every other matches
    std::vector<dbf::Codec> codecs;
    std::string first;            // the name of that table; empty before it
    std::uint64_t tables = 0;     // the tables whose records are in
    std::string lost;             // why the file was lost part-way, when it was
    std::vector<bool> exactText;  // sqlite: the columns of exact text the first table made
  };
  Combined into;
  std::set<FileId> written;
  std::optional<exporter::SqliteDatabase> database;
  std::optional<exporter::PgsqlConnection> connection;
  int connectionFailed = 0;
};

// A field as its type is written: NAME C(30), PRICE N(12,2).
std::string FieldShown(const dbf::FieldInfo& field) {
  std::string text =
      TerminalSafe(field.name) + " " + field.type + "(" + std::to_string(field.width);
  if (field.decimals != 0) text += "," + std::to_string(field.decimals);
  return text + ")";
}

// The first way the fields of a table differ from those of the first table: names, types,
// widths and decimals, in order, and how each is stored; empty when they are alike.
std::string FieldDifference(std::span<const dbf::FieldInfo> first,
                            std::span<const dbf::Codec> firstCodecs,
                            std::span<const dbf::FieldInfo> fields,
                            std::span<const dbf::Codec> codecs) {
  const std::size_t common = std::min(first.size(), fields.size());
  for (std::size_t k = 0; k < common; ++k) {
    const dbf::FieldInfo& a = first[k];
    const dbf::FieldInfo& b = fields[k];
    const std::string place = "field " + std::to_string(k + 1) + " is ";
    if (a.name != b.name || a.type != b.type || a.width != b.width || a.decimals != b.decimals) {
      return place + FieldShown(b) + ", not " + FieldShown(a);
    }
    if (firstCodecs[k] != codecs[k] || a.binary != b.binary) {
      return place + FieldShown(b) + " stored as another flavour of table stores it";
    }
  }
  if (first.size() == fields.size()) return {};
  const std::string counts = "it has " + std::to_string(fields.size()) + " fields, not " +
                             std::to_string(first.size()) + ": field " +
                             std::to_string(common + 1) + " ";
  return fields.size() > first.size() ? counts + FieldShown(fields[common]) + " is one more"
                                      : counts + FieldShown(first[common]) + " is missing";
}

class BatchConverter {
 public:
  // `workers`: the export threads each table may have beside its own.
  BatchConverter(const ConvertOptions& options, std::ostream& messages, bool onTerminal,
                 host::HostIo& io, SharedOutputs& shared, unsigned workers)
      : options_(options),
        messages_(messages),
        progressShown_(onTerminal && !options.quiet),
        io_(io),
        reports_(messages, "korvelin convert"),
        workers_(workers),
        written_(shared.written),
        database_(shared.database),
        connection_(shared.connection),
        connectionFailed_(shared.connectionFailed),
        into_(shared.into) {}

  // Converts one table of the run (or reports why something given yields none); what became
  // of it is in Results(). `progressLabel`: its place in the run, " (3 of 40)".
  void Take(const inputs::TableInput& input, const OutputPlan& plan, std::string progressLabel) {
    if (input.kind == inputs::InputKind::Problem && input.warning) {
      reports_.Warning(input.name, input.problem);
      return;
    }
    results_.emplace_back().path = input.name;
    const auto start = std::chrono::steady_clock::now();
    if (input.kind == inputs::InputKind::Problem) {
      Report(input.name, input.number, input.problem);
    } else {
      progressLabel_ = std::move(progressLabel);
      ConvertReporting(input, plan);
    }
    results_.back().seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // The database every table went into, closed at the end of the run; the file of --into
  // put under its name.
  void CloseSharedOutputs() {
    if (database_) CloseDatabase(*database_, database_->Name());
    if (into_.file) {
      try {
        into_.file->CommitHeld();
      } catch (const exporter::OutputError& failure) {
        Report(into_.file->Name(), OutputErrorNumber(failure, platform::IoOperation::Write),
               failure.what());
        into_.lost = failure.what();
      }
    }
    // A file lost part-way holds none of the tables' records.
    if (!into_.lost.empty()) {
      for (TableResult& result : results_) result.output.clear();
    }
  }

  std::vector<TableResult>& Results() { return results_; }
  bool Failed() const { return failed_; }
  bool UsageFailed() const { return usage_; }

 private:
  void Fail(int /*number*/) { failed_ = true; }
  void UsageFailure() { usage_ = true; }

  // The summary's record of the table being converted (empty before the first).
  TableResult& Current() {
    if (results_.empty()) results_.emplace_back();
    return results_.back();
  }

  void Report(const std::string& what, int number, std::string_view context,
              std::string_view detail = {}, std::string_view flavour = {}) {
    reports_.Error(what, number, context, detail, flavour);
    Fail(number);
    TableResult& result = Current();
    if (result.errorNumber == 0) {
      result.errorNumber = number;
      result.errorText = TableMessages::Text(number);
      result.errorContext = std::string(context);
      if (!detail.empty()) result.errorContext += "; " + std::string(detail);
    }
  }

  // A warning, with its kind for the summary and what it counts, where it counts something.
  void Warn(const std::string& table, const std::string& text, std::string kind,
            std::uint64_t count = 0) {
    reports_.Warning(table, text);
    TableWarning& warning = Current().warnings.emplace_back();
    warning.kind = std::move(kind);
    warning.text = text;
    warning.count = count;
  }

  void ReportTable(const std::string& table, const dbf::TableError& e,
                   std::string_view detail = {}) {
    std::string said(detail);
    if (const std::string_view rescue = Rescue(e); !rescue.empty()) {
      said += (said.empty() ? "" : "; ") + std::string(rescue);
    }
    Report(table, TableErrorNumber(e), e.context, said, FlavourAdvice(e, AllTypes()));
  }

  // What converts a damaged table all the same, when an option would.
  std::string_view Rescue(const dbf::TableError& e) const {
    if (e.number == dbf::MemoError && !options_.format.memoBlank) {
      return "use --memo blank to convert the table with these memos left blank";
    }
    if (options_.Prn() || options_.salvage) return {};  // the records before are kept
    if (e.number == dbf::TableCutShort || e.number == dbf::MemoError) {
      return "use --salvage to keep the records read before the damage";
    }
    return {};
  }

  // --salvage keeps the records before a table's own fault (a cut, a damaged memo), never
  // those before a failed host call.
  bool Salvaged(const dbf::TableError& e) const { return options_.salvage && e.number != 0; }

  // ConvertOne, with any failure it did not foresee (memory or threads exhausted) reported as
  // every failure is: its output, unwound, is discarded before the report.
  void ConvertReporting(const inputs::TableInput& input, const OutputPlan& plan) {
    const std::string& tableName = input.name;
    try {
      ConvertOne(input, plan);
    } catch (const std::exception& failure) {
      constexpr int NotEnoughMemory = 8;  // the number the host's layer gives it
      Report(tableName, NotEnoughMemory,
             std::string("the conversion could not go on: ") + failure.what());
    }
  }

  // What one table's output is made of: the fields chosen, in output order, and the rules
  // for their values.
  struct Selection {
    std::vector<std::size_t> shown;  // indexes into the header's fields
    std::vector<dbf::FieldInfo> fields;
    exporter::WriterOptions writer;
    codepage::CodePage page = codepage::CodePage::Raw();
    std::uint64_t undefined = 0;  // bytes the page leaves undefined
    // Every file the table is read from, which the output must never replace: the table, its
    // memo file, its .cpg file.
    std::vector<std::string> sources;
  };

  // The new formats read every flavour; prn only with -x.
  bool AllTypes() const { return options_.allTypes || !options_.Prn(); }

  void ConvertOne(const inputs::TableInput& input, const OutputPlan& plan) {
    input_ = &input;
    const std::string& tableName = input.name;
    const bool toStandardOutput = plan.ToStandardOutput(input);
    // -o FILE.sqlite or --into: one database for every table given.
    const bool shared = options_.Sqlite() && (plan.file || plan.into);
    // --into in a text or a script: one file for every table given.
    const bool combined = plan.into && !options_.Sqlite() && !toStandardOutput;
    const bool into = plan.into || plan.intoTable;
    // The output as named (for messages), and the descriptor or file its name leads to.
    const std::string where = toStandardOutput ? plan.stream : plan.For(input);
    int descriptor = toStandardOutput ? plan.descriptor : -1;
    std::string outputPath;
    dbf::TableReader reader(io_);
    Selection selection;
    if (!OpenTable(tableName, reader, selection)) return;
    if (into && !MatchesFirst(tableName, reader, selection, where)) return;
    if (!toStandardOutput && !plan.server) {
      if (!MakeParents(tableName, where, plan)) return;
      if (!Resolve(where, descriptor, outputPath)) return;
      if (descriptor < 0 && !CheckOutput(tableName, outputPath, shared, selection.sources)) return;
    }
    std::optional<exporter::OutputFile> file;
    exporter::OutputFile* text = nullptr;  // the file or stream of the text, when there is one
    std::optional<exporter::SqliteDatabase> own;
    exporter::SqliteDatabase* database = nullptr;
    std::unique_ptr<exporter::RecordWriter> workbook;
    try {
      if (plan.server) {
        if (!Connected(tableName, *plan.server)) return;
      } else if (shared) {
        if (!database_) database_.emplace(io_, outputPath, options_.busyMilliseconds);
        database = &*database_;
      } else if (options_.Sqlite()) {
        database = &own.emplace(io_, outputPath, options_.busyMilliseconds);
      } else if (options_.Xlsx()) {
        workbook = std::make_unique<exporter::XlsxWriter>(
            io_, outputPath, fs::path(tableName).stem().string(), selection.writer);
      } else if (combined) {
        text = &CombinedFile(outputPath);
      } else if (descriptor >= 0) {
        file.emplace(io_, descriptor, where);
      } else {
        file.emplace(io_, outputPath);
        // The text can be made again from the table: the rename alone keeps a failed run from
        // leaving anything under the output's name, and a sync would double the time taken.
        file->SyncOnCommit = false;
      }
    } catch (const exporter::OutputError& failure) {
      Report(where, OutputErrorNumber(failure, platform::IoOperation::Open), failure.what());
      return;
    }
    if (options_.limit && !EndAtLimit(tableName, reader)) return;
    if (file) {
      text = &*file;
      StartText(*text);
    }
    // Appended to, the output has its header (or its SQL table) from the first table in.
    const bool appended = into && into_.tables > 0;
    if (appended) selection.writer.header = false;
    selection.writer.appendRows = appended;
    const std::uint64_t mark = combined ? text->BytesPut() : 0;
    bool complete = false;
    {
      std::unique_ptr<exporter::RecordWriter> writer;
      if (options_.Prn()) {
        writer = PrnWriterFor(reader, selection, *text);
      } else if (database != nullptr) {
        bool reserved = false;
        const std::string name = plan.intoTable.value_or(
            options_.format.table.value_or(SqlTableName(input.relative, &reserved)));
        if (reserved && !options_.format.table) {
          Warn(tableName,
               "SQLite keeps names beginning sqlite_ for itself; the SQL table is " + name +
                   " (or give --table NAME)",
               "reserved_name");
        }
        auto sqlite = std::make_unique<exporter::SqliteWriter>(*database, name, selection.writer);
        if (!KeepExactNumbers(tableName, reader, selection, *sqlite)) return;
        writer = std::move(sqlite);
      } else if (workbook) {
        writer = std::move(workbook);
      } else if (options_.Pgsql()) {
        writer = PgsqlWriterFor(tableName, selection, text, plan.intoTable, appended);
      } else {
        writer = TextWriter(options_.format.format, *text, selection.writer);
      }
      complete = Export(tableName, reader, selection, *writer, where, text);
    }
    if (combined) {
      complete = Appended(complete, mark);
    } else if (into && complete) {
      ++into_.tables;
    }
    if (complete && own) complete = CloseDatabase(*own, tableName);
    TableResult& result = Current();
    result.recordsRead = reader.RecordNumber();
    if (complete) result.output = where;
    if (complete && options_.format.DeletedRecords() == exporter::Deleted::Skip) {
      result.skippedDeleted = result.recordsRead - result.written;
    }
    if (complete && options_.strict && !result.warnings.empty()) {
      Report(tableName, WarningsExit, "converted with warnings, which --strict makes a failure");
    }
    if (complete && descriptor < 0 && !plan.server && !combined) {
      struct stat info {};
      if (host::StatAtRetrying(io_, AT_FDCWD, outputPath.c_str(), info, 0) == 0) {
        result.outputBytes = static_cast<std::uint64_t>(info.st_size);
      }
    }
    if (complete && descriptor < 0 && !shared && !plan.server && !combined) {
      // Only a file this run wrote is an earlier table's output: a table that could not be
      // opened leaves its name free for the next.
      if (auto id = IdOf(io_, outputPath)) written_.insert(*id);
    }
    // The table was only read: a failed close loses nothing and is not an error.
    reader.Close();
  }

  // prn's writer: varchar lengths are bits of _NullFlags, which is never among the fields
  // written.
  static std::unique_ptr<exporter::RecordWriter> PrnWriterFor(const dbf::TableReader& reader,
                                                              const Selection& selection,
                                                              exporter::OutputFile& file) {
    const dbf::TableHeader& h = reader.Header();
    auto prn = std::make_unique<exporter::PrnWriter>(file, selection.writer.workers,
                                                     selection.writer.header);
    const auto flags = h.nullFlagsField;
    prn->UseNullFlags(flags < 0 ? nullptr : &h.fields[static_cast<std::size_t>(flags)]);
    return prn;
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

  // `appended`: the SQL table is the one an earlier table of the run made, or checked.
  std::unique_ptr<exporter::RecordWriter> PgsqlWriterFor(const std::string& tableName,
                                                         const Selection& selection,
                                                         exporter::OutputFile* file,
                                                         const std::optional<std::string>& into,
                                                         bool appended) {
    exporter::PgsqlTable table;
    table.name = into.value_or(options_.format.table.value_or(TableStem(input_->relative)));
    table.schema = options_.format.schema;
    table.existing = appended ? exporter::Existing::Append
                              : options_.format.existing.value_or(exporter::Existing::Fail);
    table.createOnly = options_.format.createOnly;
    table.dataOnly = options_.format.dataOnly || appended;
    table.strict = options_.strict;
    auto warn = [this, tableName](const std::string& text) { Warn(tableName, text, "pgsql"); };
    if (file != nullptr) {
      return std::make_unique<exporter::PgsqlScriptWriter>(*file, std::move(table),
                                                           selection.writer, warn);
    }
    return std::make_unique<exporter::PgsqlLoadWriter>(*connection_, std::move(table),
                                                       selection.writer, warn);
  }

  // --limit N: the reader ends after the record that is the Nth chosen by --deleted. False
  // (reported) when a read fails.
  bool EndAtLimit(const std::string& tableName, dbf::TableReader& reader) {
    const exporter::Deleted deleted = options_.format.DeletedRecords();
    if (deleted == exporter::Deleted::Keep || *options_.limit == 0) {
      reader.EndAfter(*options_.limit);
      return true;
    }
    std::uint32_t chosen = 0;
    const bool read = reader.ScanStored([&](std::span<const std::uint8_t> record, std::uint32_t n) {
      if (exporter::Chosen(deleted, record[0]) && ++chosen == *options_.limit) reader.EndAfter(n);
      return chosen < *options_.limit;
    });
    if (!read) {
      const int error = errno;
      Report(
          tableName,
          platform::DosErrorFromHost({error, std::generic_category()}, platform::IoOperation::Read),
          std::string("failed reading the table's deletion flags: ") + std::strerror(error));
    }
    return read;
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

  // N and F fields holding numbers an SQL number column would round, found by a look at every
  // record chosen: their columns keep each value's exact text, and each is told once. False
  // (reported) when a read fails.
  bool KeepExactNumbers(const std::string& tableName, dbf::TableReader& reader,
                        const Selection& selection, exporter::SqliteWriter& writer) {
    exporter::ExactNumberScan scan(selection.fields);
    if (!scan.Needed()) return true;
    const exporter::Deleted deleted = options_.format.DeletedRecords();
    const bool read =
        reader.ScanStored([&](std::span<const std::uint8_t> record, std::uint32_t number) {
          if (exporter::Chosen(deleted, record[0])) scan.Scan(record, number);
          return true;
        });
    if (!read) {
      const int error = errno;
      Report(
          tableName,
          platform::DosErrorFromHost({error, std::generic_category()}, platform::IoOperation::Read),
          std::string("failed reading the table's numbers: ") + std::strerror(error));
      return false;
    }
    if (selection.writer.appendRows) return KeepColumnsOfFirst(tableName, selection, scan, writer);
    writer.KeepExactText(scan.AsText());
    if (options_.into) into_.exactText = scan.AsText();
    for (const std::string& warning : scan.Warnings()) Warn(tableName, warning, "exact_numbers");
    return true;
  }

  // --into: the columns are those the first table made, REAL or TEXT; a number a REAL column
  // rounds is warned of, naming the field.
  bool KeepColumnsOfFirst(const std::string& tableName, const Selection& selection,
                          const exporter::ExactNumberScan& scan, exporter::SqliteWriter& writer) {
    const std::vector<bool> wanted = scan.AsText();
    std::vector<bool> made = into_.exactText;
    made.resize(selection.fields.size(), false);
    for (std::size_t k = 0; k < wanted.size() && k < made.size(); ++k) {
      if (!wanted[k] || made[k]) continue;
      Warn(tableName,
           "field " + TerminalSafe(selection.fields[k].name) +
               " holds numbers its REAL column (made by " + TerminalSafe(into_.first) + ") rounds",
           "exact_numbers");
    }
    writer.KeepExactText(std::move(made));
    return true;
  }

  // The directories of the output's relative layout (a table found below a directory given
  // under -o DIR, or inside an archive, under -o DIR or beside it) are made as needed.
  bool MakeParents(const std::string& tableName, const std::string& outputPath,
                   const OutputPlan& plan) {
    const bool layout = plan.directory || input_->kind == inputs::InputKind::Member;
    if (!layout || plan.file || input_->relative.find('/') == std::string::npos) return true;
    std::error_code error;
    fs::create_directories(fs::path(outputPath).parent_path(), error);
    if (!error) return true;
    Report(tableName,
           platform::DosErrorFromHost({error.value(), std::generic_category()},
                                      platform::IoOperation::Open),
           "cannot make the directory of " + TerminalSafe(outputPath) + ": " + error.message());
    return false;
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
    if (auto error = inputs::OpenInput(io_, *input_, options_.inputs, readerOptions, reader)) {
      ReportTable(tableName, *error);
      return false;
    }
    // The table's file (an archive for its members; none for standard input) comes first.
    const bool onDisk = input_->kind == inputs::InputKind::File;
    if (!input_->path.empty()) selection.sources.push_back(input_->path);
    if (!CheckHeader(tableName, reader)) return false;
    const dbf::TableHeader& h = reader.Header();
    TableResult& result = Current();
    result.flavour = std::string(h.flavour.words);
    result.recordsInHeader = h.recordCount;
    const std::string unknown = exporter::SelectFields(h.fields, options_.format, selection.shown);
    if (!unknown.empty()) {
      reports_.Line(tableName, TerminalSafe(unknown));
      UsageFailure();
      return false;
    }
    for (std::size_t i : selection.shown) selection.fields.push_back(h.fields[i]);
    // Memo text is read for the new formats only, and only when a memo field is written: a
    // missing memo file does not stand in the way of the other fields.
    const bool memos = !options_.Prn() && std::ranges::any_of(selection.shown, [&h](std::size_t i) {
      return h.codecs[i] == dbf::Codec::MemoDigits || h.codecs[i] == dbf::Codec::MemoLe32;
    });
    if (memos) {
      if (auto error = reader.OpenMemo()) {
        ReportTable(tableName, *error);
        return false;
      }
    }
    if (std::string memo = onDisk ? MemoFileOf(tableName, reader) : std::string(); !memo.empty()) {
      selection.sources.push_back(std::move(memo));
    }
    selection.writer = options_.format.Writer();
    if (options_.delimiter) selection.writer.delimiter = *options_.delimiter;
    selection.writer.workers = workers_;
    if (!options_.Prn()) {
      const dbf::TableEncoding encoding = dbf::ChooseTableEncoding(
          io_, onDisk ? tableName : std::string(), reader, options_.encoding);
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
        Warn(tableName, notice, "code_page_guess");
      }
      selection.page = encoding.choice.page;
      result.codePage = std::string(encoding.choice.page.Name());
      result.codePageSource = std::string(codepage::SourceName(encoding.choice.source));
      result.codePageReason = encoding.choice.reason;
      selection.writer.decode = DecoderFor(selection.page, selection.undefined);
      if (selection.writer.decode) selection.writer.page = selection.page;
      if (!options_.shortNames) UseLongNames(tableName, h, selection);
      // Names are compared as they are written: two that differ only in bytes the page leaves
      // undefined are one name. Their bytes are not counted with the text's.
      std::uint64_t inNames = 0;
      const std::string renamed =
          MakeNamesUnique(selection.fields, DecoderFor(selection.page, inNames));
      if (!renamed.empty()) Warn(tableName, renamed, "renamed_fields");
    }
    // An SQL table needs a column: a table without fields still gives its records' flags.
    if ((options_.Sqlite() || options_.Pgsql()) && selection.fields.empty()) {
      selection.writer.deletedColumn = true;
    }
    if (selection.writer.deletedColumn) {
      selection.writer.deletedName = DeletedColumnName(selection.fields);
      if (selection.writer.deletedName != "_deleted") {
        Warn(tableName,
             "a field is named _deleted; the deletion flag's column is " +
                 selection.writer.deletedName,
             "deleted_column");
      }
    }
    if (options_.sourceColumn) NameSourceColumn(tableName, selection);
    return true;
  }

  // --source-column: each record's table, as the run names it, in a column renamed as the
  // deletion flag's is when a field (or that column) has its name.
  void NameSourceColumn(const std::string& tableName, Selection& selection) {
    exporter::WriterOptions& writer = selection.writer;
    writer.source = input_->name;
    writer.sourceName =
        FreeColumnName(selection.fields, *options_.sourceColumn,
                       writer.deletedColumn ? std::string_view(writer.deletedName) : "");
    if (writer.sourceName != *options_.sourceColumn) {
      Warn(tableName,
           "the name " + TerminalSafe(*options_.sourceColumn) + " is taken; the source column is " +
               TerminalSafe(writer.sourceName),
           "source_column");
    }
  }

  // --into: the table's fields (those chosen, in order) must be the first table's; else it is
  // not appended, reported, and false.
  bool MatchesFirst(const std::string& tableName, const dbf::TableReader& reader,
                    const Selection& selection, const std::string& where) {
    std::vector<dbf::Codec> codecs;
    for (const std::size_t i : selection.shown) codecs.push_back(reader.Header().codecs[i]);
    if (into_.first.empty()) {
      into_.first = tableName;
      into_.fields = selection.fields;
      into_.codecs = std::move(codecs);
      return true;
    }
    const std::string difference =
        FieldDifference(into_.fields, into_.codecs, selection.fields, codecs);
    if (difference.empty()) return true;
    Report(tableName, dbf::InvalidFieldType,
           "its fields differ from those of " + TerminalSafe(into_.first) + ": " + difference,
           "nothing of it is appended to " + TerminalSafe(where));
    return false;
  }

  // The file of --into, made by the first table that gets this far. Throws OutputError.
  exporter::OutputFile& CombinedFile(const std::string& path) {
    if (!into_.lost.empty()) throw exporter::OutputError(0, into_.lost);
    if (!into_.file) {
      into_.file.emplace(io_, path);
      into_.file->SyncOnCommit = false;
      into_.file->HoldCommit();
      StartText(*into_.file);
    }
    return *into_.file;
  }

  // The records of a table that failed are taken out of the file of --into again, which keeps
  // those of the tables before: true when the table's records are in. A file that failed to
  // be written is lost, and the tables after it are not converted.
  bool Appended(bool complete, std::uint64_t mark) {
    if (complete) {
      ++into_.tables;
      return true;
    }
    try {
      into_.file->TruncateTo(mark);
    } catch (const exporter::OutputError&) {
      into_.lost = "not appended: " + TerminalSafe(into_.file->Name()) +
                   " was lost when an earlier table could not be written to it";
      into_.file.reset();
    }
    return false;
  }

  // A new file of text begins: a byte order mark when asked, and its writing behind.
  void StartText(exporter::OutputFile& text) {
    // A spreadsheet program reads UTF-8 text as UTF-8 only after a byte order mark.
    if (options_.bom && !text.Streams()) text.Put(std::string_view("\xEF\xBB\xBF"));
    // The writing would bound the time on this thread, beside the laying of the text.
    if (exporter::HelperThread::WritingBehindWorthwhile(workers_)) text.WriteBehind();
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

  // The long names the table's database container gives its fields, for the columns; without
  // the container, or when it cannot be read, the short names, with a warning.
  void UseLongNames(const std::string& tableName, const dbf::TableHeader& h, Selection& selection) {
    const dbf::LongFieldNames found = dbf::ReadLongFieldNames(io_, tableName, h);
    if (!found.container.empty()) selection.sources.push_back(found.container);
    if (!found.problem.empty()) {
      Warn(tableName, found.problem + "; its fields keep their short names (see --short-names)",
           "long_names");
    }
    if (found.names.empty()) return;
    for (std::size_t k = 0; k < selection.shown.size(); ++k) {
      selection.fields[k].name = found.names[selection.shown[k]];
    }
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
      Warn(table, "the header marks the table as encrypted; its text may be unreadable",
           "encrypted");
    }
    if (reader.RecordsPresent() > h.recordCount) {
      Warn(table,
           "the header counts " + std::to_string(h.recordCount) + " records, the file holds " +
               std::to_string(reader.RecordsPresent()) + "; only the counted records are converted",
           "records_beyond_count", reader.RecordsPresent() - h.recordCount);
    }
    return true;
  }

  // How far a table got: "2570 of 20000 records written to out.csv", or for an output that
  // is discarded, that it is left as it was.
  static std::string Written(std::uint64_t records, const dbf::TableReader& reader,
                             const std::string& where, bool kept) {
    std::string text = std::to_string(records) + " of " +
                       std::to_string(reader.Header().recordCount) + " records written";
    return kept ? text + " to " + where : text + ", none kept (" + where + " is left as it was)";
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
    if (!shared && written_.contains(*target)) {
      reports_.Line(tableName, TerminalSafe(outputPath) +
                                   " is already the output of an earlier table; use -o DIR or "
                                   "rename");
      UsageFailure();
      return false;
    }
    return true;
  }

  // The values a writer does not lay from the stored bytes: decoded by the reader, memo text
  // read, impossible dates and dates out of range noted for the warnings (not for prn, which
  // shows a date's digits as stored and scans its runs itself).
  class ReaderValues final : public exporter::ValueSource {
   public:
    ReaderValues(dbf::TableReader& reader, const Selection& selection, InvalidDates* dates,
                 OutOfRangeDates* range)
        : reader_(reader), selection_(selection), dates_(dates), range_(range) {}

    bool Decode(std::span<const std::uint8_t> record, std::uint32_t number, std::size_t column,
                dbf::FieldValue& value) override {
      if (!reader_.DecodeAt(record, number, selection_.shown[column], value)) return false;
      if (dates_ != nullptr) dates_->Check(selection_.fields[column], value, number);
      if (range_ != nullptr) range_->Check(column, value, number);
      return true;
    }

   private:
    dbf::TableReader& reader_;
    const Selection& selection_;
    InvalidDates* dates_;
    OutOfRangeDates* range_;
  };

  // What a table's export notes beside the writing, for its warnings.
  struct Notes {
    Notes(const dbf::TableHeader& h, const Selection& selection)
        : breaks(h), range(selection.fields) {}
    LineBreakScan breaks;  // prn: CR and LF in character and numeric fields
    InvalidDates dates;
    OutOfRangeDates range;
  };

  // Writes the table's records, run by run as the reader gives them, and commits the output:
  // true when the output stands complete. A failure keeps nothing of the table (a transaction
  // undone, a file discarded), but on standard output, a device or a pipe the records before
  // it have gone out; prn keeps the text of the records before a damaged one, as the
  // interactive program does, and so does --salvage. `text`: the text output, null for a
  // database.
  bool Export(const std::string& tableName, dbf::TableReader& reader, const Selection& selection,
              exporter::RecordWriter& writer, const std::string& where,
              const exporter::OutputFile* text) {
    const bool prn = options_.Prn();
    // A pgsql script commits nothing of a table that failed, on a stream as in a file.
    const bool streamed = text != nullptr && text->Streams() && !options_.Pgsql();
    const dbf::TableHeader& h = reader.Header();
    Notes notes(h, selection);
    ReaderValues source(reader, selection, prn ? nullptr : &notes.dates,
                        prn ? nullptr : &notes.range);
    exporter::StoredRun run;
    run.recordLength = h.recordLength;
    run.deleted = options_.format.DeletedRecords();
    std::vector<dbf::Codec> codecs;
    for (const std::size_t i : selection.shown) codecs.push_back(h.codecs[i]);
    std::uint64_t converted = 0;
    const bool bar =
        progressShown_ && std::uint64_t{h.recordCount} * h.recordLength >= ProgressMinBytes;
    try {
      writer.BeginStored(selection.fields, codecs, h.recordLength);
      for (run.records = reader.NextRecords(); !run.records.empty();
           run.records = reader.NextRecords()) {
        run.firstNumber = reader.RecordNumber() -
                          static_cast<std::uint32_t>(run.records.size() / h.recordLength) + 1;
        if (prn) ScanForPrn(run, h, selection, notes);
        if (!writer.WriteRun(run, source, converted)) break;
        if (bar) DrawProgress(tableName, reader.RecordNumber(), h.recordCount);
      }
      Current().written = converted;
      if (bar) messages_ << "\r\x1b[K" << std::flush;
      if (reader.Error() && !KeepsDamaged(tableName, reader, converted, where, streamed)) {
        return false;
      }
      // A workbook is assembled and compressed as it closes, which takes about as long again.
      if (bar && options_.Xlsx()) {
        messages_ << "\r" << TerminalSafe(fs::path(tableName).filename().string())
                  << ": writing the workbook" << std::flush;
      }
      writer.Finish();
      if (bar) messages_ << "\r\x1b[K" << std::flush;
    } catch (const exporter::OutputError& failure) {
      if (bar) messages_ << "\r\x1b[K" << std::flush;
      // On a stream only the records whose whole text went out count.
      Report(tableName, OutputErrorNumber(failure, platform::IoOperation::Write), failure.what(),
             streamed ? Written(text->RecordsDelivered(), reader, where, true)
                      : Written(converted, reader, where, false));
      return false;
    }
    WarnOfNotes(tableName, reader, selection, writer, notes);
    // prn keeps the text before a damaged record; salvaged, the output stands with the
    // records read, and the failure sets the exit status.
    return prn || !reader.Error() || Salvaged(*reader.Error());
  }

  // The reader's failure, reported: true when the output keeps the records before it (a
  // stream, prn's text of a damaged table, --salvage), false when it is discarded. A host call
  // that failed while reading leaves the text short for no fault of the table.
  bool KeepsDamaged(const std::string& tableName, const dbf::TableReader& reader,
                    std::uint64_t converted, const std::string& where, bool streamed) {
    const dbf::TableError& error = *reader.Error();
    if (options_.Prn() && error.number == 0 && !streamed) {
      ReportTable(tableName, error, "nothing written to " + where);
      return false;
    }
    const bool kept = streamed || options_.Prn() || Salvaged(error);
    ReportTable(tableName, error,
                Written(converted, reader, where, kept) +
                    (!options_.Prn() && Salvaged(error) ? " (kept by --salvage)" : ""));
    return kept;
  }

  // prn lays its values from the stored bytes: the records chosen are scanned for the
  // warnings instead.
  static void ScanForPrn(const exporter::StoredRun& run, const dbf::TableHeader& h,
                         const Selection& selection, Notes& notes) {
    if (run.deleted == exporter::Deleted::Keep) {
      notes.breaks.Scan(run.records, run.recordLength, run.firstNumber);
      notes.range.Scan(h, selection.shown, run.records, run.firstNumber);
      return;
    }
    std::uint32_t number = run.firstNumber;
    for (std::size_t at = 0; at < run.records.size(); at += run.recordLength, ++number) {
      const auto record = run.records.subspan(at, run.recordLength);
      if (!exporter::Chosen(run.deleted, record[0])) continue;
      notes.breaks.Scan(record, run.recordLength, number);
      notes.range.Scan(h, selection.shown, record, number);
    }
  }

  void WarnOfNotes(const std::string& tableName, const dbf::TableReader& reader,
                   const Selection& selection, const exporter::RecordWriter& writer,
                   const Notes& notes) {
    if (options_.Prn()) {
      if (!notes.breaks.Summary().empty()) {
        Warn(tableName, notes.breaks.Summary(), "line_breaks");
      }
      for (const std::string& warning : notes.range.Summaries("left blank")) {
        Warn(tableName, warning, "dates_out_of_range");
      }
      return;
    }
    // A workbook leaves the dates it cannot hold empty; pgsql warns of its own invalid dates,
    // which it loads as null.
    const bool workbook = options_.Xlsx();
    if (const std::string warning =
            options_.Pgsql() ? std::string()
                             : notes.dates.Summary(workbook ? "left empty" : "written as stored");
        !warning.empty()) {
      Warn(tableName, warning, "invalid_dates");
    }
    if (const std::string warning = MemoSummary(reader); !warning.empty()) {
      Warn(tableName, warning, "memos_blank", reader.BlankedMemos());
    }
    if (const std::string warning = UndefinedSummary(selection); !warning.empty()) {
      Warn(tableName, warning, "undefined_bytes", selection.undefined);
    }
    if (const std::string warning = EmptyLinesSummary(writer); !warning.empty()) {
      Warn(tableName, warning, "empty_lines");
    }
    for (const std::string& warning :
         notes.range.Summaries(workbook ? "left empty" : "written as null")) {
      Warn(tableName, warning, "dates_out_of_range");
    }
    for (const std::string& warning : writer.Warnings()) Warn(tableName, warning, "format");
  }

  static std::string MemoSummary(const dbf::TableReader& reader) {
    if (reader.BlankedMemos() == 0) return {};
    return std::to_string(reader.BlankedMemos()) + " memos could not be read and are blank (" +
           reader.FirstMemoProblem() + ")";
  }

  // tsv has no quoting: a record whose only field is empty is an empty line.
  std::string EmptyLinesSummary(const exporter::RecordWriter& writer) const {
    const auto* text = dynamic_cast<const exporter::PlannedTextWriter*>(&writer);
    if (options_.format.format != exporter::Format::Tsv || text == nullptr ||
        text->EmptyLines() == 0) {
      return {};
    }
    return std::to_string(text->EmptyLines()) +
           " records are empty lines (their only field is empty), which many readers skip; "
           "--deleted keep adds a column";
  }

  static std::string UndefinedSummary(const Selection& selection) {
    if (selection.undefined == 0) return {};
    return std::to_string(selection.undefined) + " bytes of text are not characters of " +
           std::string(selection.page.Name()) + " and are written as U+FFFD (see --encoding)";
  }

  void DrawProgress(const std::string& tableName, std::uint32_t done, std::uint32_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;
    constexpr int width = 30;
    const int filled = static_cast<int>(std::uint64_t{done} * width / total);
    const int percent = static_cast<int>(std::uint64_t{done} * 100 / total);
    messages_ << "\r" << TerminalSafe(fs::path(tableName).filename().string()) << progressLabel_
              << " [" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << percent
              << "%" << std::flush;
  }

  const ConvertOptions& options_;
  std::ostream& messages_;
  bool progressShown_;
  host::HostIo& io_;
  TableMessages reports_;
  const unsigned workers_;  // the same for every table of the run
  std::set<FileId>& written_;
  std::optional<exporter::SqliteDatabase>& database_;     // -o FILE.sqlite
  std::optional<exporter::PgsqlConnection>& connection_;  // -o postgresql://...
  int& connectionFailed_;  // the error number of a server that could not be reached
  SharedOutputs::Combined& into_;
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool failed_ = false;                        // a table failed
  bool usage_ = false;                         // a usage error
  const inputs::TableInput* input_ = nullptr;  // the table being converted
  std::vector<TableResult> results_;
  std::string progressLabel_;  // " (3 of 40)"
};

// The run summary, to a file or standard output: false when it could not be written.
bool WriteRunSummary(const ConvertOptions& options, const std::vector<TableResult>& results,
                     int status) {
  const std::string_view format = exporter::Extension(options.format.format);
  if (*options.summary == "-") {
    WriteSummary(std::cout, format, results, status, options.times);
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  std::ofstream out(*options.summary, std::ios::binary | std::ios::trunc);
  WriteSummary(out, format, results, status, options.times);
  out.close();
  return static_cast<bool>(out);
}

// A table's place in the run for its progress line: " (3 of 40)", nothing for a run of one.
std::vector<std::string> ProgressLabels(const std::vector<inputs::TableInput>& tables) {
  std::size_t count = 0;
  for (const inputs::TableInput& input : tables) count += input.kind != inputs::InputKind::Problem;
  std::vector<std::string> labels(tables.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < tables.size() && count > 1; ++i) {
    if (tables[i].kind == inputs::InputKind::Problem) continue;
    labels[i] = " (" + std::to_string(++n) + " of " + std::to_string(count) + ")";
  }
  return labels;
}

// The tables one after the other on this thread; --fail-fast stops at the first failure.
void RunInOrder(const ConvertOptions& options, std::ostream& messages, bool onTerminal,
                host::HostIo& io, const OutputPlan& plan,
                const std::vector<inputs::TableInput>& tables, std::vector<TableResult>& results,
                bool& failed, bool& usage) {
  SharedOutputs shared;
  BatchConverter converter(options, messages, onTerminal, io, shared, options.format.Workers());
  const std::vector<std::string> labels = ProgressLabels(tables);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    converter.Take(tables[i], plan, labels[i]);
    if (options.failFast && converter.Failed() && i + 1 < tables.size()) {
      TableMessages(messages, "korvelin convert")
          .Line("stopped",
                "a table failed and --fail-fast was given; the tables after it are not converted");
      break;
    }
  }
  converter.CloseSharedOutputs();
  results = std::move(converter.Results());
  failed = converter.Failed();
  usage = converter.UsageFailed();
}

// The export threads each of `jobs` tables at once may have beside its own: the cores are
// shared among the tables, and a table's share beyond its own thread goes to its workers
// (--threads, where it fits in the share; else as many as the share has, none below three).
unsigned WorkersBeside(const ConvertOptions& options, unsigned jobs) {
  const unsigned share = std::max(exporter::HelperThread::Cores() / jobs, 1u);
  if (options.format.threads) return std::min(*options.format.threads, share - 1);
  return share < 3 ? 0 : std::min(share - 1, 3u);
}

// The tables on `jobs` threads. The tables whose outputs have one name go in order on one
// thread, so that each finds what the one before it left, as in order; every table's messages
// are kept and written in the order of the run, so outputs, messages and summary are the same
// for any number of threads.
void RunAtOnce(const ConvertOptions& options, std::ostream& messages, host::HostIo& io,
               const OutputPlan& plan, const std::vector<inputs::TableInput>& tables, unsigned jobs,
               std::vector<TableResult>& results, bool& failed, bool& usage) {
  const std::size_t n = tables.size();
  std::vector<std::vector<std::size_t>> groups;
  std::map<std::string, std::size_t> groupOf;
  for (std::size_t i = 0; i < n; ++i) {
    const bool output = tables[i].kind != inputs::InputKind::Problem;
    const std::string key = output ? fs::path(plan.For(tables[i])).lexically_normal().string()
                                   : "\n" + std::to_string(i);
    const auto [at, fresh] = groupOf.emplace(key, groups.size());
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  std::vector<std::ostringstream> texts(n);
  std::vector<std::vector<TableResult>> outcomes(n);
  std::vector<char> failures(n, 0), usages(n, 0);
  std::vector<bool> done(n, false);
  std::mutex lock;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  // No more threads than runs of tables, which share the cores among them.
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, groups.size()));
  const unsigned workers = WorkersBeside(options, jobs);
  auto work = [&] {
    // The signals that end the command are taken on the thread that waits.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    for (std::size_t g = next++; g < groups.size(); g = next++) {
      SharedOutputs shared;
      for (const std::size_t i : groups[g]) {
        BatchConverter converter(options, texts[i], false, io, shared, workers);
        converter.Take(tables[i], plan, {});
        outcomes[i] = std::move(converter.Results());
        failures[i] = converter.Failed();
        usages[i] = converter.UsageFailed();
        const std::lock_guard<std::mutex> hold(lock);
        done[i] = true;
        finished.notify_one();
      }
    }
  };
  std::vector<std::jthread> threads;
  for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(work);
  for (std::size_t i = 0; i < n; ++i) {
    std::unique_lock<std::mutex> hold(lock);
    finished.wait(hold, [&] { return done[i]; });
    hold.unlock();
    messages << texts[i].str() << std::flush;
    for (TableResult& result : outcomes[i]) results.push_back(std::move(result));
    failed = failed || failures[i] != 0;
    usage = usage || usages[i] != 0;
  }
  threads.clear();
}

// The line a run of several tables ends with on a terminal: "korvelin convert: 40 tables, 39
// converted, 1 failed; 1200000 records written in 3.2 s".
std::string TotalLine(const std::vector<TableResult>& results, double seconds) {
  std::uint64_t failed = 0;
  std::uint64_t written = 0;
  for (const TableResult& result : results) {
    failed += result.errorNumber != 0 ? 1 : 0;
    written += result.written;
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.1f", seconds);
  return "korvelin convert: " + std::to_string(results.size()) + " tables, " +
         std::to_string(results.size() - failed) + " converted, " + std::to_string(failed) +
         " failed; " + std::to_string(written) + " records written in " + time + " s\n";
}

// Converts every table of the run; the exit status.
int RunTables(const ConvertOptions& options, std::ostream& messages, bool onTerminal,
              host::HostIo& io, const OutputPlan& plan,
              const std::vector<inputs::TableInput>& tables) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<TableResult> results;
  bool failed = false;
  bool usage = false;
  // One database, server or file of --into, standard output, or a run that stops at a
  // failure: in order.
  const bool inOrder =
      options.jobs <= 1 || tables.size() <= 1 || options.failFast || plan.toStandardOutput ||
      options.into || (options.Sqlite() && plan.file) || plan.server ||
      std::ranges::any_of(tables, [&plan](const inputs::TableInput& input) {
        return input.kind != inputs::InputKind::Problem && plan.ToStandardOutput(input);
      });
  if (inOrder) {
    RunInOrder(options, messages, onTerminal, io, plan, tables, results, failed, usage);
  } else {
    RunAtOnce(options, messages, io, plan, tables, options.jobs, results, failed, usage);
  }
  int status = usage ? UsageExit : failed ? FailedExit : 0;
  if (options.summary && !WriteRunSummary(options, results, status)) {
    TableMessages(messages, "korvelin convert")
        .Line(*options.summary, "the run summary could not be written");
    if (status == 0) status = FailedExit;
  }
  if (onTerminal && !options.quiet && results.size() > 1) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    messages << TotalLine(results, seconds) << std::flush;
  }
  return status;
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

// Where --into NAME puts every table's records: NAME is the file (under -o DIR: in it); for
// sqlite and pgsql the SQL table, in the database or script -o names, or else NAME.sqlite or
// NAME.sql under -o DIR or beside the first table. The usage error, or empty.
std::string PlanInto(const ConvertOptions& options, const std::vector<inputs::TableInput>& tables,
                     OutputPlan& plan) {
  const std::string& name = *options.into;
  const bool sql = options.Sqlite() || options.Pgsql();
  if (sql) plan.intoTable = name;
  // A server, or a script on a stream, takes each table in a transaction of its own.
  if (plan.server || (options.Pgsql() && plan.toStandardOutput)) return {};
  if (plan.toStandardOutput) {
    return "option --into writes one file, which standard output cannot take back a failed "
           "table from; give -o DIR or none";
  }
  if (plan.file) {
    if (sql) plan.into = plan.file->string();
    if (sql) return {};
    return "option --into names the file; give -o DIR for the directory it goes in, or none";
  }
  const fs::path file = sql ? name + "." + std::string(plan.extension) : name;
  if (plan.directory) {
    plan.into = (*plan.directory / file).string();
    return {};
  }
  const auto first = std::ranges::find_if(tables, [](const inputs::TableInput& input) {
    return input.kind != inputs::InputKind::Problem;
  });
  // A database or script is named for its SQL table, beside the first table.
  plan.into = sql && first != tables.end()
                  ? (fs::path(plan.For(*first)).parent_path() / file).string()
                  : file.string();
  return {};
}

int UsageError(std::ostream& messages, const std::string& reason) {
  messages << "korvelin convert: " << reason << " (see korvelin convert --help)\n";
  return UsageExit;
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

bool IsConvertOption(std::string_view word) {
  if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
    // Bundled as Unbundled takes them: flags, then perhaps one option with its value.
    for (const char c : word.substr(1)) {
      if (ValuedShort.find(c) != std::string_view::npos) return true;
      if (FlagShort.find(c) == std::string_view::npos) return false;
    }
    return true;
  }
  // A long option is one when the help lists it: the options are named in one place.
  const std::string_view name = word.substr(0, word.find('='));
  if (name.size() < 3 || !name.starts_with("--")) return false;
  for (std::size_t at = HelpText.find(name); at != std::string_view::npos;
       at = HelpText.find(name, at + 1)) {
    const char before = HelpText[at - 1];
    const char after = at + name.size() < HelpText.size() ? HelpText[at + name.size()] : ' ';
    if (before == ' ' && (after == ' ' || after == ',' || after == '\n')) return true;
  }
  return false;
}

int RunConvertCommand(std::span<const std::string> args, std::ostream& messages,
                      bool messagesOnTerminal, host::HostIo& io) {
  const std::vector<std::string> words = Unbundled(args);
  const Parsed parsed = ParseArguments(words);
  if (parsed.options.help) {
    std::cout << HelpText;
    return 0;
  }
  if (!parsed.error.empty()) return UsageError(messages, parsed.error);
  const ConvertOptions& options = parsed.options;

  OutputPlan plan;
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
  const std::vector<inputs::TableInput> tables =
      inputs::ExpandInputs(io, options.tables, options.inputs);
  std::vector<std::string> names;  // the tables' own names, for the SQL tables
  for (const inputs::TableInput& input : tables) {
    if (input.kind != inputs::InputKind::Problem) names.push_back(input.relative);
  }
  if (options.into) {
    if (std::string error = PlanInto(options, tables, plan); !error.empty()) {
      return UsageError(messages, error);
    }
  } else if (plan.file && names.size() > 1 && !options.Sqlite()) {
    return UsageError(messages, "-o " + TerminalSafe(*options.output) +
                                    " is not a directory, and a file takes one table only");
  }
  // One database, server or stream holds every table given.
  if (!options.into && ((plan.file && options.Sqlite()) ||
                        (options.Pgsql() && (plan.server || plan.toStandardOutput)))) {
    if (std::string clash = SqlNameClash(names, options.Pgsql()); !clash.empty()) {
      return UsageError(messages, clash);
    }
  }
  return RunTables(options, messages, messagesOnTerminal, io, plan, tables);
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

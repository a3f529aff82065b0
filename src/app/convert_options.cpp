#include "app/convert_options.h"

#include <algorithm>

#include "app/batch_command.h"
#include "app/terminal_safe.h"

namespace korvelin::app {

namespace {

constexpr std::string_view HelpText =
    "Usage: korvelin convert [OPTIONS] TABLE...\n"
    "\n"
    "Writes each dBASE or FoxPro table (*.DBF) in one of six formats: fixed-width text (prn,\n"
    "the default), CSV, TSV, JSON lines, an SQLite database, a spreadsheet workbook (xlsx) or\n"
    "PostgreSQL (a load script for psql, or straight into a server). Tables are opened\n"
    "read-only and never changed.\n"
    "\n"
    "Examples:\n"
    "  korvelin convert -f csv sales.dbf           sales.csv, UTF-8, for a spreadsheet\n"
    "  korvelin convert -f jsonl -o - sales.dbf    one JSON object per record, for a script\n"
    "  korvelin convert -f xlsx sales.dbf          sales.xlsx, typed cells, for a spreadsheet\n"
    "  korvelin convert -f sqlite -o shop.sqlite customer.dbf orders.dbf\n"
    "                                              tables customer and orders, for SQL queries\n"
    "  korvelin convert -o postgresql://db.example/shop customer.dbf orders.dbf\n"
    "                                              loaded into a PostgreSQL server\n"
    "  korvelin convert -f pgsql -o - *.dbf | psql shop\n"
    "  korvelin convert --fields name,city --deleted keep -f csv -o out/ *.dbf\n"
    "\n"
    "Options:\n"
    "  -o, --output PATH  where the output goes:\n"
    "                       a directory: into it, under each table's output name;\n"
    "                       a file: that file (one table only; with --format sqlite, the\n"
    "                       database every table given goes into);\n"
    "                       -: standard output (not for sqlite or xlsx); so is /dev/stdout, and "
    "any\n"
    "                       name of a descriptor of the command (/dev/fd/N, /proc/self/fd/N,\n"
    "                       a link to one): that descriptor;\n"
    "                       postgresql://... or postgres://...: a PostgreSQL server, as a\n"
    "                       libpq connection URI (host, port, user, database, options); each\n"
    "                       table goes straight into it (--format pgsql). The password comes\n"
    "                       from ~/.pgpass or PGPASSWORD; a URI holding one is refused.\n"
    "                     An output that is a link is written where it leads; the link stays.\n"
    "                     Without -o, the output goes beside each table: the table's\n"
    "                     extension after its last point becomes the format's (prn, csv, tsv,\n"
    "                     jsonl, sqlite, xlsx, sql) in the same case (sales.2024.dbf ->\n"
    "                     sales.2024.csv, CUSTOMER.DBF -> CUSTOMER.CSV); a name without one\n"
    "                     gets it added.\n"
    "                     A file is written under a temporary name beside it and takes its\n"
    "                     name only when the whole table converted, replacing a file of that\n"
    "                     name; a read-only one is refused, and so is a table given or a\n"
    "                     file a table is read with (its memo or .cpg file), under any name.\n"
    "  -f, --format FORMAT  prn (default), csv, tsv, jsonl, sqlite, xlsx or pgsql (see Formats)\n"
    "  --deleted skip|keep|only  which records: without the deleted ones, all, or only the\n"
    "                     deleted ones (default: keep for prn, skip for the others). With keep or\n"
    "                     only, the other formats start with a column _deleted: true or false\n"
    "                     (1 or 0 in SQLite, boolean in PostgreSQL); a field of that name makes\n"
    "                     it _deleted_.\n"
    "  --fields A,B,...   only these fields, in this order (names in any case)\n"
    "  --exclude A,B,...  all fields but these; an unknown name is an error naming it\n"
    "  --encoding NAME    the code page of the table's text, for the formats but prn: cp437,\n"
    "                     cp850, windows-1252, koi8-r, shift_jis, utf-8 ... (korvelin info\n"
    "                     shows the one chosen); raw copies the bytes as stored. Default: the\n"
    "                     table's .cpg file, its language driver, else a guess from its text\n"
    "                     (its field names, character, varchar and memo text), told on\n"
    "                     standard error. The output is UTF-8.\n"
    "  --memo text|blank  a missing or damaged memo file or block: the table fails with 230\n"
    "                     (text, the default), or those memos are blank, with a warning (blank)\n"
    "  --trim right|none|both  blanks around character and varchar text (C, V): trailing ones\n"
    "                     go (right, the default), none go, or leading ones too (both). Memo\n"
    "                     text is never trimmed.\n"
    "  --eol crlf|lf      line ends of csv and tsv (default crlf)\n"
    "  --no-header        csv and tsv: no first line of the field names\n"
    "  --header           prn: a first line of the field names, padded like the columns\n"
    "  --table NAME       sqlite and pgsql: the SQL table's name for the one table given\n"
    "                     (default: the table's file name without its extension; for sqlite,\n"
    "                     one SQLite keeps for itself, sqlite_x, becomes t_sqlite_x, with a\n"
    "                     warning)\n"
    "  --busy-timeout SECONDS  sqlite: how long to wait for a lock another connection holds\n"
    "                     on the database (default 5; 0: not at all), then fail with 214\n"
    "  --schema NAME      pgsql: the SQL tables go into this schema (which must exist)\n"
    "  --replace          pgsql: an SQL table of the name is dropped and made again\n"
    "  --append           pgsql: the records are added to an SQL table of the name, whose\n"
    "                     columns must be those the table gives (names and types, in order)\n"
    "  --truncate         pgsql: as --append, the SQL table emptied first\n"
    "                     Without one of these, an SQL table of the name is an error, and\n"
    "                     nothing is done to it.\n"
    "  --create-only      pgsql: the SQL table only, no records\n"
    "  --data-only        pgsql: the records only, into an SQL table that exists (its columns\n"
    "                     checked as for --append)\n"
    "  -x, --all-types    prn: also read every other dBASE and FoxPro flavour: dBASE IV (8Bh),\n"
    "                     dBASE 7 (04h, 8Ch), FoxPro 2 (F5h, FBh), Visual FoxPro (30h-32h),\n"
    "                     with their field types in the same layout: F as N; integers (I, +)\n"
    "                     11 wide, currency (Y) 20, doubles (B, O) 24, right-aligned;\n"
    "                     date-times (T, @) 19 as MM/DD/YYYY HH:MM:SS; varchar (V, Q) as\n"
    "                     its text; memos (M, G, P, W, dBASE B) blank; null values blank.\n"
    "                     The text of a table the interactive program reads does not change.\n"
    "                     The other formats always read every flavour.\n"
    "  --threads N        threads beside the first that format long runs of records (0:\n"
    "                     none, at most 64); default: up to 3, by the cores this process\n"
    "                     may use that are free, and none when fewer than 3 are free\n"
    "  --strict           warnings make the exit status 232, and a table whose code page is\n"
    "                     only a guess is not converted (232); pgsql: a value that does not\n"
    "                     fit its column fails the table, with nothing of it committed\n"
    "  -q, --quiet        no progress bar (shown on a terminal for large tables)\n"
    "  -h, --help         this text\n"
    "\n"
    "Formats:\n"
    "  prn     one line per record in stored order, each the deletion flag (a blank, or * for\n"
    "          a deleted record), then every field followed by blanks, then CR LF. Character,\n"
    "          numeric and logical fields are copied as stored, dates become MM/DD/YYYY, memo\n"
    "          fields add only their padding. A column is as wide as the larger of the\n"
    "          field's width and its name, plus one. The text is the same as the interactive\n"
    "          program writes, which reads versions 02h (dBASE II), 03h and 83h (dBASE III)\n"
    "          with fields C, D, L, M and N.\n"
    "  csv     RFC 4180: a first row of the field names, a field holding a comma, a quote, CR\n"
    "          or LF in quotes (quotes doubled), lines ending CR LF (--eol lf). A record of\n"
    "          one column whose value is empty is \"\", so that readers keep its row.\n"
    "  tsv     fields separated by tabs, a first row of the names; tab, CR, LF and backslash\n"
    "          inside a value written as \\t \\r \\n \\\\; lines ending CR LF (--eol lf).\n"
    "          tsv has no quoting: a record of one column whose value is empty is an empty\n"
    "          line, which many readers skip (warned of; --deleted keep adds a column).\n"
    "  jsonl   one JSON object per record and line (LF), keys in field order, valid UTF-8.\n"
    "  sqlite  one SQL table per table, replacing a table of that name and leaving the\n"
    "          database's others alone, written in one transaction (a failure leaves the\n"
    "          database as it was). Columns: INTEGER for N and F without decimals, I, + and\n"
    "          L (1/0); REAL for the other N and F, B (a double), O and Y; TEXT for text,\n"
    "          dates and date-times; BLOB for binary fields. An N or F field holding a\n"
    "          number its column would round (beyond 64 bits, or more than 15 significant\n"
    "          digits with decimals) is a TEXT column of each value's exact text, warned of.\n"
    "  xlsx    one workbook per table, its sheet named after the table; a bold, frozen first\n"
    "          row of the field names with an autofilter; 1,048,575 records a sheet, the\n"
    "          next ones on a sheet NAME (2) and so on. Text, memo text: text cells (00123\n"
    "          stays 00123); N, F, I, +, Y, B, O: number cells showing the field's decimals\n"
    "          (Y four); D: dates yyyy-mm-dd; T, @: date-times yyyy-mm-dd hh:mm:ss; L:\n"
    "          booleans; blank, null, ? and invalid dates: empty cells. Kept as text, with a\n"
    "          warning per field: numbers of more than 15 significant digits or beyond a\n"
    "          double's range (exact digits), no numbers (*****), dates before 1900; text\n"
    "          longer than 32,767 characters is cut there; binary values are empty cells\n"
    "          (use jsonl or sqlite for them). Control characters are written _x0001_.\n"
    "  pgsql   one SQL table per table, each in one transaction: CREATE TABLE (quoted names;\n"
    "          each column's comment is the field's type, width and decimals, as N(12,2)),\n"
    "          then the records by COPY in PostgreSQL's text format, then COMMIT. A failure\n"
    "          commits nothing of the table. Without a server, a script for psql (.sql;\n"
    "          psql -f FILE, or korvelin convert -o - ... | psql) that stops at an error.\n"
    "          Columns: C, V varchar(width); N, F without decimals bigint (up to 18 digits),\n"
    "          else numeric, never rounded; I, + integer; Y numeric(19,4); B (a double), O\n"
    "          double precision; D date; T, @ timestamp; L boolean; M text; binary memos,\n"
    "          G, P, Q, W bytea. Names over 63 bytes are cut (warned of). A value that does\n"
    "          not fit its column (***** or 1.5 in a bigint, a date past the server's range)\n"
    "          and an invalid date are null, a NUL in text is left out, each warned of.\n"
    "\n"
    "Values in csv, tsv, jsonl, sqlite and pgsql, one rule each:\n"
    "  text (C, V)    trimmed as --trim says, in UTF-8; blank text is \"\" (not null)\n"
    "  N, F           as stored, without blanks (1250.00, 1.2e+010); blank: null. In JSON a\n"
    "                 number, unless the stored text is not a JSON number (-.5, 007, *****):\n"
    "                 then a string of it\n"
    "  I, +           an integer\n"
    "  B, O           the shortest decimal that reads back as the same double (not finite:\n"
    "                 null); in dBASE IV and 7, B is a binary memo (BLOB, base64)\n"
    "  Y              exact, with four decimals (12.5000)\n"
    "  D              YYYY-MM-DD; blank or zero: null; an invalid date as stored, warned of\n"
    "  T, @           YYYY-MM-DDTHH:MM:SS, with .mmm only when the milliseconds are not 0\n"
    "  D, T, @        outside the years 1 to 9999: null (blank in prn -x, where a D keeps its\n"
    "                 digits), with a warning for each field\n"
    "  L              true or false (1 or 0 in SQLite); ? and blank: null\n"
    "  memo (M)       its text, in UTF-8, untrimmed; an empty memo is \"\"\n"
    "  binary         G, P, W, Q and memos holding no text: base64 (a BLOB in SQLite)\n"
    "  null           a value _NullFlags marks null, and every blank value above: empty in csv\n"
    "                 and tsv, null in JSON, NULL in SQLite. _NullFlags itself is never written.\n"
    "Under --encoding raw, JSON gives a byte that is not UTF-8 as \\u00XX (its value).\n"
    "\n"
    "Warnings (on standard error; the table is still converted): the header counts fewer\n"
    "records than the file holds (only the counted ones are converted); prn: character or\n"
    "numeric fields hold CR or LF, which add lines to the text; the table is marked encrypted;\n"
    "invalid dates, and dates outside the years 1 to 9999; memos left blank by --memo blank;\n"
    "text bytes the code page does not define (written as U+FFFD); a code page guessed from\n"
    "the text, or not told by it (then cp437).\n"
    "\n"
    "A table that cannot be converted is reported on standard error with its error number,\n"
    "the message and what failed, and how many of its records were written when it failed\n"
    "part-way; the next table is still converted. No file is left half-written: a csv, tsv or\n"
    "jsonl file (or a prn file whose write failed) is removed and an earlier file of its name\n"
    "kept; a database table is rolled back. A prn file of a table damaged part-way keeps the\n"
    "lines before the damage, as the interactive program does. Exit status: 0 when every table\n"
    "was converted, 2 for a usage error, else the error number of the first failure (low 8\n"
    "bits):\n"
    "  2 file not found, 3 path not found, 5 access denied (also a read-only output; for a\n"
    "  PostgreSQL server, a refused login or right, or an SQL table that exists),\n"
    "  100 disk read error, 101 disk write error (also a failed load into a server),\n"
    "  210 not a dBASE file (or a flavour read only with -x; the message names it),\n"
    "  211 invalid field type, 213 table cut short (fewer records than its header counts),\n"
    "  230 memo file missing or damaged, 231 encrypted table (dBASE IV, read with -x),\n"
    "  232 warnings under --strict.\n"
    "sqlite also: 2 a view or index of the SQL table's name, or more columns than SQLite takes\n"
    "  (give --table, --fields or --exclude); 5 a file that is not a database, a device;\n"
    "  214 a database another connection kept locked past --busy-timeout.\n"
    "Ended by SIGINT, SIGTERM or SIGHUP, the command removes its unfinished output and ends by\n"
    "that signal (a shell shows 130, 143 or 129); one ignored when it started (under nohup, or\n"
    "in the background of a script) stays ignored.\n";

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

// The options as a whole, once each was taken: what does not go together, and the code page
// looked up. Sets p.error.
void CheckCombination(ParsedConvert& p) {
  ConvertOptions& o = p.options;
  if (!o.help && o.tables.empty()) p.error = "no table given";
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
  if (p.error.empty() && o.busyGiven && !o.Sqlite()) {
    p.error = "option --busy-timeout is for --format sqlite";
  }
  if (p.error.empty() && o.format.table && exporter::ReservedSqlName(*o.format.table)) {
    p.error = "option --table: SQLite keeps names beginning sqlite_ for itself, not '" +
              TerminalSafe(*o.format.table) + "'";
  }
  if (p.error.empty() && o.format.encoding) {
    o.encoding = codepage::FindByName(*o.format.encoding);
    if (!o.encoding) {
      p.error = "option --encoding accepts " + codepage::AcceptedNames() + ", not '" +
                TerminalSafe(*o.format.encoding) + "'";
    }
  }
}

}  // namespace

ParsedConvert ParseConvertArguments(std::span<const std::string> args) {
  ParsedConvert p;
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
  if (p.error.empty()) CheckCombination(p);
  return p;
}

std::string_view ConvertHelp() { return HelpText; }

int UsageError(std::ostream& messages, const std::string& reason) {
  messages << "korvelin convert: " << reason << " (see korvelin convert --help)\n";
  return UsageExit;
}

}  // namespace korvelin::app

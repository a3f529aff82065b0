#include "app/convert_options.h"

#include "app/batch_command.h"
#include "app/terminal_safe.h"

namespace korvelin::app {

namespace {

constexpr std::string_view HelpText =
    "Usage: korvelin convert [OPTIONS] TABLE...\n"
    "\n"
    "Writes each dBASE or FoxPro table (*.DBF) in one of five formats: fixed-width text (prn,\n"
    "the default), CSV, TSV, JSON lines or an SQLite database. Tables are opened read-only and\n"
    "never changed.\n"
    "\n"
    "Examples:\n"
    "  korvelin convert -f csv sales.dbf           sales.csv, UTF-8, for a spreadsheet\n"
    "  korvelin convert -f jsonl -o - sales.dbf    one JSON object per record, for a script\n"
    "  korvelin convert -f sqlite -o shop.sqlite customer.dbf orders.dbf\n"
    "                                              tables customer and orders, for SQL queries\n"
    "  korvelin convert --fields name,city --deleted keep -f csv -o out/ *.dbf\n"
    "\n"
    "Options:\n"
    "  -o, --output PATH  where the output goes:\n"
    "                       a directory: into it, under each table's output name;\n"
    "                       a file: that file (one table only; with --format sqlite, the\n"
    "                       database every table given goes into);\n"
    "                       -: standard output (not for sqlite).\n"
    "                     Without -o, the output goes beside each table: the table's\n"
    "                     extension after its last point becomes the format's (prn, csv, tsv,\n"
    "                     jsonl, sqlite) in the same case (sales.2024.dbf -> sales.2024.csv,\n"
    "                     CUSTOMER.DBF -> CUSTOMER.CSV); a name without one gets it added.\n"
    "                     A file is written under a temporary name beside it and takes its\n"
    "                     name only when the whole table converted, replacing a file of that\n"
    "                     name; a read-only one is refused, and so is a table given or a\n"
    "                     file a table is read with (its memo or .cpg file), under any name.\n"
    "  -f, --format FORMAT  prn (default), csv, tsv, jsonl or sqlite (see Formats)\n"
    "  --deleted skip|keep|only  which records: without the deleted ones, all, or only the\n"
    "                     deleted ones (default: keep for prn, skip for the others). With keep or\n"
    "                     only, the other formats start with a column _deleted: true or false\n"
    "                     (1 or 0 in SQLite); a field of that name makes it _deleted_.\n"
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
    "  --table NAME       sqlite: the SQL table's name for the one table given (default: the\n"
    "                     table's file name without its extension)\n"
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
    "                     only a guess is not converted (232)\n"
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
    "          or LF in quotes (quotes doubled), lines ending CR LF (--eol lf).\n"
    "  tsv     fields separated by tabs, a first row of the names; tab, CR, LF and backslash\n"
    "          inside a value written as \\t \\r \\n \\\\; lines ending CR LF (--eol lf).\n"
    "  jsonl   one JSON object per record and line (LF), keys in field order, valid UTF-8.\n"
    "  sqlite  one SQL table per table, replacing a table of that name and leaving the\n"
    "          database's others alone, written in one transaction (a failure leaves the\n"
    "          database as it was). Columns: INTEGER for N and F without decimals, I, + and\n"
    "          L (1/0); REAL for the other N and F, B (a double), O and Y; TEXT for text,\n"
    "          dates and date-times; BLOB for binary fields. An N or F field holding a\n"
    "          number its column would round (beyond 64 bits, or more than 15 significant\n"
    "          digits with decimals) is a TEXT column of each value's exact text, warned of.\n"
    "\n"
    "Values in csv, tsv, jsonl and sqlite, one rule each:\n"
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
    "  2 file not found, 3 path not found, 5 access denied (also a read-only output),\n"
    "  100 disk read error, 101 disk write error,\n"
    "  210 not a dBASE file (or a flavour read only with -x; the message names it),\n"
    "  211 invalid field type, 213 table cut short (fewer records than its header counts),\n"
    "  230 memo file missing or damaged, 231 encrypted table (dBASE IV, read with -x),\n"
    "  232 warnings under --strict.\n"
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
  if (p.error.empty()) p.error = exporter::CheckFormatOptions(o.format, o.tables.size());
  if (p.error.empty() && o.format.encoding) {
    o.encoding = codepage::FindByName(*o.format.encoding);
    if (!o.encoding) {
      p.error = "option --encoding accepts " + codepage::AcceptedNames() + ", not '" +
                TerminalSafe(*o.format.encoding) + "'";
    }
  }
  return p;
}

std::string_view ConvertHelp() { return HelpText; }

int UsageError(std::ostream& messages, const std::string& reason) {
  messages << "korvelin convert: " << reason << " (see korvelin convert --help)\n";
  return UsageExit;
}

}  // namespace korvelin::app

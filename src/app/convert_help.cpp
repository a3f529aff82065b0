/*
 * Keeps the whole help text of the convert command as one constant built into the program and
 * hands it out as a view through a single function. RunConvertCommand writes that view to standard
 * output when the parsed options ask for help, then returns 0 before any output is planned or
 * table opened. The text is fixed and takes nothing from the code it describes: the defaults,
 * limits and error numbers in it are typed by hand, as are the exit statuses 1 and 2, which are
 * FailedExit and UsageExit in batch_command.h. A change to one of those values or to an option's
 * behaviour therefore needs the same change here.
 */
#include "app/convert_options.h"

namespace korvelin::app {

namespace {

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
  --threads N        workers that format records beside the first thread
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

}  // namespace

// Returns a view of a string literal, which lives as long as the program, so a caller may keep it,
// has nothing to free, and gets the same characters on every call. The literal is raw: its
// backslashes and quotes print as typed (\t in the tsv section is two characters, not a tab), and
// only a closing parenthesis followed by HELP and a quote ends it. The text starts right after the
// opening parenthesis and ends with a line end, so RunConvertCommand streams it without adding
// one. That caller tests for help before the parse error, so when both are set the help is shown
// and the status is 0.
std::string_view ConvertHelp() { return HelpText; }

}  // namespace korvelin::app

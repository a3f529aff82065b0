#include "app/convert_options.h"

#include <algorithm>
#include <charconv>

#include "app/batch_command.h"
#include "app/terminal_safe.h"
#include "export/pgsql_rules.h"

namespace korvelin::app {

namespace {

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

// A flag, an option without a value: false when `a` is none.
bool SetFlag(const std::string& a, ConvertOptions& o) {
  if (a == "-h" || a == "--help") {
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
  } else if (a == "--bom") {
    o.bom = true;
  } else if (a == "-r" || a == "--recursive") {
    o.inputs.recursive = true;
  } else if (a == "--fail-fast") {
    o.failFast = true;
  } else if (a == "--no-times") {
    o.times = false;
  } else {
    return false;
  }
  return true;
}

// -j's value: a number of tables at once.
void SetJobs(const std::string& value, ConvertOptions& o, std::string& error) {
  const std::optional<unsigned> jobs = CountOf(value);
  if (!jobs || *jobs == 0 || *jobs > MaxJobs) {
    error = "option -j takes a number of tables at once from 1 to " + std::to_string(MaxJobs) +
            ", not '" + TerminalSafe(value) + "'";
  } else {
    o.jobs = *jobs;
  }
}

// --busy-timeout's value: seconds.
void SetBusyTimeout(const std::string& value, ConvertOptions& o, std::string& error) {
  o.busyGiven = true;
  if (!Seconds(value, o.busyMilliseconds)) {
    error = "option --busy-timeout accepts seconds from 0 to 86400 (5, 0.5), not '" +
            TerminalSafe(value) + "'";
  }
}

// An option with a value that is the command's own, not the format's: false when `args[i]` is
// none.
bool TakeCommandOption(std::span<const std::string> args, std::size_t& i, ConvertOptions& o,
                       std::string& error) {
  const std::string& a = args[i];
  std::string value;
  if (a == "--delimiter" || a.starts_with("--delimiter=")) {
    if (TakeValue(args, i, "--delimiter", value, error)) o.delimiter = ParseDelimiter(value, error);
  } else if (a == "--limit" || a.starts_with("--limit=")) {
    if (TakeValue(args, i, "--limit", value, error)) o.limit = ParseLimit(value, error);
  } else if (a == "-j" || a == "--jobs" || a.starts_with("--jobs=")) {
    if (TakeValue(args, i, "--jobs", value, error)) SetJobs(value, o, error);
  } else if (a == "--summary" || a.starts_with("--summary=")) {
    if (TakeValue(args, i, "--summary", value, error) && value.empty()) {
      error = "option --summary needs a file, or - for standard output";
    }
    o.summary = value;
  } else if (a == "--into" || a.starts_with("--into=")) {
    if (TakeValue(args, i, "--into", value, error) && value.empty()) {
      error = "option --into needs a name";
    }
    o.into = value;
  } else if (a == "--source-column" || a.starts_with("--source-column=")) {
    if (TakeValue(args, i, "--source-column", value, error) && value.empty()) {
      error = "option --source-column needs a column name";
    }
    o.sourceColumn = value;
  } else if (a == "--memo-file" || a.starts_with("--memo-file=")) {
    if (TakeValue(args, i, "--memo-file", value, error) && value.empty()) {
      error = "option --memo-file needs a path";
    }
    o.inputs.memoFile = value;
  } else if (a == "--busy-timeout" || a.starts_with("--busy-timeout=")) {
    if (TakeValue(args, i, "--busy-timeout", value, error)) SetBusyTimeout(value, o, error);
  } else if (a == "-o" || a == "--output" || a.starts_with("--output=")) {
    if (!TakeValue(args, i, "--output", value, error)) {
      error = "option " + a + " needs a path";
    } else if (value.empty()) {
      error = "option -o needs a path";
    } else if (o.output) {
      error = "option -o given twice";
    }
    o.output = value;
  } else {
    return false;
  }
  return true;
}

// An option of the format (-f, --deleted, ...): false when `args[i]` is none.
bool TakeFormat(std::span<const std::string> args, std::size_t& i, ConvertOptions& o,
                std::string& error) {
  std::size_t at = i;
  if (!exporter::TakeFormatOption(args, at, o.format, error)) return false;
  // The reason quotes the value as typed: shown escaped, like every text from outside.
  error = TerminalSafe(error);
  i = at - 1;
  return true;
}

// Standard output takes one thing, and --memo-file a table on standard input.
std::string CheckStandardStreams(const ConvertOptions& o) {
  const bool textToStandardOutput =
      o.output ? *o.output == "-" : std::ranges::find(o.tables, "-") != o.tables.end();
  if (o.summary == "-" && textToStandardOutput) {
    return "the summary and the text cannot both go to standard output; give --summary FILE";
  }
  if (o.inputs.memoFile && std::ranges::find(o.tables, "-") == o.tables.end()) {
    return "option --memo-file is the memo file of a table on standard input (-)";
  }
  return {};
}

// -o postgresql://...: the format it takes, and a URI without a password.
std::string CheckServer(ConvertOptions& o) {
  if (!o.ToServer()) return {};
  // A server is loaded by pgsql, the format it takes, without -f as with it.
  if (o.Prn()) o.format.format = exporter::Format::Pgsql;
  if (!o.Pgsql()) return "-o postgresql://... loads into a server, which takes --format pgsql";
  if (exporter::HoldsPassword(*o.output)) {
    // Other users see a command line; the password itself is never shown.
    return "the connection URI holds a password, which any user of this machine can read on "
           "the command line; put it in ~/.pgpass or PGPASSWORD";
  }
  return {};
}

// The options that belong to some formats only.
std::string CheckFormatChoices(const ConvertOptions& o) {
  const exporter::Format f = o.format.format;
  if (o.bom && f != exporter::Format::Csv && f != exporter::Format::Tsv) {
    return "option --bom is for csv and tsv";
  }
  if (o.delimiter && f != exporter::Format::Csv) return "option --delimiter is for csv";
  if (o.busyGiven && !o.Sqlite()) return "option --busy-timeout is for --format sqlite";
  if (o.format.table && exporter::ReservedSqlName(*o.format.table)) {
    return "option --table: SQLite keeps names beginning sqlite_ for itself, not '" +
           TerminalSafe(*o.format.table) + "'";
  }
  return {};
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

// --encoding's code page, looked up.
std::string LookUpEncoding(ConvertOptions& o) {
  if (!o.format.encoding) return {};
  o.encoding = codepage::FindByName(*o.format.encoding);
  if (o.encoding) return {};
  return "option --encoding accepts " + codepage::AcceptedNames() + ", not '" +
         TerminalSafe(*o.format.encoding) + "'";
}

// The usage checks of the options taken together: the reason the command line is wrong, or
// empty. A server's format and the code page are settled on the way.
std::string CheckOptions(ConvertOptions& o) {
  if (!o.help && o.tables.empty()) return "no table given";
  std::string error = CheckStandardStreams(o);
  if (error.empty()) error = CheckServer(o);
  if (error.empty()) error = exporter::CheckFormatOptions(o.format, o.tables.size());
  if (error.empty()) error = CheckFormatChoices(o);
  if (error.empty()) error = CheckInto(o);
  if (error.empty()) error = LookUpEncoding(o);
  return error;
}

}  // namespace

ParsedConvert ParseConvertArguments(std::span<const std::string> given) {
  const std::vector<std::string> words = Unbundled(given);
  const std::span<const std::string> args(words);
  ParsedConvert p;
  ConvertOptions& o = p.options;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size() && p.error.empty(); ++i) {
    const std::string& a = args[i];
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      o.tables.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (!SetFlag(a, o) && !TakeCommandOption(args, i, o, p.error) &&
               !TakeFormat(args, i, o, p.error)) {
      p.error = "unknown option '" + TerminalSafe(a) + "'";
    }
  }
  if (p.error.empty()) p.error = CheckOptions(o);
  return p;
}

int UsageError(std::ostream& messages, const std::string& reason) {
  messages << "korvelin convert: " << reason << " (see korvelin convert --help)\n";
  return UsageExit;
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
  const std::string_view help = ConvertHelp();
  for (std::size_t at = help.find(name); at != std::string_view::npos;
       at = help.find(name, at + 1)) {
    const char before = help[at - 1];
    const char after = at + name.size() < help.size() ? help[at + name.size()] : ' ';
    if (before == ' ' && (after == ' ' || after == ',' || after == '\n')) return true;
  }
  return false;
}

}  // namespace korvelin::app

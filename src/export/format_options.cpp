/*
 * Turns the command line's output options into FormatOptions and applies them to a table's fields.
 * TakeFormatOption is called argument by argument and passes what it recognises to TakeSwitch or
 * TakeValue, which look words up in the choice tables. Rules between options wait for
 * CheckFormatOptions, because --format may come after the options that depend on it; the defaults
 * in DeletedRecords and Writer depend on the format for the same reason. SelectFields then
 * resolves the field names against one table. Errors are returned as text, and an empty text means
 * success.
 */
#include "export/format_options.h"

#include <algorithm>
#include <charconv>

#include "export/workers.h"

namespace korvelin::exporter {

namespace {

// One keyword of an option's choice and what it stands for.
template <typename Value>
struct Choice {
  std::string_view word;
  Value value;
};

// These words are also the file extensions that Extension returns, pgsql apart, so changing one
// renames the output too.
constexpr Choice<Format> Formats[] = {{"prn", Format::Prn},       {"csv", Format::Csv},
                                      {"tsv", Format::Tsv},       {"jsonl", Format::Jsonl},
                                      {"sqlite", Format::Sqlite}, {"xlsx", Format::Xlsx},
                                      {"pgsql", Format::Pgsql}};
constexpr Choice<Deleted> DeletedChoices[] = {
    {"skip", Deleted::Skip}, {"keep", Deleted::Keep}, {"only", Deleted::Only}};
constexpr Choice<Trim> Trims[] = {
    {"right", Trim::Right}, {"none", Trim::None}, {"both", Trim::Both}};
constexpr Choice<LineEnd> LineEnds[] = {{"crlf", LineEnd::CrLf}, {"lf", LineEnd::Lf}};
// The value is the memoBlank flag itself, hence true for "blank".
constexpr Choice<bool> Memos[] = {{"text", false}, {"blank", true}};
// Options without a value: what to do with an SQL table that exists.
constexpr Choice<Existing> ExistingChoices[] = {{"--replace", Existing::Replace},
                                                {"--append", Existing::Append},
                                                {"--truncate", Existing::Truncate}};

// Joins the words in table order: two give "crlf or lf", three give "skip, keep or only".
template <typename Value, std::size_t N>
std::string Accepted(const Choice<Value> (&choices)[N]) {
  std::string words;
  for (std::size_t i = 0; i < N; ++i) {
    words += i == 0 ? "" : i + 1 == N ? " or " : ", ";
    words += choices[i].word;
  }
  return words;
}

// An option's word as a value, or the usage error naming what it accepts.
template <typename Value, std::size_t N>
bool Pick(std::string_view option, const std::string& word, const Choice<Value> (&choices)[N],
          Value& value, std::string& error) {
  // The comparison is exact, so "CSV" is refused. On a failure `value` keeps what it held.
  for (const auto& choice : choices) {
    if (choice.word == word) {
      value = choice.value;
      return true;
    }
  }
  error =
      "option " + std::string(option) + " accepts " + Accepted(choices) + ", not '" + word + "'";
  return false;
}

// Splits at commas and drops empty pieces: "A,,B," gives A and B, and "" or "," gives nothing.
// Blanks are kept as part of a name.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from <= list.size()) {
    // Without a further comma the end of the list stands in for one, so the last name is taken and
    // `from` then passes the size, which ends the loop.
    const std::size_t comma = std::min(list.find(',', from), list.size());
    if (comma > from) names.push_back(list.substr(from, comma - from));
    from = comma + 1;
  }
  return names;
}

bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // Folds A to Z only, whatever the locale; other bytes of a name must be equal.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The most --threads takes: more would only take turns on the cores.
constexpr unsigned MostThreads = 64;

void TakeThreads(const std::string& value, std::optional<unsigned>& threads, std::string& error) {
  unsigned count = 0;
  const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), count);
  // The whole value must be the number: "4x" stops early, "-1" and "" do not parse, and a number
  // too big for unsigned fails as out of range. `threads` stays unset in these cases.
  if (failed != std::errc() || end != value.data() + value.size() || count > MostThreads) {
    error = "option --threads accepts a number from 0 to " + std::to_string(MostThreads) +
            ", not '" + value + "'";
    return;
  }
  threads = count;
}

// TakeFormatOption recognises an option by these two lists, and TakeSwitch and TakeValue act on
// it, so a new option needs both. A valued option listed here without a branch of its own would
// end in TakeValue's last one and set the encoding.
constexpr std::string_view ValuedOptions[] = {"-f",        "--format",   "--deleted", "--fields",
                                              "--exclude", "--encoding", "--memo",    "--trim",
                                              "--eol",     "--table",    "--schema",  "--threads"};
constexpr std::string_view Switches[] = {"--header",   "--no-header",   "--replace",  "--append",
                                         "--truncate", "--create-only", "--data-only"};

// A switch, `name`: what it turns on.
void TakeSwitch(const std::string& name, FormatOptions& options, std::string& error) {
  for (const auto& choice : ExistingChoices) {
    if (choice.word != name) continue;
    // Repeating the same switch is accepted; only a different one conflicts.
    if (options.existing && *options.existing != choice.value) {
      error = "options --replace, --append and --truncate exclude each other";
    }
    options.existing = choice.value;
  }
  if (name == "--header") options.prnHeader = true;
  if (name == "--no-header") options.noHeader = true;
  if (name == "--create-only") options.createOnly = true;
  if (name == "--data-only") options.dataOnly = true;
}

// Option `name` given `value`: what it sets.
void TakeValue(const std::string& name, const std::string& value, FormatOptions& options,
               std::string& error) {
  if (name == "-f" || name == "--format") {
    // The long name is passed so that the error reads the same for -f.
    Pick("--format", value, Formats, options.format, error);
  } else if (name == "--deleted") {
    // emplace makes a value for Pick to write into, so after a refused word the option is set all
    // the same, to its zero value. The options are meaningful only while `error` is empty.
    Pick(name, value, DeletedChoices, options.deleted.emplace(), error);
  } else if (name == "--trim") {
    Pick(name, value, Trims, options.trim.emplace(), error);
  } else if (name == "--eol") {
    Pick(name, value, LineEnds, options.lineEnd.emplace(), error);
  } else if (name == "--memo") {
    Pick(name, value, Memos, options.memoBlank, error);
  } else if (name == "--threads") {
    TakeThreads(value, options.threads, error);
  } else if (name == "--fields" || name == "--exclude") {
    std::vector<std::string> names = Names(value);
    // A repeated --fields or --exclude replaces the earlier list rather than adding to it.
    if (names.empty()) error = "option " + name + " accepts field names separated by commas";
    (name == "--fields" ? options.fields : options.exclude) = std::move(names);
  } else if (value.empty()) {
    error = "option " + name + (name == "--encoding" ? " needs a code page name" : " needs a name");
  } else {
    (name == "--table"    ? options.table
     : name == "--schema" ? options.schema
                          : options.encoding) = value;
  }
}

}  // namespace

Deleted FormatOptions::DeletedRecords() const {
  // The default follows the format, so this holds once all options are taken.
  return deleted.value_or(format == Format::Prn ? Deleted::Keep : Deleted::Skip);
}

unsigned FormatOptions::Workers() const { return threads.value_or(DefaultWorkers()); }

WriterOptions FormatOptions::Writer() const {
  WriterOptions writer;
  // With skip no deleted record reaches the output, so there is nothing for the column to tell
  // apart.
  writer.deletedColumn = DeletedRecords() != Deleted::Skip;
  writer.trim = trim.value_or(Trim::Right);
  // The header is opted into for prn and opted out of for the other formats.
  writer.header = format == Format::Prn ? prnHeader : !noHeader;
  writer.lineEnd = lineEnd.value_or(LineEnd::CrLf);
  return writer;
}

// `at` must be a valid index. It stays where it was when the argument is not an output option, so
// the caller can try it elsewhere.
bool TakeFormatOption(std::span<const std::string> args, std::size_t& at, FormatOptions& options,
                      std::string& error) {
  const std::string& arg = args[at];
  // The first '=' splits, so --table=a=b names the table "a=b". Short options are not split:
  // "-f=csv" is not recognised.
  const std::size_t equals = arg.find('=');
  const bool attached = arg.starts_with("--") && equals != std::string::npos;
  const std::string name = arg.starts_with("--") ? arg.substr(0, equals) : arg;
  if (std::ranges::find(Switches, name) != std::end(Switches)) {
    ++at;
    if (attached) {
      error = "option " + name + " takes no value";
    } else {
      TakeSwitch(name, options, error);
    }
    return true;
  }
  if (std::ranges::find(ValuedOptions, name) == std::end(ValuedOptions)) return false;
  if (attached) {
    ++at;
    TakeValue(name, arg.substr(equals + 1), options, error);
  } else if (at + 1 < args.size()) {
    // The next argument is the value whatever it looks like: in "--table --append" the table is
    // named "--append".
    at += 2;
    TakeValue(name, args[at - 1], options, error);
  } else {
    ++at;
    error = "option " + name + " needs a value";
  }
  return true;
}

// Returns the first conflict found, so the order of the tests decides which one is reported.
std::string CheckFormatOptions(const FormatOptions& options, std::size_t tables) {
  const Format f = options.format;
  const bool delimited = f == Format::Csv || f == Format::Tsv;
  if (options.lineEnd && !delimited) return "option --eol is for --format csv or tsv";
  if (options.noHeader && !delimited) return "option --no-header is for --format csv or tsv";
  if (options.prnHeader && f != Format::Prn) return "option --header is for --format prn";
  // prn is the stored bytes in the interactive program's layout.
  if (options.encoding && f == Format::Prn) {
    return "option --encoding is for --format csv, tsv, jsonl, sqlite, xlsx or pgsql";
  }
  if (options.trim && f == Format::Prn)
    return "option --trim is for --format csv, tsv, jsonl, sqlite, xlsx or pgsql";
  if (options.table && f != Format::Sqlite && f != Format::Pgsql) {
    return "option --table is for --format sqlite or pgsql";
  }
  if (options.table && tables > 1) return "option --table names the table of one table only";
  if (f != Format::Pgsql) {
    if (options.schema) return "option --schema is for --format pgsql";
    if (options.existing)
      return "options --replace, --append and --truncate are for --format pgsql";
    if (options.createOnly) return "option --create-only is for --format pgsql";
    if (options.dataOnly) return "option --data-only is for --format pgsql";
  }
  if (options.createOnly && options.dataOnly) {
    return "options --create-only and --data-only exclude each other";
  }
  // `existing` is set by the three switches alone, so this refuses --append and --truncate and
  // lets --replace through.
  if (options.createOnly && options.existing && *options.existing != Existing::Replace) {
    return "option --create-only makes the table; --append and --truncate load into one";
  }
  // An unset `existing` compares unequal to Replace, so --data-only alone passes.
  if (options.dataOnly && options.existing == Existing::Replace) {
    return "option --data-only loads into the table that exists; --replace would drop it";
  }
  // A server's text is in one encoding; bytes as stored could be refused part-way.
  if (f == Format::Pgsql && options.encoding == "raw") {
    return "option --encoding raw is not for --format pgsql (PostgreSQL text is UTF-8)";
  }
  return {};
}

std::string_view Extension(Format format) {
  // The one format whose word is not its extension.
  if (format == Format::Pgsql) return "sql";
  for (const auto& choice : Formats) {
    if (choice.value == format) return choice.word;
  }
  return "prn";
}

std::string SelectFields(std::span<const dbf::FieldInfo> fields, const FormatOptions& options,
                         std::vector<std::size_t>& selected) {
  // Gives the index of the first field of that name, or fields.size() for none. System fields are
  // passed over, so naming one is an error like an unknown name.
  auto find = [&fields](const std::string& name) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].system && SameName(fields[i].name, name)) return i;
    }
    return fields.size();
  };
  selected.clear();
  for (const std::string& name : options.fields) {
    const std::size_t i = find(name);
    if (i == fields.size()) return "option --fields: the table has no field '" + name + "'";
    // A field named twice is written once, at its first place: with fields A, B, C, "--fields
    // C,a,c" selects 2, 0.
    if (std::ranges::find(selected, i) == selected.end()) selected.push_back(i);
  }
  if (options.fields.empty()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].system) selected.push_back(i);
    }
  }
  for (const std::string& name : options.exclude) {
    const std::size_t i = find(name);
    if (i == fields.size()) return "option --exclude: the table has no field '" + name + "'";
    // Removes the element equal to `i`, not the one at position `i`. Excluding a field that was
    // not selected changes nothing, and excluding every field leaves `selected` empty without an
    // error.
    std::erase(selected, i);
  }
  return {};
}

}  // namespace korvelin::exporter

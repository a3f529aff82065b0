#include "export/format_options.h"

#include <gtest/gtest.h>

namespace korvelin::exporter {
namespace {

// Parses the arguments as the batch command's loop would: every one must be an output option.
std::string Parse(std::vector<std::string> args, FormatOptions& options) {
  std::string error;
  // The loop has no step of its own: TakeFormatOption moves the index past the option and any
  // separate value. It must advance or set an error, or the loop would not end.
  for (std::size_t at = 0; at < args.size() && error.empty();) {
    if (!TakeFormatOption(args, at, options, error)) return "not an output option: " + args[at];
  }
  return error;
}

TEST(FormatOptions, ValuesAreTakenInBothFormsAndBadOnesNamed) {
  FormatOptions o;
  EXPECT_EQ(Parse({"-f", "csv", "--deleted=only", "--trim", "both", "--eol=lf", "--memo", "blank",
                   "--no-header", "--fields", "name,,City", "--encoding=cp850"},
                  o),
            "");
  EXPECT_EQ(o.format, Format::Csv);
  EXPECT_EQ(o.DeletedRecords(), Deleted::Only);
  EXPECT_EQ(o.fields, (std::vector<std::string>{"name", "City"}));
  EXPECT_EQ(o.encoding, "cp850");
  const WriterOptions w = o.Writer();
  EXPECT_TRUE(o.memoBlank);
  EXPECT_TRUE(w.deletedColumn && w.memoText && !w.header);
  EXPECT_EQ(w.trim, Trim::Both);
  EXPECT_EQ(w.lineEnd, LineEnd::Lf);
  EXPECT_EQ(CheckFormatOptions(o, 2), "");

  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"--format", "xml"},
       "option --format accepts prn, csv, tsv, jsonl, sqlite, xlsx or pgsql, not 'xml'"},
      {{"--deleted=all"}, "option --deleted accepts skip, keep or only, not 'all'"},
      {{"--trim", "left"}, "option --trim accepts right, none or both, not 'left'"},
      {{"--eol", "cr"}, "option --eol accepts crlf or lf, not 'cr'"},
      {{"--memo=none"}, "option --memo accepts text or blank, not 'none'"},
      {{"--fields", ","}, "option --fields accepts field names separated by commas"},
      {{"--table"}, "option --table needs a value"},
      {{"--header=yes"}, "option --header takes no value"},
      {{"--replace", "--append"}, "options --replace, --append and --truncate exclude each other"},
      {{"--schema="}, "option --schema needs a name"},
  };
  for (const auto& [args, message] : bad) {
    FormatOptions options;
    EXPECT_EQ(Parse(args, options), message);
  }
}

TEST(FormatOptions, DefaultsAndCombinationsFollowTheFormat) {
  FormatOptions prn;
  EXPECT_EQ(prn.DeletedRecords(), Deleted::Keep);
  FormatOptions json;
  json.format = Format::Jsonl;
  EXPECT_EQ(json.DeletedRecords(), Deleted::Skip);
  EXPECT_FALSE(json.Writer().deletedColumn);
  const std::pair<std::vector<std::string>, std::string> wrong[] = {
      {{"--eol", "lf"}, "option --eol is for --format csv or tsv"},
      {{"-f", "csv", "--header"}, "option --header is for --format prn"},
      {{"--no-header"}, "option --no-header is for --format csv or tsv"},
      {{"-f", "csv", "--table", "t"}, "option --table is for --format sqlite or pgsql"},
      {{"-f", "sqlite", "--table", "t"}, "option --table names the table of one table only"},
      {{"-f", "csv", "--schema", "s"}, "option --schema is for --format pgsql"},
      {{"--append"}, "options --replace, --append and --truncate are for --format pgsql"},
      {{"-f", "pgsql", "--create-only", "--data-only"},
       "options --create-only and --data-only exclude each other"},
      {{"-f", "pgsql", "--create-only", "--truncate"},
       "option --create-only makes the table; --append and --truncate load into one"},
      {{"-f", "pgsql", "--data-only", "--replace"},
       "option --data-only loads into the table that exists; --replace would drop it"},
      {{"-f", "pgsql", "--encoding", "raw"},
       "option --encoding raw is not for --format pgsql (PostgreSQL text is UTF-8)"},
  };
  for (const auto& [args, message] : wrong) {
    FormatOptions options;
    ASSERT_EQ(Parse(args, options), "");
    EXPECT_EQ(CheckFormatOptions(options, 2), message);
  }
  EXPECT_EQ(Extension(Format::Jsonl), "jsonl");
  EXPECT_EQ(Extension(Format::Pgsql), "sql");
}

TEST(FormatOptions, FieldsAreChosenByNameInTheOrderGiven) {
  std::vector<dbf::FieldInfo> fields(4);
  fields[0].name = "NAME";
  fields[1].name = "CITY";
  fields[2].name = "_NullFlags";
  fields[2].system = true;
  fields[3].name = "Amount";
  std::vector<std::size_t> selected;
  FormatOptions o;
  EXPECT_EQ(SelectFields(fields, o, selected), "");
  // Index 2 is the system field, which is left out without being asked for.
  EXPECT_EQ(selected, (std::vector<std::size_t>{0, 1, 3}));
  o.exclude = {"city"};
  EXPECT_EQ(SelectFields(fields, o, selected), "");
  EXPECT_EQ(selected, (std::vector<std::size_t>{0, 3}));
  o.fields = {"amount", "Name", "CITY"};
  EXPECT_EQ(SelectFields(fields, o, selected), "");
  // The order follows the request, not the table, and the exclusion set above still applies: 3, 0,
  // 1 loses 1.
  EXPECT_EQ(selected, (std::vector<std::size_t>{3, 0}));
  o.fields = {"name", "_nullflags"};
  // A system field cannot be requested by name either, and is reported as if it did not exist.
  EXPECT_EQ(SelectFields(fields, o, selected),
            "option --fields: the table has no field '_nullflags'");
  o.fields.clear();
  o.exclude = {"zip"};
  EXPECT_EQ(SelectFields(fields, o, selected), "option --exclude: the table has no field 'zip'");
}

}  // namespace
}  // namespace korvelin::exporter

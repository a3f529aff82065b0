// Real tables whose text was once read wrong: the code page found from the text, Visual FoxPro
// text marked untranslated, through the batch command as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_command.h"
#include "app/info_command.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;

std::string Corpus(const std::string& name) {
  return (fs::path(KORVELIN_CORPUS_DIR) / "flavours" / name).string();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CorpusText : ::testing::Test {
  // Converts `table` to `format` in the temporary folder: the exit status; the output in
  // `output`, the messages in `messages`.
  int Convert(const std::string& table, std::vector<std::string> options = {},
              const std::string& format = "jsonl") {
    const fs::path out = dir / ("out." + format);
    fs::remove(out);
    std::vector<std::string> args = {"-f", format, "-o", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(table);
    std::ostringstream stream;
    const int status = RunConvertCommand(args, stream, false);
    messages = stream.str();
    output = ReadFile(out);
    return status;
  }

  testing::TempDir dir;
  std::string output;
  std::string messages;
};

// Tables with no language driver, in pages beyond the Western ones: the page is found from the
// text, and the guess is told on standard error with the way to choose another.
TEST_F(CorpusText, TheCodePageIsFoundFromTheTextAndTheGuessTold) {
  struct Case {
    const char* table;
    const char* page;
    const char* text;  // in the output
  } cases[] = {
      {"dbffile__WSPMST.DBF", "windows-874", "รองเท้า CASUAL"},
      {"dbffile__dbase_not_latin1.dbf", "big5", "畜主姓名,電話,地址"},  // field names too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_EQ(Convert(Corpus(c.table), {}, "csv"), 0) << messages;
    EXPECT_NE(output.find(c.text), std::string::npos);
    EXPECT_NE(messages.find(std::string("warning: code page ") + c.page + " is a guess ("),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("choose another with --encoding NAME"), std::string::npos);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    // --strict takes no guess; a page given is none.
    EXPECT_EQ(Convert(Corpus(c.table), {"--strict"}, "csv"), FailedExit);
    EXPECT_NE(messages.find("error 232 ("), std::string::npos) << messages;
    EXPECT_TRUE(output.empty());
    EXPECT_NE(messages.find("under --strict the page must be known"), std::string::npos);
    EXPECT_EQ(Convert(Corpus(c.table), {"--strict", "--encoding", c.page}, "csv"), 0) << messages;
    EXPECT_NE(output.find(c.text), std::string::npos);
  }
  // Text of ASCII alone reads the same in any page: nothing to tell.
  EXPECT_EQ(Convert(Corpus("dbffile__PYACFL.DBF"), {"--strict"}), 0) << messages;
  EXPECT_EQ(messages, "");
}

// The corpus's database container and one of its tables, under the names the table's backlink
// gives them.
void CopyContainerAndTable(const fs::path& into) {
  for (const auto& [from, to] : {std::pair{"infused-dbf__FOXPRO-DB-TEST.DBC", "FOXPRO-DB-TEST.DBC"},
                                 std::pair{"infused-dbf__FOXPRO-DB-TEST.DCT", "FOXPRO-DB-TEST.DCT"},
                                 std::pair{"infused-dbf__contacts.dbf", "contacts.dbf"},
                                 std::pair{"infused-dbf__contacts.FPT", "contacts.FPT"}}) {
    fs::copy_file(Corpus(from), into / to);
  }
}

TEST_F(CorpusText, LongNamesComeFromTheDatabaseContainer) {
  CopyContainerAndTable(dir.Path());
  const std::string table = (dir / "contacts.dbf").string();
  const std::vector<std::string> fields = {"--fields", "contact_id,spouses_in,contacts_i"};
  ASSERT_EQ(Convert(table, fields, "csv"), 0) << messages;
  EXPECT_EQ(output.substr(0, output.find('\r')), "contact_id,spouses_interests,contacts_interests");
  EXPECT_EQ(messages, "");
  ASSERT_EQ(Convert(table, {"--short-names", "-f", "sqlite", "--fields", "spouses_in"}, "sqlite"),
            0)
      << messages;
  // info shows both.
  std::ostringstream out;
  std::ostringstream errors;
  const std::string args[] = {table};
  ASSERT_EQ(RunInfoCommand(args, out, errors, host::SystemHostIo()), 0) << errors.str();
  EXPECT_NE(out.str().find("database container:     " + (dir / "FOXPRO-DB-TEST.DBC").string()),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("SPOUSES_IN  C Character      width   254  decimals   0  offset  1033  "
                           "long name spouses_interests"),
            std::string::npos)
      << out.str();
  // A container cut short, or none: the stored names, with a warning.
  fs::resize_file(dir / "FOXPRO-DB-TEST.DBC", 600);
  ASSERT_EQ(Convert(table, fields, "csv"), 0) << messages;
  EXPECT_EQ(output.substr(0, output.find('\r')), "CONTACT_ID,SPOUSES_IN,CONTACTS_I");
  EXPECT_NE(messages.find("FOXPRO-DB-TEST.DBC cannot be read"), std::string::npos) << messages;
  fs::remove(dir / "FOXPRO-DB-TEST.DBC");
  ASSERT_EQ(Convert(table, fields, "csv"), 0) << messages;
  EXPECT_EQ(output.substr(0, output.find('\r')), "CONTACT_ID,SPOUSES_IN,CONTACTS_I");
  EXPECT_NE(messages.find("warning: its database container foxpro-db-test.dbc is not beside it; "
                          "its fields keep their short names (see --short-names)"),
            std::string::npos)
      << messages;
}

TEST_F(CorpusText, TextMarkedUntranslatedIsText) {
  ASSERT_EQ(Convert(Corpus("infused-dbf__dbase_32.dbf")), 0) << messages;
  EXPECT_EQ(output, "{\"NAME\":\"Bad Meets Evil\"}\n");
}

}  // namespace
}  // namespace korvelin::app

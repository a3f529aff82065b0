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

TEST_F(CorpusText, TextMarkedUntranslatedIsText) {
  ASSERT_EQ(Convert(Corpus("infused-dbf__dbase_32.dbf")), 0) << messages;
  EXPECT_EQ(output, "{\"NAME\":\"Bad Meets Evil\"}\n");
}

}  // namespace
}  // namespace korvelin::app

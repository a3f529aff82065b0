// Real tables whose text was once read wrong: the code page found from the text, Visual FoxPro
// text marked untranslated, through the batch command as a user runs it.
#include <gtest/gtest.h>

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

TEST_F(CorpusText, TextMarkedUntranslatedIsText) {
  ASSERT_EQ(Convert(Corpus("infused-dbf__dbase_32.dbf")), 0) << messages;
  EXPECT_EQ(output, "{\"NAME\":\"Bad Meets Evil\"}\n");
}

}  // namespace
}  // namespace korvelin::app

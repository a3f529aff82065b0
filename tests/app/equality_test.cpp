// The batch command against the interactive program's table engine and export, over every
// table of both corpora: the same bytes, or the same error number.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_command.h"
#include "support/dialogue_export.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, since the comparison is of bytes. A file that does not
// exist reads as an empty text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every table file (.dbf in any case, and the .DBC database tables) of the corpora.
std::vector<fs::path> CorpusTables() {
  std::vector<fs::path> tables;
  // The iterator does not descend into subdirectories, so flavours is listed by itself and its
  // tables are not taken twice.
  for (const fs::path& dir :
       {fs::path(KORVELIN_CORPUS_DIR), fs::path(KORVELIN_CORPUS_DIR) / "flavours",
        fs::path(KORVELIN_SOURCE_DIR) / "samples"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
      if (entry.is_regular_file() && (extension == ".dbf" || extension == ".dbc")) {
        tables.push_back(entry.path());
      }
    }
  }
  std::sort(tables.begin(), tables.end());
  return tables;
}

// Where two texts first differ, for a failure message that stays readable.
std::string FirstDifference(const std::string& a, const std::string& b) {
  // Stops at the end of the shorter text. For "abc" and "abcd" that is byte 3, reported as [] and
  // [d]; substr accepts a position equal to the size.
  const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (x == a.end() && y == b.end()) return "same";
  const auto at = static_cast<std::size_t>(x - a.begin());
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(at) + ": [" + a.substr(at, 20) + "] [" +
         b.substr(at, 20) + "]";
}

// A run of one table: its exit status, its text, and the error number its message gives (0
// when it converted).
struct Outcome {
  int exitCode;
  std::string text;
  int errorNumber;
};

int ErrorNumberIn(const std::string& messages) {
  std::smatch match;
  static const std::regex error(": error ([0-9]+) \\(");
  return std::regex_search(messages, match, error) ? std::stoi(match[1]) : 0;
}

Outcome Batch(const fs::path& table, const fs::path& output, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {table.string(), "-o", output.string(), "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::ostringstream messages;
  const int code = RunConvertCommand(args, messages, false);
  return {code, ReadFile(output), ErrorNumberIn(messages.str())};
}

TEST(Equality, BatchCommandMatchesTheInteractiveProgramOnBothCorpora) {
  if (!fs::is_directory(fs::path(KORVELIN_CORPUS_DIR) / "flavours")) {
    GTEST_SKIP() << "the shared table corpus is not beside this checkout: " << KORVELIN_CORPUS_DIR;
  }
  const std::vector<fs::path> tables = CorpusTables();
  ASSERT_GT(tables.size(), 60u);
  testing::TempDir dir;
  int identical = 0;
  int sameError = 0;
  for (const fs::path& table : tables) {
    SCOPED_TRACE(table.string());
    const testing::DialogueResult dialogue =
        testing::DialogueExport(table.string(), (dir / "dialogue.prn").string());
    fs::remove(dir / "batch.prn");
    const Outcome batch = Batch(table, dir / "batch.prn");
    EXPECT_EQ(batch.errorNumber, dialogue.errorNumber);
    EXPECT_EQ(batch.exitCode, dialogue.errorNumber == 0 ? 0 : FailedExit);
    if (dialogue.opened) {
      EXPECT_EQ(FirstDifference(batch.text, dialogue.text), "same");
      // With every type read, a table the interactive program reads gives the same bytes.
      fs::remove(dir / "all.prn");
      const Outcome all = Batch(table, dir / "all.prn", {"-x"});
      EXPECT_EQ(FirstDifference(all.text, dialogue.text), "same") << "with -x";
      EXPECT_EQ(all.exitCode, batch.exitCode);
    }
    const bool same = batch.errorNumber == dialogue.errorNumber &&
                      (!dialogue.opened || batch.text == dialogue.text);
    if (same && dialogue.errorNumber == 0) ++identical;
    if (same && dialogue.errorNumber != 0) ++sameError;
  }
  std::cout << "equality: " << tables.size() << " tables compared, " << identical << " identical, "
            << sameError << " with the same error\n";
  EXPECT_EQ(identical + sameError, static_cast<int>(tables.size()));
}

}  // namespace
}  // namespace korvelin::app

// Every format of every corpus table, and of a long generated table, written with 0, 1 and 3
// workers: the bytes are the same whatever the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_command.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;

// Looks at the corpus folder and its flavours folder without going deeper. The paths are sorted
// because directory iteration has no fixed order.
std::vector<fs::path> CorpusTables() {
  std::vector<fs::path> tables;
  for (const fs::path& dir :
       {fs::path(KORVELIN_CORPUS_DIR), fs::path(KORVELIN_CORPUS_DIR) / "flavours"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string extension = entry.path().extension().string();
      // Setting bit 0x20 lowers ASCII letters and leaves the dot (0x2E) as it is, so .DBF matches
      // too.
      std::ranges::transform(extension, extension.begin(), [](char c) { return c | 0x20; });
      if (extension == ".dbf") tables.push_back(entry.path());
    }
  }
  std::ranges::sort(tables);
  return tables;
}

// Long enough for its runs to be shared among workers, with a field of each common kind.
void WriteLongTable(const fs::path& path) {
  testing::DbfBuilder b;
  b.AddField("NAME", 'C', 20).AddField("QTY", 'N', 8, 2).AddField("BORN", 'D', 8);
  b.AddField("OK", 'L', 1).AddField("NOTE", 'C', 30);
  for (int i = 0; i < 6000; ++i) {
    // The test for 5 comes first: record 35 gets the quoted text with a comma and a tab, record 7
    // the byte 0x82, record 1 an empty note.
    const std::string note = i % 5 == 0 ? "a, \"quoted\"\ttext" : i % 7 == 0 ? "caf\x82" : "";
    b.AddRecord({"NAME " + std::to_string(i), std::to_string(i % 977) + ".25",
                 i % 11 == 0 ? "        " : "19990101", i % 2 ? "T" : "F", note},
                i % 13 == 0);
  }
  b.WriteTo(path);
}

// What one conversion leaves behind. The text stays empty when no output file exists, so a table
// that fails must fail alike in every run.
struct Outcome {
  std::string text;
  int exit = 0;
  std::string messages;
};

TEST(ConvertWorkers, EveryFormatIsTheSameWithAnyNumberOfWorkers) {
  testing::TempDir dir;
  std::vector<fs::path> tables = CorpusTables();
  WriteLongTable(dir / "long.dbf");
  tables.push_back(dir / "long.dbf");
  const std::vector<std::vector<std::string>> formats = {
      {"-x"}, {"-f", "csv"}, {"-f", "tsv", "--deleted", "keep"}, {"-f", "jsonl"}};
  std::size_t compared = 0;
  for (const fs::path& table : tables) {
    for (const auto& format : formats) {
      std::vector<Outcome> runs;
      // The run with 0 workers comes first and is the reference, runs[0], for the other two.
      for (const std::string workers : {"0", "1", "3"}) {
        std::vector<std::string> args = format;
        args.insert(args.end(), {"--memo", "blank", "--threads", workers, table.string(), "-o",
                                 (dir / "out").string()});
        std::ostringstream messages;
        Outcome run;
        run.exit = RunConvertCommand(args, messages, false);
        run.messages = messages.str();
        std::error_code missing;
        if (fs::exists(dir / "out", missing)) run.text = dir.ReadFile("out");
        // All runs write to the same path, so a file left here could be taken for the output of a
        // later run that wrote none.
        fs::remove(dir / "out", missing);
        runs.push_back(std::move(run));
      }
      for (std::size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(table.filename().string() + " " + format.back());
        EXPECT_EQ(runs[i].exit, runs[0].exit);
        EXPECT_EQ(runs[i].messages, runs[0].messages);
        // A plain comparison keeps a mismatch from printing both outputs in full.
        EXPECT_TRUE(runs[i].text == runs[0].text);
      }
      ++compared;
    }
  }
  // Each table counts four times, once per format, so passing takes at least 51 tables (204), the
  // generated one included; a nearly empty corpus fails here.
  EXPECT_GT(compared, 200u);
}

}  // namespace
}  // namespace korvelin::app

// Random tables through the interactive program's table engine and export and through the
// batch command: the same text, or the same error number. A difference aborts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_command.h"
#include "support/dialogue_export.h"

using namespace korvelin;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The error number the batch command's message gives (its exit status is 1 for any failure).
int ErrorNumberIn(const std::string& messages) {
  std::smatch match;
  static const std::regex error(": error ([0-9]+) \\(");
  return std::regex_search(messages, match, error) ? std::stoi(match[1]) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string directory = [] {
    std::string d = "/tmp/korvelin-differential-fuzz-" + std::to_string(::getpid());
    ::mkdir(d.c_str(), 0700);
    return d;
  }();
  const std::string table = directory + "/t.dbf";
  const std::string dialogueOut = directory + "/dialogue.prn";
  const std::string batchOut = directory + "/batch.prn";
  {
    std::ofstream file(table, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Damaged record counts are cut to what the file could hold and a little more, so both
  // sides meet the end of the file (213) rather than export millions of blank lines.
  ::unlink(dialogueOut.c_str());
  ::unlink(batchOut.c_str());
  const testing::DialogueResult dialogue = testing::DialogueExport(table, dialogueOut);
  std::ostringstream messages;
  const std::vector<std::string> args = {table, "-o", batchOut, "--quiet"};
  const int code = app::RunConvertCommand(args, messages, false);
  const std::string batchText = ReadFile(batchOut);
  const int number = ErrorNumberIn(messages.str());
  if (number != dialogue.errorNumber || code != (number == 0 ? 0 : 1)) {
    std::fprintf(stderr, "exit %d, error %d, the interactive program's error %d\n%s", code, number,
                 dialogue.errorNumber, messages.str().c_str());
    std::abort();
  }
  if (dialogue.opened && batchText != dialogue.text) {
    std::fprintf(stderr, "texts differ: %zu and %zu bytes\n", batchText.size(),
                 dialogue.text.size());
    std::abort();
  }
  return 0;
}

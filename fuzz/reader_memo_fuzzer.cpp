// Reads arbitrary bytes as a table of every flavour beside an arbitrary memo file, decoding
// every record with its memos: no input may crash, leak or read outside what was read.
// The input: one byte choosing the memo file's name and the memo policy, two bytes giving the
// table's length, the table, then the memo file.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "dbf/table_reader.h"

using namespace korvelin;

namespace {

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const std::string directory = [] {
    std::string d = "/tmp/korvelin-reader-fuzz-" + std::to_string(::getpid());
    ::mkdir(d.c_str(), 0700);
    return d;
  }();
  const std::uint8_t choice = data[0];
  const std::size_t tableSize =
      std::min<std::size_t>(size - 3, data[1] | std::size_t{data[2]} << 8);
  const std::string table = directory + "/t.dbf";
  static const char* const memoNames[] = {"t.dbt", "t.fpt", "T.DBT", "T.FPT"};
  for (const char* name : memoNames) ::unlink((directory + "/" + name).c_str());
  WriteFile(table, data + 3, tableSize);
  WriteFile(directory + "/" + memoNames[choice & 3], data + 3 + tableSize, size - 3 - tableSize);

  dbf::TableReader reader(host::SystemHostIo());
  dbf::ReaderOptions options;
  options.rules.allTypes = (choice & 4) == 0;
  options.memos = true;
  options.blankBadMemos = (choice & 8) != 0;
  if (reader.Open(table, options)) return 0;
  std::vector<dbf::FieldValue> values;
  // A damaged count is capped: records beyond the file end the loop with 213 at once anyway.
  for (int n = 0; n < 100000 && !reader.Next().empty(); ++n) {
    if (!reader.Decode(values)) break;
  }
  reader.SampleText(1 << 16);
  return 0;
}

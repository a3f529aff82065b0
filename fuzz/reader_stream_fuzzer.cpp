// Reads arbitrary bytes as a table twice, from memory (read at any offset) and as a stream
// pulled a few bytes at a time (as standard input or an archive member gives them), with an
// arbitrary memo file held in memory: both must give the same header, values, memo text,
// sample text and error, and neither may crash, leak or read outside what it was given.
// The input: one byte choosing the pull size and the rules, two bytes giving the table's
// length, the table, then the memo file.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbf/table_reader.h"

using namespace korvelin;

namespace {

// What a reading gave, in a form two readings can be compared by.
std::string Reading(std::unique_ptr<dbf::ByteSource> source, const std::string& memo,
                    std::uint8_t choice) {
  dbf::TableReader reader(host::SystemHostIo());
  dbf::ReaderOptions options;
  options.rules.allTypes = (choice & 0x40) == 0;
  options.memos = true;
  options.blankBadMemos = (choice & 0x80) != 0;
  auto lookup = [&memo](dbf::MemoKind) {
    return dbf::MemoBytes{std::make_unique<dbf::MemorySource>(memo), "memo", {}};
  };
  std::string out;
  if (const auto error = reader.Open(std::move(source), "t", options, lookup)) {
    return "open " + std::to_string(error->number) + " " + error->context;
  }
  const auto sample = reader.SampleText(1 << 14);
  out += sample ? *sample : std::string("no sample");
  std::vector<dbf::FieldValue> values;
  for (int n = 0; n < 100000 && !reader.Next().empty(); ++n) {
    if (!reader.Decode(values)) break;
    for (const dbf::FieldValue& v : values) {
      out += std::to_string(static_cast<int>(v.kind)) + ":" + std::string(v.bytes) + ":" +
             std::to_string(v.integer) + (v.invalid ? "!" : "") + (v.binary ? "b" : "") + "|";
    }
  }
  if (const auto& error = reader.Error()) out += " error " + std::to_string(error->number);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t choice = data[0];
  const std::size_t tableSize =
      std::min<std::size_t>(size - 3, data[1] | std::size_t{data[2]} << 8);
  const std::string table(reinterpret_cast<const char*>(data + 3), tableSize);
  const std::string memo(reinterpret_cast<const char*>(data + 3 + tableSize), size - 3 - tableSize);
  const std::size_t pull = (choice & 0x3F) + 1u;
  std::size_t at = 0;
  auto stream = std::make_unique<dbf::StreamSource>(
      [&](std::span<std::byte> buffer) {
        const std::size_t n = std::min({buffer.size(), table.size() - at, pull});
        std::memcpy(buffer.data(), table.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
      },
      std::nullopt);
  const std::string fromMemory = Reading(std::make_unique<dbf::MemorySource>(table), memo, choice);
  const std::string fromStream = Reading(std::move(stream), memo, choice);
  if (fromMemory != fromStream) __builtin_trap();
  return 0;
}

/*
 * Chooses the code page for a table's text in up to two passes. The first uses the cheap hints:
 * the option, the .cpg file and the header's driver fields. Only when these lead to a guess is the
 * table opened and its text sampled for a second pass.
 */
#include "app/table_encoding.h"

#include <fcntl.h>

#include <array>
#include <cstddef>
#include <span>

#include "dbf/memo_file.h"
#include "dbf/table_reader.h"

namespace korvelin::app {

namespace {

// A .cpg file holds a name of a few bytes; more than this is not one.
constexpr std::size_t CpgLimit = 256;
// Text enough for the guess.
constexpr std::size_t SampleLimit = 1u << 20;

// A .cpg file that is absent or cannot be read gives no value, so the choice falls to the other
// hints.
std::optional<std::string> ReadCpg(host::HostIo& io, const std::string& table) {
  const std::string path = dbf::FindBeside(io, table, ".cpg");
  if (path.empty()) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO.
  const int fd = host::OpenRetrying(io, AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::array<std::byte, CpgLimit> bytes{};
  const ssize_t got = host::ReadFully(io, fd, bytes);
  host::CloseOnce(io, fd);
  if (got < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(got));
}

// The character fields of the first records, one after another.
std::string TextSample(host::HostIo& io, const std::string& table, const dbf::TableHeader& header) {
  std::string sample;
  dbf::TableReader reader(io);
  dbf::ReaderOptions options;
  options.rules.allTypes = true;
  // A table that does not open gives an empty sample, not an error.
  if (reader.Open(table, options)) return sample;
  // The size is tested between records, so the last one may carry the sample past the limit.
  for (auto record = reader.Next(); !record.empty() && sample.size() < SampleLimit;
       record = reader.Next()) {
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
      const dbf::FieldInfo& f = header.fields[i];
      // Codecs and fields share their index. Binary fields are left out because their bytes are
      // not text.
      if (header.codecs[i] != dbf::Codec::Text || f.binary) continue;
      sample.append(reinterpret_cast<const char*>(record.data()) + f.offset, f.width);
    }
  }
  reader.Close();
  return sample;
}

}  // namespace

codepage::CodePageChoice ChooseTableEncoding(host::HostIo& io, const std::string& table,
                                             const dbf::TableHeader& header,
                                             std::optional<codepage::CodePage> option) {
  // A given option makes the .cpg file irrelevant, so it is not even looked for.
  const std::optional<std::string> cpg = option ? std::nullopt : ReadCpg(io, table);
  codepage::TableEncodingHints hints;
  hints.option = option;
  if (cpg) hints.cpgText = *cpg;
  hints.languageDriver = header.languageDriver;
  hints.driverName = header.driverName;
  codepage::CodePageChoice choice = codepage::ChooseCodePage(hints);
  if (choice.source != codepage::ChoiceSource::Guess) return choice;
  // Only a guess needs the records' text.
  const std::string sample = TextSample(io, table, header);
  hints.sample = sample;
  return codepage::ChooseCodePage(hints);
}

}  // namespace korvelin::app

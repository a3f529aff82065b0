#include "dbf/table_encoding.h"

#include <fcntl.h>

namespace korvelin::dbf {

namespace {

// A .cpg file names its page in a few bytes; anything longer is not one.
constexpr std::size_t CpgLimit = 256;
// Enough text for the guess.
constexpr std::size_t SampleLimit = 1 << 20;

std::optional<std::string> ReadCpg(host::HostIo& io, const std::string& tablePath) {
  const std::string path = FindBeside(io, tablePath, ".cpg");
  if (path.empty()) return std::nullopt;
  const int fd = host::OpenRetrying(io, AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text(CpgLimit, '\0');
  const ssize_t got = host::ReadFully(io, fd, std::as_writable_bytes(std::span(text)));
  host::CloseOnce(io, fd);
  if (got < 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(got));
  return text;
}

}  // namespace

codepage::CodePageChoice ChooseTableEncoding(host::HostIo& io, const std::string& tablePath,
                                             TableReader& reader,
                                             std::optional<codepage::CodePage> option) {
  const TableHeader& h = reader.Header();
  const std::optional<std::string> cpg = option ? std::nullopt : ReadCpg(io, tablePath);
  std::string sample;
  codepage::TableEncodingHints hints;
  hints.option = option;
  if (cpg) hints.cpgText = *cpg;
  hints.languageDriver = h.languageDriver;
  hints.driverName = h.driverName;
  const bool named = option || cpg || codepage::FromLanguageDriver(h.languageDriver) ||
                     codepage::FromDriverName(h.driverName);
  if (!named) sample = reader.SampleText(SampleLimit);
  hints.sample = sample;
  return codepage::ChooseCodePage(hints);
}

}  // namespace korvelin::dbf

#include "dbf/table_encoding.h"

#include <fcntl.h>

#include <cerrno>

#include "dbf/memo_file.h"

namespace korvelin::dbf {

namespace {

// A .cpg file names its page in a few bytes; anything longer is not one.
constexpr std::size_t CpgLimit = 256;
// Enough text for the guess.
constexpr std::size_t SampleLimit = 1 << 20;

// The text of the .cpg file beside the table: nullopt when there is none; sets `result`'s error
// when the look or the read fails.
std::optional<std::string> ReadCpg(host::HostIo& io, const std::string& tablePath,
                                   TableEncoding& result, DirectoryListings* listings) {
  const BesideFile beside = FindBeside(io, tablePath, ".cpg", listings);
  const auto fail = [&](int error) -> std::optional<std::string> {
    result.error = error;
    result.failed = "looking for the .cpg file beside the table";
    return std::nullopt;
  };
  if (beside.error != 0) return fail(beside.error);
  if (beside.path.empty()) return std::nullopt;
  result.cpgPath = beside.path;
  const int fd =
      host::OpenRetrying(io, AT_FDCWD, beside.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  std::string text(CpgLimit, '\0');
  const ssize_t got = host::ReadFully(io, fd, std::as_writable_bytes(std::span(text)));
  const int error = errno;
  host::CloseOnce(io, fd);
  if (got < 0) return fail(error);
  text.resize(static_cast<std::size_t>(got));
  return text;
}

}  // namespace

TableEncoding ChooseTableEncoding(host::HostIo& io, const std::string& tablePath,
                                  TableReader& reader, std::optional<codepage::CodePage> option,
                                  DirectoryListings* listings) {
  TableEncoding result;
  const TableHeader& h = reader.Header();
  const std::optional<std::string> cpg =
      option || tablePath.empty() ? std::nullopt : ReadCpg(io, tablePath, result, listings);
  if (result.error != 0) return result;
  codepage::TableEncodingHints hints;
  hints.option = option;
  if (cpg) hints.cpgText = *cpg;
  hints.languageDriver = h.languageDriver;
  hints.driverName = h.driverName;
  result.choice = codepage::ChooseCodePage(hints);
  if (result.choice.source != codepage::ChoiceSource::Guess) return result;
  // Only a guess needs the records' text.
  const std::optional<std::string> sample = reader.SampleText(SampleLimit);
  if (!sample) {
    result.error = errno;
    result.failed = "reading the table's text for the code page guess";
    return result;
  }
  hints.sample = *sample;
  result.choice = codepage::ChooseCodePage(hints);
  return result;
}

}  // namespace korvelin::dbf

#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "inputs/archive_stream.h"
#include "platform/host/host_io.h"

namespace korvelin::inputs {

// A zip or tar archive (also compressed tar), read in order from a descriptor opened through
// the host, decoded by the archive module; nothing is unpacked to disk. A member is read only
// up to the size that is plausible against the archive's (SizeLimit): more is a zip bomb.
class ArchiveReader {
 public:
  explicit ArchiveReader(host::HostIo& io) : io_(io) {}
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // False with Problem() set when the file cannot be opened, is no archive, or the archive
  // module is missing or does not load.
  bool Open(const std::string& path);
  // The next member's header: false at the end, or with Problem() set when the archive is
  // damaged there.
  bool Next(ArchiveMember& member);
  // The current member's data, in order: the count (0 at its end), or -1 with errno and
  // Problem() set (damaged, encrypted, or larger than it may be).
  ssize_t Read(std::span<std::byte> buffer);
  // The whole of the current member, when it is at most `limit` bytes; nullopt with Problem().
  std::optional<std::string> ReadAll(std::uint64_t limit);

  std::uint64_t ArchiveSize() const { return archiveSize_; }
  // Whether the archive is one compressed stream (a compressed tar): a member is reached only
  // by decompressing every one before it.
  bool Compressed() const;
  const std::string& Problem() const { return problem_; }

  // The most a member may hold in an archive of `archiveSize` bytes: far beyond what any
  // compression gives tables, far below what a zip bomb claims.
  static std::uint64_t SizeLimit(std::uint64_t archiveSize);

 private:
  bool Fail(std::string problem);

  host::HostIo& io_;
  int fd_ = -1;
  std::unique_ptr<ArchiveStream> stream_;  // reads fd_: ended before fd_ is closed
  std::uint64_t archiveSize_ = 0;
  std::optional<std::uint64_t> stated_;  // the current member's stated size
  std::uint64_t delivered_ = 0;          // bytes of it read so far
  std::string problem_;
};

}  // namespace korvelin::inputs

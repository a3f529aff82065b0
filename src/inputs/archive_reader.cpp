/*
 * Reads an archive front to back and refuses members that yield implausibly many bytes. Open must
 * succeed before Next or Read, since it creates the stream they use; Next moves to a member and
 * restarts the byte count that Read advances, and ReadAll loops over Read. A failure leaves its
 * text in problem_, which nothing here clears.
 */
#include "inputs/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "modules/module_loader.h"

namespace korvelin::inputs {

namespace {

// Tables of blanks compress well, to a few thousandths of their size, never to less than a
// ten-thousandth; a bomb states (or gives) far more.
constexpr std::uint64_t Ratio = 10000;
constexpr std::uint64_t Slack = 64u << 20;

// A new stream of the archive module; throws ModuleError.
std::unique_ptr<ArchiveStream> NewStream() {
  return modules::EntryOf<ArchiveEntry>(ArchiveModule, ArchiveEntryName).newStream();
}

}  // namespace

std::uint64_t ArchiveReader::SizeLimit(std::uint64_t archiveSize) {
  // The fixed part gives small archives room: 1,000 bytes allow 10,000,000 + 67,108,864 =
  // 77,108,864.
  return archiveSize * Ratio + Slack;
}

ArchiveReader::~ArchiveReader() {
  stream_.reset();
  if (fd_ >= 0) host::CloseOnce(io_, fd_);
}

bool ArchiveReader::Fail(std::string problem) {
  problem_ = std::move(problem);
  return false;
}

bool ArchiveReader::Open(const std::string& path) {
  fd_ = host::OpenRetrying(io_, AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  if (fd_ < 0 || host::StatRetrying(io_, fd_, info) != 0) return Fail(std::strerror(errno));
  // SizeLimit works from st_size, which gives no data length for a pipe or device.
  if (!S_ISREG(info.st_mode)) return Fail("not a file");
  archiveSize_ = static_cast<std::uint64_t>(info.st_size);
  try {
    stream_ = NewStream();
  } catch (const modules::ModuleError& failure) {
    return Fail(failure.what());
  }
  return stream_->Open(fd_, problem_);
}

bool ArchiveReader::Compressed() const { return stream_ != nullptr && stream_->Compressed(); }

bool ArchiveReader::Next(ArchiveMember& member) {
  // The end (0) and damage (-1) both give false; an empty Problem() marks the end.
  if (stream_->Next(member, problem_) <= 0) return false;
  stated_ = member.size;
  delivered_ = 0;
  return true;
}

ssize_t ArchiveReader::Read(std::span<std::byte> buffer) {
  const ssize_t n = stream_->Read(buffer, problem_);
  if (n < 0) {
    errno = EIO;
    return -1;
  }
  delivered_ += static_cast<std::uint64_t>(n);
  // Counted as bytes arrive, because a header may understate or omit the size. Equality passes:
  // with 100 stated, reads of 64 and 36 succeed, one further byte fails.
  if (delivered_ > SizeLimit(archiveSize_) || (stated_ && delivered_ > *stated_)) {
    problem_ = "the member gives more bytes than " +
               (stated_ && delivered_ > *stated_
                    ? "its header states (" + std::to_string(*stated_) + ")"
                    : "an archive of " + std::to_string(archiveSize_) + " bytes can hold") +
               " (a zip bomb?)";
    errno = EFBIG;
    return -1;
  }
  return n;
}

std::optional<std::string> ArchiveReader::ReadAll(std::uint64_t limit) {
  std::string out;
  std::byte piece[64 * 1024];
  for (;;) {
    const ssize_t n = Read(piece);
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    // Tested before the append, so the string never exceeds the limit; a member of exactly that
    // size is returned.
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      Fail("the member is larger than " + std::to_string(limit) + " bytes");
      return std::nullopt;
    }
    out.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(n));
  }
}

}  // namespace korvelin::inputs

#include "export/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <span>
#include <utility>

#include "export/temporary_files.h"

namespace korvelin::exporter {

namespace {

constexpr int TemporaryAttempts = 100;

std::span<const std::byte> Bytes(const char* data, std::size_t size) {
  return {reinterpret_cast<const std::byte*>(data), size};
}

std::string TemporaryName(const std::string& path, std::mt19937_64& random) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::filesystem::path final(path);
  std::string base = final.filename().string();
  // The name with its dot, point, eight letters and ".tmp" must stay within the file
  // system's limit when the final name nearly reaches it: the name is cut then, at the start
  // of a UTF-8 character.
  constexpr std::size_t Added = 14;
  if (base.size() + Added > NAME_MAX) {
    std::size_t keep = NAME_MAX - Added;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base.resize(keep);
  }
  std::string name = "." + base + ".";
  for (int i = 0; i < 8; ++i) name += letters[random() % (sizeof letters - 1)];
  name += ".tmp";
  return (final.parent_path() / name).string();
}

// A file without a name in the directory of `path`, for Commit to link to it: -1 where the
// kernel or the file system has none (EOPNOTSUPP, EISDIR from kernels that predate them,
// EINVAL), or on any other failure, which the named file then made reports if it is real.
// Also -1 where it could not be linked by an ordinary user (no /proc), which would only show
// once the whole output is written.
int CreateUnnamedBeside(host::HostIo& io, const std::string& path) {
  const std::string directory = std::filesystem::path(path).parent_path().string();
  const int fd = host::OpenRetrying(io, AT_FDCWD, directory.empty() ? "." : directory.c_str(),
                                    O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  struct stat info {};
  if (fd < 0 ||
      io.StatAt(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), info, 0) == 0) {
    return fd;
  }
  host::CloseOnce(io, fd);
  return -1;
}

[[noreturn]] void Refuse(std::string_view doing, const std::string& path, int error) {
  throw OutputError(error, std::string(doing) + " " + path + ": " + std::strerror(error));
}

}  // namespace

// An existing output is opened for writing (which changes nothing in it) and the opened file
// examined, so the check and the file it speaks of are one: no name lookup in between, and a
// failure of any step refuses the output rather than skipping the check.
ExistingOutput CheckExistingOutput(host::HostIo& io, const std::string& path) {
  const int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = host::OpenRetrying(io, AT_FDCWD, path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) return {};
  // A pipe that nobody reads would hold the command for ever: refused (access denied), never
  // waited on.
  if (fd < 0 && errno == ENXIO) {
    throw OutputError(EACCES, "cannot write " + path + ": a pipe that nothing reads");
  }
  if (fd < 0) Refuse("cannot write", path, errno);
  struct stat info {};
  if (host::StatRetrying(io, fd, info) != 0) {
    const int error = errno;
    host::CloseOnce(io, fd);
    Refuse("cannot write", path, error);
  }
  // A device or a pipe is written straight through; renaming over it would replace it.
  if (!S_ISREG(info.st_mode)) return {true, fd};
  host::CloseOnce(io, fd);
  // Opening succeeds for a privileged user whatever the mode: a file without any write
  // permission is read-only to us too.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    Refuse("cannot replace read-only", path, EACCES);
  }
  return {true, -1};
}

int CreateTemporaryBeside(host::HostIo& io, const std::string& path, std::string& temporary) {
  // Seeded once a thread: opening the random device costs more than a small table's export.
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
    std::string name = TemporaryName(path, random);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    {
      const SignalsHeld held;
      fd = host::OpenRetrying(io, AT_FDCWD, name.c_str(), flags, 0666);
      if (fd >= 0) TrackTemporary(name);
    }
    if (fd >= 0) {
      temporary = std::move(name);
      return fd;
    }
    if (errno != EEXIST) Refuse("cannot create a file beside", path, errno);
  }
  Refuse("cannot create a file beside", path, EEXIST);
}

OutputFile::OutputFile(host::HostIo& io, std::string path) : io_(io), name_(std::move(path)) {
  const ExistingOutput existing = CheckExistingOutput(io_, name_);
  streams_ = existing.fd >= 0;
  if (streams_) {
    fd_ = existing.fd;
  } else if (!existing.exists && (fd_ = CreateUnnamedBeside(io_, name_)) >= 0) {
    unnamed_ = true;
  } else {
    fd_ = CreateTemporaryBeside(io_, name_, temporary_);
  }
  owned_ = true;
}

OutputFile::OutputFile(host::HostIo& io, int fd, std::string name)
    : io_(io), name_(std::move(name)), fd_(fd), streams_(true) {}

OutputFile::~OutputFile() {
  if (!done_) Discard();
}

namespace {

// How many of the records that end at `ends` lie in the first `done` bytes.
std::uint64_t WholeIn(std::size_t done, std::span<const std::uint32_t> ends) {
  return static_cast<std::uint64_t>(std::upper_bound(ends.begin(), ends.end(), done) -
                                    ends.begin());
}

// Texts of records up to this size are kept in the buffer; longer ones are written straight
// from where they are, which spares copying them.
constexpr std::size_t CopiedRecordsMost = 64 * 1024;

}  // namespace

void OutputFile::WriteCounted(std::string_view bytes, std::uint64_t records,
                              std::span<const std::uint32_t> ends) {
  std::size_t done = 0;
  if (!host::WriteFully(io_, fd_, Bytes(bytes.data(), bytes.size()), done)) {
    const int error = errno;
    recordsDelivered_ = recordsPut_ - records + std::min(records, WholeIn(done, ends));
    Fail("writing", error);
  }
  recordsDelivered_ = recordsPut_;
}

void OutputFile::WriteNow() {
  if (used_ == 0) return;
  if (fd_ < 0) Fail("writing", EBADF);
  WriteCounted({buffer_.get(), used_}, ends_.size(), ends_);
  bytesFlushed_ += used_;
  used_ = 0;
  ends_.clear();
}

void OutputFile::WriteRecords(std::string_view text, std::span<const std::uint32_t> ends) {
  if (text.size() <= CopiedRecordsMost) {
    if (text.size() > Room()) WriteNow();
    return PutRecords(text, ends, 0);
  }
  WriteNow();
  if (fd_ < 0) Fail("writing", EBADF);
  recordsPut_ += ends.size();
  bytesFlushed_ += text.size();
  WriteCounted(text, ends.size(), ends);
}

void OutputFile::WriteThrough(std::string_view bytes) {
  WriteNow();
  bytesFlushed_ += bytes.size();
  if (!bytes.empty() && !host::WriteFully(io_, fd_, Bytes(bytes.data(), bytes.size()))) {
    Fail("writing", errno);
  }
}

void OutputFile::PutLarge(std::string_view bytes) {
  if (bytes.size() >= BufferSize) return WriteThrough(bytes);
  Flush();
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void OutputFile::Commit() {
  WriteNow();
  if (held_) return;
  if ((unnamed_ || !temporary_.empty()) && SyncOnCommit) {
    // On the disk before it takes the final name, so a crash leaves the old file or the new.
    int synced = 0;
    do synced = io_.Fsync(fd_);
    while (synced != 0 && errno == EINTR);
    if (synced != 0 && errno != EINVAL && errno != ENOTSUP) Fail("writing", errno);
  }
  if (unnamed_) return CommitUnnamed();
  if (owned_) {
    const int closed = host::CloseOnce(io_, fd_);
    fd_ = -1;
    owned_ = false;
    if (closed != 0) Fail("writing", errno);
  }
  if (!temporary_.empty()) {
    int renamed = 0;
    do renamed = io_.RenameAt(AT_FDCWD, temporary_.c_str(), AT_FDCWD, name_.c_str());
    while (renamed != 0 && errno == EINTR);
    if (renamed != 0) {
      Fail("cannot rename the finished output to", errno);
    }
    ForgetTemporary(temporary_);
    temporary_.clear();
  }
  done_ = true;
}

// The name was free when the output was begun: linkat takes it only if it still is, so a file
// that appeared under it meanwhile is never replaced. The link is made through /proc (open to
// every user) or, without /proc, by the descriptor (AT_EMPTY_PATH, for a privileged user).
void OutputFile::CommitUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  int linked = 0;
  do linked = io_.LinkAt(AT_FDCWD, self.c_str(), AT_FDCWD, name_.c_str(), AT_SYMLINK_FOLLOW);
  while (linked != 0 && errno == EINTR);
  if (linked != 0 && errno == ENOENT) {
    do linked = io_.LinkAt(fd_, "", AT_FDCWD, name_.c_str(), AT_EMPTY_PATH);
    while (linked != 0 && errno == EINTR);
  }
  if (linked != 0 && errno == EEXIST) {
    Discard();
    throw OutputError(EEXIST, "cannot write " + name_ +
                                  ": a file of that name appeared while it was written and is "
                                  "left as it was");
  }
  if (linked != 0) Fail("cannot link the finished output to", errno);
  unnamed_ = false;
  const int closed = host::CloseOnce(io_, fd_);
  fd_ = -1;
  owned_ = false;
  if (closed != 0) {
    // Under its name only since the link: taken away again, so a failure leaves nothing.
    const int error = errno;
    io_.UnlinkAt(AT_FDCWD, name_.c_str(), 0);
    Fail("writing", error);
  }
  done_ = true;
}

void OutputFile::TruncateTo(std::uint64_t bytes) {
  // A file whose writing failed is gone already.
  if (fd_ < 0 || done_) Refuse("cannot take back what was written to", name_, EBADF);
  if (bytes >= bytesFlushed_) {
    used_ = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - bytesFlushed_, used_));
    std::erase_if(ends_, [this](std::uint32_t end) { return end > used_; });
    return;
  }
  if (temporary_.empty() && !unnamed_) Fail("cannot take back what was written to", ESPIPE);
  const auto length = static_cast<off_t>(bytes);
  if (io_.Truncate(fd_, length) != 0 || io_.Seek(fd_, length, SEEK_SET) != length) {
    Fail("cannot take back what was written to", errno);
  }
  bytesFlushed_ = bytes;
  used_ = 0;
  ends_.clear();
}

void OutputFile::Discard() noexcept {
  if (owned_ && fd_ >= 0) host::CloseOnce(io_, fd_);
  fd_ = -1;
  owned_ = false;
  unnamed_ = false;  // gone with its descriptor
  RemoveTemporary(io_, temporary_);
  used_ = 0;
  ends_.clear();
  done_ = true;
}

void OutputFile::Fail(std::string_view doing, int error) {
  Discard();
  Refuse(doing, name_, error);
}

}  // namespace korvelin::exporter

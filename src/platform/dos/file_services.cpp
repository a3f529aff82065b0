#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/host_drive.h"

namespace korvelin::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ReadBufferBytes = 64 * 1024;
constexpr std::size_t TextBufferBytes = 256 * 1024;

std::error_code LastError() { return {errno, std::generic_category()}; }

// The read-only attribute is the owner's missing write permission, so it holds for root too.
bool IsReadOnly(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

// Descriptors are opened non-blocking, so a pipe or a device never holds the program up; on a
// plain file, the only kind kept open, the flag changes nothing.
constexpr int OpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// A failed open: a pipe with no reader or a device with no driver is no plain file (5).
std::uint16_t OpenError(int error) {
  if (error == ENXIO || error == ENODEV || error == EXDEV) return io::AccessDenied;
  return DosErrorFromHost({error, std::generic_category()}, IoOperation::FindFile);
}

}  // namespace

struct ByteFile::Impl {
  host::HostIo* io = nullptr;
  int fd = -1;
  bool assigned = false;
  bool canRead = false;
  bool canWrite = false;
  std::uint16_t recordSize = 128;
  std::uint64_t position = 0;  // in bytes
  // The bytes [bufferStart, bufferStart + bufferLength) of the file, for reading in order.
  std::vector<std::uint8_t> buffer;
  std::uint64_t bufferStart = 0;
  std::size_t bufferLength = 0;

  ~Impl() { CloseHandle(); }
  int CloseHandle() {
    int result = fd >= 0 ? host::CloseOnce(*io, fd) : 0;
    fd = -1;
    buffer = {};
    bufferLength = 0;
    return result;
  }
  std::size_t Read(std::uint8_t* out, std::size_t wanted, std::error_code& error);
  std::size_t Write(const std::uint8_t* data, std::size_t size, std::error_code& error);
};

struct TextFile::Impl {
  host::HostIo* io = nullptr;
  int fd = -1;
  bool assigned = false;
  bool ownsHandle = false;  // standard output stays open
  std::string buffer;

  ~Impl() {
    if (ownsHandle) host::CloseOnce(*io, fd);
  }
};

ByteFile::ByteFile() : impl_(std::make_unique<Impl>()) {}
ByteFile::~ByteFile() = default;
ByteFile::ByteFile(ByteFile&&) noexcept = default;
ByteFile& ByteFile::operator=(ByteFile&&) noexcept = default;
bool ByteFile::IsOpen() const { return impl_ && impl_->fd >= 0; }

TextFile::TextFile() : impl_(std::make_unique<Impl>()) {}
TextFile::~TextFile() = default;
TextFile::TextFile(TextFile&&) noexcept = default;
TextFile& TextFile::operator=(TextFile&&) noexcept = default;
bool TextFile::IsOpen() const { return impl_ && impl_->fd >= 0; }

// ---- byte files

// Copies up to `wanted` bytes from the file's position, through the buffer; large reads go
// straight to the destination. Returns the bytes copied; a host failure lands in error.
std::size_t ByteFile::Impl::Read(std::uint8_t* out, std::size_t wanted, std::error_code& error) {
  std::size_t copied = 0;
  std::uint64_t at = position;
  while (copied < wanted) {
    if (at >= bufferStart && at < bufferStart + bufferLength) {
      auto offset = static_cast<std::size_t>(at - bufferStart);
      auto n = std::min(wanted - copied, bufferLength - offset);
      std::memcpy(out + copied, buffer.data() + offset, n);
      copied += n;
      at += n;
      continue;
    }
    const bool direct = wanted - copied >= buffer.size();
    std::uint8_t* target = direct ? out + copied : buffer.data();
    std::size_t size = direct ? wanted - copied : buffer.size();
    ssize_t n = io->PRead(fd, target, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = LastError();
      break;
    }
    if (n == 0) break;  // end of file
    if (direct) {
      copied += static_cast<std::size_t>(n);
      at += static_cast<std::uint64_t>(n);
    } else {
      bufferStart = at;
      bufferLength = static_cast<std::size_t>(n);
    }
  }
  return copied;
}

// Writes at the file's position. A full disk or the file-size limit shows as a short count,
// as DOS reports it; other host failures land in error.
std::size_t ByteFile::Impl::Write(const std::uint8_t* data, std::size_t size,
                                  std::error_code& error) {
  std::size_t written = 0;
  while (written < size) {
    ssize_t n =
        io->PWrite(fd, data + written, size - written, static_cast<off_t>(position + written));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
    if (n < 0) {
      error = LastError();
      break;
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
  }
  // The buffered bytes no longer tell what the file holds there.
  if (position < bufferStart + bufferLength && position + written > bufferStart) {
    bufferLength = 0;
  }
  return written;
}

void Dos::Assign(ByteFile& file, std::string_view name) {
  if (!file.impl_) file.impl_ = std::make_unique<ByteFile::Impl>();
  file.impl_->CloseHandle();
  file.impl_->assigned = true;
  file.name_ = std::string(name);
}

void Dos::Reset(ByteFile& file, std::uint16_t recordSize) {
  if (runtime_.IoPending()) return;
  if (!file.impl_ || !file.impl_->assigned) return runtime_.SetIoResult(io::FileNotAssigned);
  auto& state = *file.impl_;
  state.CloseHandle();
  if (FileMode > 2 || recordSize == 0) return runtime_.SetIoResult(io::InvalidAccessCode);

  HostFile host;
  if (auto error = FindHostFile(file.name_, false, host)) return runtime_.SetIoResult(error);
  static constexpr int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  std::uint16_t error = 0;
  struct stat status {};
  int fd = OpenPlainFile(host, flags[FileMode], status, error);
  if (fd < 0) return runtime_.SetIoResult(error);
  if (FileMode != 0 && IsReadOnly(status)) {
    host::CloseOnce(io_, fd);
    return runtime_.SetIoResult(io::AccessDenied);
  }
  state.io = &io_;
  state.fd = fd;
  state.canRead = FileMode != 1;
  state.canWrite = FileMode != 0;
  state.recordSize = recordSize;
  state.position = 0;
  if (state.canRead) state.buffer.resize(ReadBufferBytes);
}

void Dos::BlockRead(ByteFile& file, std::span<std::uint8_t> buffer, std::uint32_t count,
                    std::uint32_t* done) {
  if (done) *done = 0;
  if (runtime_.IoPending()) return;
  if (!file.IsOpen()) return runtime_.SetIoResult(io::FileNotOpen);
  auto& state = *file.impl_;
  if (!state.canRead) return runtime_.SetIoResult(io::AccessDenied);
  // Never past the caller's buffer; records it cannot hold count as not transferred.
  auto fits =
      std::min<std::uint32_t>(count, static_cast<std::uint32_t>(buffer.size() / state.recordSize));
  std::error_code error;
  std::size_t bytes = state.Read(buffer.data(), std::size_t{fits} * state.recordSize, error);
  auto records = static_cast<std::uint32_t>(bytes / state.recordSize);
  state.position += std::uint64_t{records} * state.recordSize;
  if (done) *done = records;
  if (error) return runtime_.SetIoResult(DosErrorFromHost(error, IoOperation::Read));
  if (!done && records < count) runtime_.SetIoResult(io::DiskReadError);
}

void Dos::BlockWrite(ByteFile& file, std::span<const std::uint8_t> buffer, std::uint32_t count,
                     std::uint32_t* done) {
  if (done) *done = 0;
  if (runtime_.IoPending()) return;
  if (!file.IsOpen()) return runtime_.SetIoResult(io::FileNotOpen);
  auto& state = *file.impl_;
  if (!state.canWrite) return runtime_.SetIoResult(io::AccessDenied);
  // Never past the caller's buffer; records it cannot hold count as not transferred.
  auto fits =
      std::min<std::uint32_t>(count, static_cast<std::uint32_t>(buffer.size() / state.recordSize));
  std::error_code error;
  std::size_t bytes = state.Write(buffer.data(), std::size_t{fits} * state.recordSize, error);
  auto records = static_cast<std::uint32_t>(bytes / state.recordSize);
  state.position += std::uint64_t{records} * state.recordSize;
  if (done) *done = records;
  if (error) return runtime_.SetIoResult(DosErrorFromHost(error, IoOperation::Write));
  if (!done && records < count) runtime_.SetIoResult(io::DiskWriteError);
}

void Dos::Seek(ByteFile& file, std::uint64_t record) {
  if (runtime_.IoPending()) return;
  if (!file.IsOpen()) return runtime_.SetIoResult(io::FileNotOpen);
  // Only the position moves: a seek inside the buffered bytes costs nothing.
  file.impl_->position = record * file.impl_->recordSize;
}

void Dos::Close(ByteFile& file) {
  if (runtime_.IoPending()) return;
  if (!file.IsOpen()) return runtime_.SetIoResult(io::FileNotOpen);
  if (file.impl_->CloseHandle() != 0) {
    runtime_.SetIoResult(DosErrorFromHost(LastError(), IoOperation::Write));
  }
}

// ---- opening host files

int Dos::OpenHost(const HostFile& file, int flags, mode_t mode) {
  if (file.root != nullptr) return file.root->Open(file.path, flags, mode);
  return host::OpenRetrying(io_, AT_FDCWD, file.path.c_str(), flags, mode);
}

int Dos::OpenPlainFile(const HostFile& file, int flags, struct stat& status, std::uint16_t& error) {
  int fd = OpenHost(file, flags | OpenFlags, 0666);
  if (fd < 0) {
    error = OpenError(errno);
    return -1;
  }
  if (host::StatRetrying(io_, fd, status) != 0) {
    error = DosErrorFromHost(LastError(), IoOperation::FindFile);
  } else if (!S_ISREG(status.st_mode)) {
    error = io::AccessDenied;
  } else {
    return fd;
  }
  host::CloseOnce(io_, fd);
  return -1;
}

std::optional<std::pair<dev_t, ino_t>> Dos::IdentityOf(std::string_view name) {
  HostFile file;
  if (FindHostFile(name, false, file) != 0) return std::nullopt;
  Descriptor opened(io_, OpenHost(file, O_PATH | O_CLOEXEC));
  struct stat status {};
  if (!opened.Valid() || host::StatRetrying(io_, opened.Fd(), status) != 0) return std::nullopt;
  return std::pair{status.st_dev, status.st_ino};
}

// ---- text files

void Dos::Assign(TextFile& file, std::string_view name) {
  if (file.IsOpen()) Close(file);
  if (!file.impl_) file.impl_ = std::make_unique<TextFile::Impl>();
  file.impl_->assigned = true;
  file.name_ = std::string(name);
}

void Dos::Rewrite(TextFile& file, std::string_view spared) {
  if (runtime_.IoPending()) return;
  if (!file.impl_ || !file.impl_->assigned) return runtime_.SetIoResult(io::FileNotAssigned);
  if (file.IsOpen()) {
    Close(file);
    if (runtime_.IoPending()) return;
  }
  auto& state = *file.impl_;
  state.buffer.clear();
  state.buffer.reserve(TextBufferBytes);
  if (file.name_.empty()) {
    state.io = &io_;
    state.fd = STDOUT_FILENO;
    state.ownsHandle = false;
    return;
  }
  HostFile host;
  if (auto error = FindHostFile(file.name_, true, host)) return runtime_.SetIoResult(error);
  const auto keep = spared.empty() ? std::nullopt : IdentityOf(spared);
  // Opened first and emptied only once the descriptor is known to be a plain, writable file
  // other than the one spared: whatever the name leads to, nothing else is emptied.
  std::uint16_t error = 0;
  const int create = host.aliasOnly ? O_CREAT | O_EXCL : O_CREAT;
  struct stat status {};
  int fd = OpenPlainFile(host, O_WRONLY | create, status, error);
  if (fd < 0) return runtime_.SetIoResult(error);
  if (IsReadOnly(status) ||
      (keep && keep->first == status.st_dev && keep->second == status.st_ino)) {
    host::CloseOnce(io_, fd);
    return runtime_.SetIoResult(io::AccessDenied);
  }
  int truncated;
  do {
    truncated = io_.Truncate(fd, 0);
  } while (truncated != 0 && errno == EINTR);
  if (truncated != 0) {
    const auto failure = LastError();
    host::CloseOnce(io_, fd);
    return runtime_.SetIoResult(DosErrorFromHost(failure, IoOperation::Write));
  }
  state.io = &io_;
  state.fd = fd;
  state.ownsHandle = true;
}

void Dos::FlushText(TextFile& file) {
  auto& state = *file.impl_;
  if (!host::WriteFully(io_, state.fd, std::as_bytes(std::span(state.buffer)))) {
    // A full disk, the size limit or a failed device: what is left is lost, and said so.
    runtime_.SetIoResult(DosErrorFromHost(LastError(), IoOperation::Write));
  }
  state.buffer.clear();
}

void Dos::Write(TextFile& file, std::string_view text) {
  if (runtime_.IoPending()) return;
  if (!file.IsOpen()) return runtime_.SetIoResult(io::NotOpenForOutput);
  file.impl_->buffer += text;
  if (file.impl_->buffer.size() >= TextBufferBytes) FlushText(file);
}

void Dos::Write(TextFile& file, char c) { Write(file, std::string_view(&c, 1)); }

void Dos::WriteInt(TextFile& file, std::int64_t value, int width) {
  std::string text = std::to_string(value);
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  Write(file, text);
}

void Dos::WriteLine(TextFile& file, std::string_view text) {
  if (runtime_.IoPending()) return;
  if (!file.IsOpen()) return runtime_.SetIoResult(io::NotOpenForOutput);
  file.impl_->buffer += text;
  Write(file, "\r\n");
}

void Dos::Flush(TextFile& file) {
  if (runtime_.IoPending()) return;
  if (!file.IsOpen()) return runtime_.SetIoResult(io::FileNotOpen);
  FlushText(file);
}

void Dos::Close(TextFile& file) {
  if (runtime_.IoPending()) return;
  if (!file.IsOpen()) return runtime_.SetIoResult(io::FileNotOpen);
  FlushText(file);
  auto& state = *file.impl_;
  int result = state.ownsHandle ? host::CloseOnce(io_, state.fd) : 0;
  std::error_code error = result != 0 ? LastError() : std::error_code{};
  state.fd = -1;
  state.ownsHandle = false;
  state.buffer = {};
  if (result != 0) runtime_.SetIoResult(DosErrorFromHost(error, IoOperation::Write));
}

}  // namespace korvelin::platform

#include "app/batch_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/dos/dos_error.h"

namespace korvelin::app {

namespace {

// The read-only attribute is the owner's missing write permission, so it holds for root too.
bool IsReadOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

constexpr int AccessDenied = 5;

}  // namespace

BatchOutput::~BatchOutput() {
  if (owned_ && fd_ >= 0) host::CloseOnce(io_, fd_);
}

void BatchOutput::Fail(int error, bool writing, const std::string& doing) {
  const auto operation = writing ? platform::IoOperation::Write : platform::IoOperation::Open;
  throw OutputFailure{platform::DosErrorFromHost({error, std::generic_category()}, operation),
                      doing};
}

void BatchOutput::Create(const std::string& path) {
  name_ = path;
  recordsWritten_ = 0;
  const std::string doing = "cannot create " + path;
  constexpr int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  bool created = true;
  fd_ = host::OpenRetrying(io_, AT_FDCWD, path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (fd_ < 0 && errno == EEXIST) {
    created = false;
    // Non-blocking: a FIFO without a reader must not hang the command.
    fd_ = host::OpenRetrying(io_, AT_FDCWD, path.c_str(), flags | O_NONBLOCK);
  }
  if (fd_ < 0) Fail(errno, false, doing);
  owned_ = true;
  struct stat info {};
  // An existing file is emptied only once it is known to be writable: a failed check
  // refuses it, never skips the check.
  if (host::StatRetrying(io_, fd_, info) != 0) {
    const int error = errno;
    if (created) io_.UnlinkAt(AT_FDCWD, path.c_str(), 0);
    Fail(error, false, doing);
  }
  if (!created && (S_ISDIR(info.st_mode) || IsReadOnly(info))) {
    throw OutputFailure{AccessDenied, doing};
  }
  if (S_ISREG(info.st_mode) && !created && io_.Truncate(fd_, 0) != 0) Fail(errno, false, doing);
  device_ = info.st_dev;
  inode_ = info.st_ino;
}

void BatchOutput::UseStandardOutput() {
  name_ = "standard output";
  fd_ = STDOUT_FILENO;
  owned_ = false;
  recordsWritten_ = 0;
}

void BatchOutput::Lines(std::string_view text, std::uint32_t count) {
  if (!host::WriteFully(io_, fd_, std::as_bytes(std::span(text.data(), text.size())))) {
    Fail(errno, true, "writing " + name_);
  }
  recordsWritten_ += count;
}

void BatchOutput::Close() {
  if (!owned_ || fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  owned_ = false;
  if (host::CloseOnce(io_, fd) != 0) Fail(errno, true, "cannot write " + name_);
}

}  // namespace korvelin::app

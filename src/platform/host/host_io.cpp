/*
 * Forwards file system calls to the host through one stateless object, and wraps some of them in
 * loops that hide interruptions and partial transfers. The wrappers take the HostIo as a
 * parameter, so the same loops run over the system's calls or a test's replacement. Outcomes
 * travel as a return value plus errno, so nothing may disturb errno between a failing call and the
 * test that reads it. Reads and writes also wait in poll when a descriptor is not ready, then try
 * the transfer again from where it stopped.
 */
#include "platform/host/host_io.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvelin::host {

namespace {

class PosixHostIo final : public HostIo {
 public:
  int OpenAt(int dirFd, const char* path, int flags, mode_t mode) override {
    return ::openat(dirFd, path, flags, mode);
  }
  int OpenAt2(int dirFd, const char* path, int flags, mode_t mode, std::uint64_t resolve) override {
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // The kernel refuses a mode without O_CREAT or O_TMPFILE.
    how.mode = (flags & (O_CREAT | __O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = resolve;
    // The size tells the kernel which revision of open_how the caller was built with. syscall
    // returns a long, but a descriptor or -1 fits an int.
    return static_cast<int>(::syscall(SYS_openat2, dirFd, path, &how, sizeof how));
#else
    // Built without the call number, this fails just as a kernel lacking openat2 does, so callers
    // need only one fallback test.
    errno = ENOSYS;
    return -1;
#endif
  }
  ssize_t Read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
  ssize_t PRead(int fd, void* buffer, std::size_t size, off_t offset) override {
    return ::pread(fd, buffer, size, offset);
  }
  ssize_t Write(int fd, const void* buffer, std::size_t size) override {
    return ::write(fd, buffer, size);
  }
  ssize_t PWrite(int fd, const void* buffer, std::size_t size, off_t offset) override {
    return ::pwrite(fd, buffer, size, offset);
  }
  off_t Seek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  int Close(int fd) override { return ::close(fd); }
  int Fsync(int fd) override { return ::fsync(fd); }
  int Truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int Stat(int fd, struct stat& info) override { return ::fstat(fd, &info); }
  int StatAt(int dirFd, const char* path, struct stat& info, int flags) override {
    return ::fstatat(dirFd, path, &info, flags);
  }
  ssize_t ReadLinkAt(int dirFd, const char* path, char* buffer, std::size_t size) override {
    return ::readlinkat(dirFd, path, buffer, size);
  }
  int RenameAt(int fromDirFd, const char* from, int toDirFd, const char* to) override {
    return ::renameat(fromDirFd, from, toDirFd, to);
  }
  int LinkAt(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) override {
    return ::linkat(fromDirFd, from, toDirFd, to, flags);
  }
  int UnlinkAt(int dirFd, const char* path, int flags) override {
    return ::unlinkat(dirFd, path, flags);
  }
  int MkdirAt(int dirFd, const char* path, mode_t mode) override {
    return ::mkdirat(dirFd, path, mode);
  }
  DIR* OpenDir(int fd) override { return ::fdopendir(fd); }
  dirent* ReadDir(DIR* directory) override {
    // readdir returns nullptr both at the end and on failure, and leaves errno untouched at the
    // end. Clearing it first is what lets the caller tell the two apart.
    errno = 0;
    return ::readdir(directory);
  }
  int CloseDir(DIR* directory) override { return ::closedir(directory); }
};

// A descriptor that is not ready (a non-blocking pipe) is waited for rather than spun on.
void AwaitReady(int fd, short events) {
  // The result is ignored: after readiness, a timeout of one second or an error, the caller's loop
  // simply repeats the transfer and judges that result.
  pollfd ready{fd, events, 0};
  ::poll(&ready, 1, 1000);
}

// Works for calls that report failure as -1. The call runs again from scratch, so its arguments
// must still be valid on each round.
template <typename Call>
auto RetryingEintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace

HostIo& SystemHostIo() {
  // Built on first use, with initialisation that C++ makes thread-safe; callers get a reference
  // and must not delete it.
  static PosixHostIo io;
  return io;
}

int OpenRetrying(HostIo& io, int dirFd, const char* path, int flags, mode_t mode) {
  return RetryingEintr([&] { return io.OpenAt(dirFd, path, flags, mode); });
}

int OpenAt2Retrying(HostIo& io, int dirFd, const char* path, int flags, mode_t mode,
                    std::uint64_t resolve) {
  return RetryingEintr([&] { return io.OpenAt2(dirFd, path, flags, mode, resolve); });
}

// Reads with `read(at, size)` until `buffer` is full or the end: EINTR retried, a descriptor
// not ready waited for, short reads continued.
template <typename ReadAt>
ssize_t ReadUntilFull(int fd, std::span<std::byte> buffer, ReadAt read) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = read(done, buffer.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      AwaitReady(fd, POLLIN);
      continue;
    }
    // A failure after some bytes arrived still gives -1, so the partial count is lost, though the
    // buffer already holds those bytes.
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

ssize_t ReadFully(HostIo& io, int fd, std::span<std::byte> buffer) {
  return ReadUntilFull(fd, buffer, [&](std::size_t done, std::size_t size) {
    return io.Read(fd, buffer.data() + done, size);
  });
}

ssize_t PReadFully(HostIo& io, int fd, std::span<std::byte> buffer, off_t offset) {
  return ReadUntilFull(fd, buffer, [&](std::size_t done, std::size_t size) {
    // The file offset moves with the buffer position: from offset 4096, after a short read of 100
    // bytes, the next read starts at 4196.
    return io.PRead(fd, buffer.data() + done, size, offset + static_cast<off_t>(done));
  });
}

bool WriteFully(HostIo& io, int fd, std::span<const std::byte> bytes) {
  std::size_t done = 0;
  return WriteFully(io, fd, bytes, done);
}

bool WriteFully(HostIo& io, int fd, std::span<const std::byte> bytes, std::size_t& done) {
  // Reset first, so the count is right even for empty input, which skips the loop and succeeds.
  done = 0;
  while (done < bytes.size()) {
    ssize_t put = io.Write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      AwaitReady(fd, POLLOUT);
      continue;
    }
    if (put < 0) return false;
    // Without this exit a write that keeps taking nothing would loop for ever; errno is set by
    // hand because a return of 0 does not set it.
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

int CloseOnce(HostIo& io, int fd) {
  int result = io.Close(fd);
  return (result == -1 && errno == EINTR) ? 0 : result;
}

int StatRetrying(HostIo& io, int fd, struct stat& info) {
  return RetryingEintr([&] { return io.Stat(fd, info); });
}

int StatAtRetrying(HostIo& io, int dirFd, const char* path, struct stat& info, int flags) {
  return RetryingEintr([&] { return io.StatAt(dirFd, path, info, flags); });
}

dirent* ReadDirRetrying(HostIo& io, DIR* directory) {
  for (;;) {
    dirent* entry = io.ReadDir(directory);
    // Depends on ReadDir leaving errno 0 at the end of the listing; a stale EINTR there would make
    // this loop read past the end again and again.
    if (entry != nullptr || errno != EINTR) return entry;
  }
}

}  // namespace korvelin::host

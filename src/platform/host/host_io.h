#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvelin::host {

// Every call that reaches the host's file system goes through one HostIo, so a test can put
// another in its place and fail any call in turn. The calls keep the shape of the POSIX calls
// they stand for: -1 (or nullptr) and errno on failure, nothing retried. The functions below
// the class add the retrying that callers want (EINTR, short transfers).
class HostIo {
 public:
  virtual ~HostIo() = default;

  virtual int OpenAt(int dirFd, const char* path, int flags, mode_t mode) = 0;
  // openat2: `resolve` holds RESOLVE_* flags; ENOSYS where the kernel lacks the call.
  virtual int OpenAt2(int dirFd, const char* path, int flags, mode_t mode,
                      std::uint64_t resolve) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t PRead(int fd, void* buffer, std::size_t size, off_t offset) = 0;
  virtual ssize_t Write(int fd, const void* buffer, std::size_t size) = 0;
  virtual ssize_t PWrite(int fd, const void* buffer, std::size_t size, off_t offset) = 0;
  virtual off_t Seek(int fd, off_t offset, int whence) = 0;
  virtual int Close(int fd) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Truncate(int fd, off_t length) = 0;
  virtual int Stat(int fd, struct stat& info) = 0;
  // fstatat: flags as for fstatat (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH).
  virtual int StatAt(int dirFd, const char* path, struct stat& info, int flags) = 0;
  virtual ssize_t ReadLinkAt(int dirFd, const char* path, char* buffer, std::size_t size) = 0;
  virtual int RenameAt(int fromDirFd, const char* from, int toDirFd, const char* to) = 0;
  // linkat: flags as for linkat (AT_SYMLINK_FOLLOW, AT_EMPTY_PATH).
  virtual int LinkAt(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) = 0;
  virtual int UnlinkAt(int dirFd, const char* path, int flags) = 0;
  virtual int MkdirAt(int dirFd, const char* path, mode_t mode) = 0;
  // A directory listing over a descriptor the stream then owns (fdopendir).
  virtual DIR* OpenDir(int fd) = 0;
  // readdir: nullptr with errno 0 at the end, nullptr with errno set on failure.
  virtual dirent* ReadDir(DIR* directory) = 0;
  virtual int CloseDir(DIR* directory) = 0;
};

// The host's own calls; it holds no state, so one instance serves every user.
HostIo& SystemHostIo();

// Opens, retrying EINTR. AT_FDCWD as dirFd for a path relative to the working directory.
int OpenRetrying(HostIo& io, int dirFd, const char* path, int flags, mode_t mode = 0);
int OpenAt2Retrying(HostIo& io, int dirFd, const char* path, int flags, mode_t mode,
                    std::uint64_t resolve);

// Reads until `buffer` is full or the end of the file: the bytes read, or -1 and errno on a
// failure (EINTR and short reads are continued).
ssize_t ReadFully(HostIo& io, int fd, std::span<std::byte> buffer);
ssize_t PReadFully(HostIo& io, int fd, std::span<std::byte> buffer, off_t offset);

// Writes all of `bytes`: true, or false and errno (EINTR, EAGAIN and short writes are continued; a
// write that takes nothing is ENOSPC).
bool WriteFully(HostIo& io, int fd, std::span<const std::byte> bytes);
// The same, saying in `done` how many of the bytes were written, also when it fails.
bool WriteFully(HostIo& io, int fd, std::span<const std::byte> bytes, std::size_t& done);

// close(): on Linux the descriptor is released even when close reports EINTR, so EINTR counts
// as success and is never retried.
int CloseOnce(HostIo& io, int fd);

// fstat, fstatat and readdir retried on EINTR.
int StatRetrying(HostIo& io, int fd, struct stat& info);
int StatAtRetrying(HostIo& io, int dirFd, const char* path, struct stat& info, int flags);
dirent* ReadDirRetrying(HostIo& io, DIR* directory);

}  // namespace korvelin::host

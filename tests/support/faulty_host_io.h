#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/host/host_io.h"

namespace korvelin::testing {

// The host's own calls, each of which a test can fail: `fails` is asked first with the call's
// name ("openat", "openat2", "read", "pread", "write", "pwrite", "lseek", "close", "fsync",
// "ftruncate", "fstat", "fstatat", "readlinkat", "renameat", "unlinkat", "mkdirat",
// "fdopendir", "readdir", "closedir") and returns 0 to let it through or the errno to fail
// it with. `calls` counts every call asked about.
class FaultyHostIo final : public host::HostIo {
 public:
  std::function<int(std::string_view call)> fails;
  int calls = 0;

  // Fails the nth call from now (1 = the next) with `error`, and no other.
  void FailNth(int n, int error) {
    const int at = calls + n;
    fails = [this, at, error](std::string_view) { return calls == at ? error : 0; };
  }
  // Every call of one kind fails with `error`.
  void FailEvery(std::string_view call, int error) {
    fails = [call, error](std::string_view name) { return name == call ? error : 0; };
  }

  int OpenAt(int d, const char* p, int f, mode_t m) override {
    return Failed("openat") ? -1 : real_.OpenAt(d, p, f, m);
  }
  int OpenAt2(int d, const char* p, int f, mode_t m, std::uint64_t r) override {
    return Failed("openat2") ? -1 : real_.OpenAt2(d, p, f, m, r);
  }
  ssize_t Read(int fd, void* b, std::size_t n) override {
    return Failed("read") ? -1 : real_.Read(fd, b, n);
  }
  ssize_t PRead(int fd, void* b, std::size_t n, off_t o) override {
    return Failed("pread") ? -1 : real_.PRead(fd, b, n, o);
  }
  ssize_t Write(int fd, const void* b, std::size_t n) override {
    return Failed("write") ? -1 : real_.Write(fd, b, n);
  }
  ssize_t PWrite(int fd, const void* b, std::size_t n, off_t o) override {
    return Failed("pwrite") ? -1 : real_.PWrite(fd, b, n, o);
  }
  off_t Seek(int fd, off_t o, int w) override {
    return Failed("lseek") ? -1 : real_.Seek(fd, o, w);
  }
  // A failed close still releases the descriptor, as on Linux.
  int Close(int fd) override {
    const bool failed = Failed("close");
    const int result = real_.Close(fd);
    return failed ? -1 : result;
  }
  int Fsync(int fd) override { return Failed("fsync") ? -1 : real_.Fsync(fd); }
  int Truncate(int fd, off_t l) override {
    return Failed("ftruncate") ? -1 : real_.Truncate(fd, l);
  }
  int Stat(int fd, struct stat& s) override { return Failed("fstat") ? -1 : real_.Stat(fd, s); }
  int StatAt(int d, const char* p, struct stat& s, int f) override {
    return Failed("fstatat") ? -1 : real_.StatAt(d, p, s, f);
  }
  ssize_t ReadLinkAt(int d, const char* p, char* b, std::size_t n) override {
    return Failed("readlinkat") ? -1 : real_.ReadLinkAt(d, p, b, n);
  }
  int RenameAt(int a, const char* f, int b, const char* t) override {
    return Failed("renameat") ? -1 : real_.RenameAt(a, f, b, t);
  }
  int UnlinkAt(int d, const char* p, int f) override {
    return Failed("unlinkat") ? -1 : real_.UnlinkAt(d, p, f);
  }
  int MkdirAt(int d, const char* p, mode_t m) override {
    return Failed("mkdirat") ? -1 : real_.MkdirAt(d, p, m);
  }
  DIR* OpenDir(int fd) override { return Failed("fdopendir") ? nullptr : real_.OpenDir(fd); }
  dirent* ReadDir(DIR* d) override { return Failed("readdir") ? nullptr : real_.ReadDir(d); }
  int CloseDir(DIR* d) override {
    const bool failed = Failed("closedir");
    const int result = real_.CloseDir(d);
    return failed ? -1 : result;
  }

 private:
  bool Failed(std::string_view call) {
    ++calls;
    const int error = fails ? fails(call) : 0;
    if (error != 0) errno = error;
    return error != 0;
  }
  host::HostIo& real_ = host::SystemHostIo();
};

}  // namespace korvelin::testing

#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_io.h"

namespace korvelin::testing {

// The host's calls, counted, with one of them failed on request: the call numbered `failAt`
// (from 1) of the kinds in `only` (all kinds when empty) fails with `error`. A write given
// `shortWrite` (a read given `shortRead`) instead takes (gives) fewer bytes than asked. Given
// `atCall`, that call runs it and then goes on unfailed (a signal delivered at that point, say).
// `calls` says how many calls were made, so a test can fail each one in turn until a run needs
// no more.
class FaultHostIo final : public host::HostIo {
 public:
  enum class Call { Open, Read, Write, Close, Fsync, Stat, Rename, Unlink, Other };

  long failAt = 0;
  int error = EIO;
  bool shortWrite = false;
  bool shortRead = false;
  std::function<void()> atCall;
  std::vector<Call> only;
  long calls = 0;
  std::vector<Call> failed;
  // Asked first at every call with its name ("openat", "openat(O_TMPFILE)" for a file without a
  // name, "openat2", "read", "pread", "write",
  // "pwrite", "lseek", "close", "fsync", "ftruncate", "fstat", "fstatat", "readlinkat",
  // "renameat", "linkat", "unlinkat", "mkdirat", "fdopendir", "readdir", "closedir"): an errno
  // fails it.
  std::function<int(std::string_view call)> fails;

  // Every call of one kind fails with `errorNumber`.
  void FailEvery(std::string_view call, int errorNumber) {
    fails = [call, errorNumber](std::string_view name) { return name == call ? errorNumber : 0; };
  }
  // The nth call counted from now (1 = the next) fails with `errorNumber`, and no other.
  void FailNth(long n, int errorNumber) {
    failAt = calls + n;
    error = errorNumber;
  }

  int OpenAt(int d, const char* p, int f, mode_t m) override {
    const bool unnamed = (f & O_TMPFILE) == O_TMPFILE;
    return Fails(Call::Open, unnamed ? "openat(O_TMPFILE)" : "openat") ? -1
                                                                       : real_.OpenAt(d, p, f, m);
  }
  int OpenAt2(int d, const char* p, int f, mode_t m, std::uint64_t r) override {
    return Fails(Call::Open, "openat2") ? -1 : real_.OpenAt2(d, p, f, m, r);
  }
  ssize_t Read(int fd, void* b, std::size_t n) override {
    if (Shortens(shortRead, Call::Read, n)) return real_.Read(fd, b, n / 2);
    return Fails(Call::Read, "read") ? -1 : real_.Read(fd, b, n);
  }
  ssize_t PRead(int fd, void* b, std::size_t n, off_t o) override {
    if (Shortens(shortRead, Call::Read, n)) return real_.PRead(fd, b, n / 2, o);
    return Fails(Call::Read, "pread") ? -1 : real_.PRead(fd, b, n, o);
  }
  ssize_t Write(int fd, const void* b, std::size_t n) override {
    if (Shortens(shortWrite, Call::Write, n)) return real_.Write(fd, b, n / 2);
    return Fails(Call::Write, "write") ? -1 : real_.Write(fd, b, n);
  }
  ssize_t PWrite(int fd, const void* b, std::size_t n, off_t o) override {
    return Fails(Call::Write, "pwrite") ? -1 : real_.PWrite(fd, b, n, o);
  }
  off_t Seek(int fd, off_t o, int w) override {
    return Fails(Call::Other, "lseek") ? -1 : real_.Seek(fd, o, w);
  }
  int Close(int fd) override {
    if (!Fails(Call::Close, "close")) return real_.Close(fd);
    // Linux releases the descriptor whatever close reports.
    real_.Close(fd);
    return -1;
  }
  int Fsync(int fd) override { return Fails(Call::Fsync, "fsync") ? -1 : real_.Fsync(fd); }
  int Truncate(int fd, off_t l) override {
    return Fails(Call::Other, "ftruncate") ? -1 : real_.Truncate(fd, l);
  }
  int Stat(int fd, struct stat& s) override {
    return Fails(Call::Stat, "fstat") ? -1 : real_.Stat(fd, s);
  }
  int StatAt(int d, const char* p, struct stat& s, int f) override {
    return Fails(Call::Stat, "fstatat") ? -1 : real_.StatAt(d, p, s, f);
  }
  ssize_t ReadLinkAt(int d, const char* p, char* b, std::size_t n) override {
    return Fails(Call::Other, "readlinkat") ? -1 : real_.ReadLinkAt(d, p, b, n);
  }
  int RenameAt(int a, const char* f, int b, const char* t) override {
    return Fails(Call::Rename, "renameat") ? -1 : real_.RenameAt(a, f, b, t);
  }
  // Counted with the renames: both give a finished output its name.
  int LinkAt(int a, const char* f, int b, const char* t, int l) override {
    return Fails(Call::Rename, "linkat") ? -1 : real_.LinkAt(a, f, b, t, l);
  }
  int UnlinkAt(int d, const char* p, int f) override {
    return Fails(Call::Unlink, "unlinkat") ? -1 : real_.UnlinkAt(d, p, f);
  }
  int MkdirAt(int d, const char* p, mode_t m) override {
    return Fails(Call::Other, "mkdirat") ? -1 : real_.MkdirAt(d, p, m);
  }
  DIR* OpenDir(int fd) override {
    return Fails(Call::Other, "fdopendir") ? nullptr : real_.OpenDir(fd);
  }
  dirent* ReadDir(DIR* d) override {
    return Fails(Call::Other, "readdir") ? nullptr : real_.ReadDir(d);
  }
  int CloseDir(DIR* d) override {
    if (!Fails(Call::Other, "closedir")) return real_.CloseDir(d);
    // As close: the stream and its descriptor are gone whatever closedir reports.
    real_.CloseDir(d);
    return -1;
  }

 private:
  bool Counts(Call kind) const {
    if (only.empty()) return true;
    for (Call c : only) {
      if (c == kind) return true;
    }
    return false;
  }
  // Counts the call; true when it is the one to fail. Calls may come from two threads (an
  // output written behind): they are counted one at a time.
  bool Fails(Call kind, std::string_view name) {
    const std::lock_guard hold(counting_);
    if (const int chosen = fails ? fails(name) : 0; chosen != 0) {
      failed.push_back(kind);
      errno = chosen;
      return true;
    }
    if (!Counts(kind)) return false;
    if (++calls != failAt) return false;
    if (atCall) {
      atCall();
      return false;
    }
    if (shortWrite || shortRead) return false;
    failed.push_back(kind);
    errno = error;
    return true;
  }
  // Counts a transfer of `size` bytes; true when it is the one to shorten.
  bool Shortens(bool enabled, Call kind, std::size_t size) {
    const std::lock_guard hold(counting_);
    if (!enabled || !Counts(kind) || calls + 1 != failAt || size < 2) return false;
    ++calls;
    failed.push_back(kind);
    return true;
  }
  host::HostIo& real_ = host::SystemHostIo();
  std::mutex counting_;
};

// The faults a sweep injects: an error number, or a short transfer (error 0).
struct Fault {
  const char* name;
  int error;
};
inline constexpr Fault Faults[] = {
    {"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EACCES", EACCES},
    {"EINTR", EINTR}, {"EAGAIN", EAGAIN}, {"short transfer", 0},
};

// EINTR and short transfers are the host's ordinary answers, which callers retry or continue:
// a run with one of them must end exactly as a run without faults.
inline bool Transparent(const Fault& fault) { return fault.error == EINTR || fault.error == 0; }

// Sets a fresh `io` to inject `fault` at the n-th call it counts (for a short transfer: the n-th
// read or write).
inline void Arm(FaultHostIo& io, const Fault& fault, long n) {
  io.failAt = n;
  io.error = fault.error == 0 ? EIO : fault.error;
  io.shortRead = io.shortWrite = fault.error == 0;
  if (fault.error == 0) io.only = {FaultHostIo::Call::Read, FaultHostIo::Call::Write};
}

// Runs `run(io, n)` with the fault injected at call n = 1, 2, 3, ... until a run makes fewer
// than n calls; the number of calls failed.
template <typename Run>
long SweepCalls(const Fault& fault, Run run) {
  for (long n = 1;; ++n) {
    FaultHostIo io;
    Arm(io, fault, n);
    run(io, n);
    if (io.calls < n) return n - 1;
  }
}

}  // namespace korvelin::testing

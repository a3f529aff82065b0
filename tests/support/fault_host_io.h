#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/host/host_io.h"

namespace korvelin::testing {

// The host's calls, counted, with one of them failed on request: the call numbered `failAt`
// (from 1) of the kinds in `only` (all kinds when empty) fails with `error`. A write given
// `shortWrite` instead takes fewer bytes than asked. `calls` says how many calls were made, so
// a test can fail each one in turn until a run needs no more.
class FaultHostIo final : public host::HostIo {
 public:
  enum class Call { Open, Read, Write, Close, Fsync, Stat, Rename, Unlink, Other };

  long failAt = 0;
  int error = EIO;
  bool shortWrite = false;
  std::vector<Call> only;
  long calls = 0;
  std::vector<Call> failed;

  int OpenAt(int d, const char* p, int f, mode_t m) override {
    return Fails(Call::Open) ? -1 : real_.OpenAt(d, p, f, m);
  }
  ssize_t Read(int fd, void* b, std::size_t n) override {
    return Fails(Call::Read) ? -1 : real_.Read(fd, b, n);
  }
  ssize_t PRead(int fd, void* b, std::size_t n, off_t o) override {
    return Fails(Call::Read) ? -1 : real_.PRead(fd, b, n, o);
  }
  ssize_t Write(int fd, const void* b, std::size_t n) override {
    const bool shortened = shortWrite && Counts(Call::Write) && calls + 1 == failAt && n > 1;
    if (shortened) {
      ++calls;
      return real_.Write(fd, b, n / 2);
    }
    return Fails(Call::Write) ? -1 : real_.Write(fd, b, n);
  }
  off_t Seek(int fd, off_t o, int w) override {
    return Fails(Call::Other) ? -1 : real_.Seek(fd, o, w);
  }
  int Close(int fd) override {
    if (!Fails(Call::Close)) return real_.Close(fd);
    // Linux releases the descriptor whatever close reports.
    real_.Close(fd);
    return -1;
  }
  int Fsync(int fd) override { return Fails(Call::Fsync) ? -1 : real_.Fsync(fd); }
  int Truncate(int fd, off_t l) override { return Fails(Call::Other) ? -1 : real_.Truncate(fd, l); }
  int Stat(int fd, struct stat& s) override { return Fails(Call::Stat) ? -1 : real_.Stat(fd, s); }
  int StatAt(int d, const char* p, struct stat& s, int f) override {
    return Fails(Call::Stat) ? -1 : real_.StatAt(d, p, s, f);
  }
  ssize_t ReadLinkAt(int d, const char* p, char* b, std::size_t n) override {
    return Fails(Call::Other) ? -1 : real_.ReadLinkAt(d, p, b, n);
  }
  int RenameAt(int a, const char* f, int b, const char* t) override {
    return Fails(Call::Rename) ? -1 : real_.RenameAt(a, f, b, t);
  }
  int UnlinkAt(int d, const char* p, int f) override {
    return Fails(Call::Unlink) ? -1 : real_.UnlinkAt(d, p, f);
  }
  int MkdirAt(int d, const char* p, mode_t m) override {
    return Fails(Call::Other) ? -1 : real_.MkdirAt(d, p, m);
  }
  DIR* OpenDir(int fd) override { return Fails(Call::Other) ? nullptr : real_.OpenDir(fd); }
  dirent* ReadDir(DIR* d) override { return Fails(Call::Other) ? nullptr : real_.ReadDir(d); }
  int CloseDir(DIR* d) override { return real_.CloseDir(d); }

 private:
  bool Counts(Call kind) const {
    if (only.empty()) return true;
    for (Call c : only) {
      if (c == kind) return true;
    }
    return false;
  }
  bool Fails(Call kind) {
    if (!Counts(kind)) return false;
    if (++calls != failAt || shortWrite) return false;
    failed.push_back(kind);
    errno = error;
    return true;
  }
  host::HostIo& real_ = host::SystemHostIo();
};

}  // namespace korvelin::testing

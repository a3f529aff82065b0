/*
 * Checks that the host I/O helpers carry opens and transfers through interruptions and short
 * counts, and report other failures with errno kept. A test opens a file in a temporary directory
 * through ScriptedIo, loads a script and calls a helper, whose host calls use the script up from
 * the front. Once it is empty, calls reach the host unchanged. The opens that set up a test come
 * before its script is loaded, because an open would take a leading negative entry.
 */
#include "platform/host/host_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korvelin::host {
namespace {

// Passes calls to the host, but answers Read and Write from a script first: a negative entry
// fails with that errno, a positive one caps the transfer at that many bytes.
class ScriptedIo final : public HostIo {
 public:
  std::deque<int> script;
  int OpenAt(int d, const char* p, int f, mode_t m) override {
    return Next(real_.OpenAt(d, p, f, m));
  }
  int OpenAt2(int d, const char* p, int f, mode_t m, std::uint64_t r) override {
    return Next(real_.OpenAt2(d, p, f, m, r));
  }
  ssize_t Read(int fd, void* b, std::size_t n) override {
    return Transfer(n, [&](std::size_t k) { return real_.Read(fd, b, k); });
  }
  // Positioned transfers bypass the script and leave its entries for the calls that follow.
  ssize_t PRead(int fd, void* b, std::size_t n, off_t o) override {
    return real_.PRead(fd, b, n, o);
  }
  ssize_t Write(int fd, const void* b, std::size_t n) override {
    return Transfer(n, [&](std::size_t k) { return real_.Write(fd, b, k); });
  }
  ssize_t PWrite(int fd, const void* b, std::size_t n, off_t o) override {
    return real_.PWrite(fd, b, n, o);
  }
  off_t Seek(int fd, off_t o, int w) override { return real_.Seek(fd, o, w); }
  int Close(int fd) override { return real_.Close(fd); }
  int Fsync(int fd) override { return real_.Fsync(fd); }
  int Truncate(int fd, off_t l) override { return real_.Truncate(fd, l); }
  int Stat(int fd, struct stat& s) override { return real_.Stat(fd, s); }
  int StatAt(int d, const char* p, struct stat& s, int f) override {
    return real_.StatAt(d, p, s, f);
  }
  ssize_t ReadLinkAt(int d, const char* p, char* b, std::size_t n) override {
    return real_.ReadLinkAt(d, p, b, n);
  }
  int RenameAt(int a, const char* f, int b, const char* t) override {
    return real_.RenameAt(a, f, b, t);
  }
  int LinkAt(int a, const char* f, int b, const char* t, int l) override {
    return real_.LinkAt(a, f, b, t, l);
  }
  int UnlinkAt(int d, const char* p, int f) override { return real_.UnlinkAt(d, p, f); }
  int MkdirAt(int d, const char* p, mode_t m) override { return real_.MkdirAt(d, p, m); }
  DIR* OpenDir(int fd) override { return real_.OpenDir(fd); }
  dirent* ReadDir(DIR* d) override { return real_.ReadDir(d); }
  int CloseDir(DIR* d) override { return real_.CloseDir(d); }

 private:
  // The real open has already run when this decides, so a scripted failure still leaves a created
  // file behind; its descriptor is closed here or it would leak. A cap at the front is left for
  // the next transfer.
  int Next(int result) {
    if (script.empty() || script.front() >= 0) return result;
    errno = -script.front();
    script.pop_front();
    if (result >= 0) real_.Close(result);
    return -1;
  }
  // A negative step fails before the host is called, so no bytes move and the file offset stays
  // put.
  template <typename Call>
  ssize_t Transfer(std::size_t n, Call call) {
    if (script.empty()) return call(n);
    int step = script.front();
    script.pop_front();
    if (step < 0) {
      errno = -step;
      return -1;
    }
    return call(std::min(n, static_cast<std::size_t>(step)));
  }
  HostIo& real_ = SystemHostIo();
};

TEST(HostIo, InterruptedAndShortTransfersAreContinuedToTheWholeText) {
  testing::TempDir dir;
  ScriptedIo io;
  std::string text = "every byte of this text arrives";
  int fd = OpenRetrying(io, AT_FDCWD, (dir.Path() / "t").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The 31 bytes go out as 3, then 5, then the remaining 23 once the script is empty, with a
  // failed call before each capped one.
  io.script = {-EINTR, 3, -EAGAIN, 5};
  ASSERT_TRUE(WriteFully(io, fd, std::as_bytes(std::span(text))));
  ASSERT_EQ(io.Seek(fd, 0, SEEK_SET), 0);
  // Ten bytes more than the text, so the read has to stop at end of file and return 31, not the
  // buffer's size.
  std::vector<std::byte> back(text.size() + 10);
  io.script = {2, -EINTR, 7};
  EXPECT_EQ(ReadFully(io, fd, back), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(std::memcmp(back.data(), text.data(), text.size()), 0);
  EXPECT_EQ(CloseOnce(io, fd), 0);
}

TEST(HostIo, OtherFailuresAreReportedWithTheirErrno) {
  testing::TempDir dir;
  ScriptedIo io;
  int fd = OpenRetrying(io, AT_FDCWD, (dir.Path() / "t").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  std::string text = "abc";
  // One byte is written before the failure, and partial progress must not count as success.
  io.script = {1, -ENOSPC};
  EXPECT_FALSE(WriteFully(io, fd, std::as_bytes(std::span(text))));
  EXPECT_EQ(errno, ENOSPC);
  std::vector<std::byte> back(3);
  io.script = {-EIO};
  EXPECT_EQ(ReadFully(io, fd, back), -1);
  EXPECT_EQ(errno, EIO);
  CloseOnce(io, fd);

  // The interruption is retried; the second error ends the attempt.
  io.script = {-EINTR, -EACCES};
  EXPECT_EQ(OpenRetrying(io, AT_FDCWD, (dir.Path() / "t").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, EACCES);
}

}  // namespace
}  // namespace korvelin::host

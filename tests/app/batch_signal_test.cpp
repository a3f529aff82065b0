#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_command.h"
#include "export/temporary_files.h"
#include "support/dbf_builder.h"
#include "support/fault_host_io.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// A command ended by a signal mid-output leaves the earlier output as it was and no temporary
// file, for a text output and a database, and its status says which signal ended it.
TEST(BatchSignals, AnOutputCutShortBySignalLeavesNoTemporaryFile) {
  for (const char* format : {"prn", "csv", "sqlite"}) {
    SCOPED_TRACE(format);
    testing::TempDir dir;
    testing::DbfBuilder b;
    b.AddField("NAME", 'C', 200);
    for (int i = 0; i < 3000; ++i) b.AddRecord({"X"});
    b.WriteTo(dir / "t.dbf");
    const std::string output = std::string("t.") + format;
    // A database is made new here: an earlier file of its name would have to be a database.
    const bool database = std::string(format) == "sqlite";
    if (!database) dir.MakeFile(output, "kept");
    const std::set<std::string> before = Names(dir.Path());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      exporter::RemoveTemporariesOnSignal();
      // Each write (and sync: the database is written by its own library) first says so on
      // the pipe and then waits, so the command is caught mid-output.
      testing::FaultHostIo io;
      io.fails = [tell = pipeFds[1]](std::string_view call) {
        if (call == "write" || call == "fsync") {
          if (::write(tell, "w", 1) != 1) ::_exit(3);
          ::usleep(200'000);
        }
        return 0;
      };
      std::ostringstream messages;
      const std::vector<std::string> args = {(dir / "t.dbf").string(), "-f", format};
      ::_exit(RunConvertCommand(args, messages, false, io));
    }
    ::close(pipeFds[1]);
    char byte = 0;
    ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);  // writing has begun
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(Names(dir.Path()), before);
    if (!database) {
      EXPECT_EQ(dir.ReadFile(output), "kept");
    }
  }
}

}  // namespace
}  // namespace korvelin::app

namespace korvelin::app {
namespace {

// Runs `body` in a child process: its exit status.
template <typename Body>
int InChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A signal the command was started with ignored (under nohup, in the background of a shell
// without job control) stays ignored; the others are taken.
TEST(BatchSignals, SignalsIgnoredAtStartStayIgnored) {
  const int status = InChild([] {
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    exporter::RemoveTemporariesOnSignal();
    struct sigaction hup {};
    struct sigaction intr {};
    struct sigaction term {};
    sigaction(SIGHUP, nullptr, &hup);
    sigaction(SIGINT, nullptr, &intr);
    sigaction(SIGTERM, nullptr, &term);
    if (hup.sa_handler != SIG_IGN || intr.sa_handler != SIG_IGN) return 1;
    if (term.sa_handler == SIG_DFL || term.sa_handler == SIG_IGN) return 2;
    ::raise(SIGHUP);
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// A host that is sent SIGTERM the moment it has opened a file that `when` names by its path and
// flags, before the call returns.
class SignalAtOpen final : public host::HostIo {
 public:
  explicit SignalAtOpen(std::function<bool(std::string_view path, int flags)> when)
      : when_(std::move(when)) {}
  int OpenAt(int d, const char* p, int f, mode_t m) override {
    const int fd = real_.OpenAt(d, p, f, m);
    if (fd >= 0 && when_(p, f)) ::kill(::getpid(), SIGTERM);
    return fd;
  }
  int OpenAt2(int d, const char* p, int f, mode_t m, std::uint64_t r) override {
    return real_.OpenAt2(d, p, f, m, r);
  }
  ssize_t Read(int fd, void* b, std::size_t n) override { return real_.Read(fd, b, n); }
  ssize_t PRead(int fd, void* b, std::size_t n, off_t o) override {
    return real_.PRead(fd, b, n, o);
  }
  ssize_t Write(int fd, const void* b, std::size_t n) override { return real_.Write(fd, b, n); }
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
  std::function<bool(std::string_view path, int flags)> when_;
  host::HostIo& real_ = host::SystemHostIo();
};

// A signal that arrives as the temporary output is created, before it is known, still finds
// it and removes it: for a text output, a database and a workbook.
TEST(BatchSignals, ASignalAsTheTemporaryFileIsCreatedRemovesIt) {
  for (const char* format : {"csv", "sqlite", "xlsx"}) {
    SCOPED_TRACE(format);
    testing::TempDir dir;
    testing::DbfBuilder b;
    b.AddField("NAME", 'C', 5).AddRecord({"X"});
    b.WriteTo(dir / "t.dbf");
    const std::set<std::string> before = Names(dir.Path());
    const int status = InChild([&] {
      exporter::RemoveTemporariesOnSignal();
      SignalAtOpen io([](std::string_view, int flags) {
        return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
      });
      std::ostringstream messages;
      const std::vector<std::string> args = {(dir / "t.dbf").string(), "-f", format};
      return RunConvertCommand(args, messages, false, io);
    });
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(Names(dir.Path()), before);
  }
}

// A workbook is whole under its temporary name while it is read back, before it takes its
// name: a signal then removes it and leaves the earlier file of that name as it was.
TEST(BatchSignals, ASignalAsTheWorkbookIsReadBackRemovesIt) {
  testing::TempDir dir;
  testing::DbfBuilder b;
  b.AddField("NAME", 'C', 20);
  for (int i = 0; i < 3000; ++i) b.AddRecord({"RECORD " + std::to_string(i)});
  b.WriteTo(dir / "t.dbf");
  dir.MakeFile("t.xlsx", "kept");
  const std::set<std::string> before = Names(dir.Path());
  const int status = InChild([&] {
    exporter::RemoveTemporariesOnSignal();
    SignalAtOpen io([](std::string_view path, int flags) {
      return path.ends_with(".tmp") && (flags & O_ACCMODE) == O_RDONLY;
    });
    std::ostringstream messages;
    const std::vector<std::string> args = {(dir / "t.dbf").string(), "-f", "xlsx"};
    return RunConvertCommand(args, messages, false, io);
  });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(Names(dir.Path()), before);
  EXPECT_EQ(dir.ReadFile("t.xlsx"), "kept");
}

}  // namespace
}  // namespace korvelin::app

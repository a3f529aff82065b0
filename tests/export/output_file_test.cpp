#include "export/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fault_host_io.h"
#include "support/temp_dir.h"

namespace korvelin::exporter {
namespace {

using testing::FaultHostIo;

// More than one buffer's worth, so the text takes several writes.
std::string LongText() {
  std::string text;
  for (int i = 0; text.size() < 3 * OutputFile::Capacity() + 17; ++i) {
    text += "line " + std::to_string(i) + "\r\n";
  }
  return text;
}

void WriteText(host::HostIo& io, const std::string& path, const std::string& text) {
  OutputFile out(io, path);
  // Small pieces, one large piece, the texts of records short and long, and a reserved run,
  // as the writers use them.
  out.Put(std::string_view(text).substr(0, 10));
  out.Put(text[10]);
  const std::size_t large = OutputFile::Capacity() + 5;
  out.Put(std::string_view(text).substr(11, large));
  std::size_t at = 11 + large;
  for (const std::uint32_t records : {1000u, 300000u}) {
    const std::uint32_t ends[] = {records / 2, records};
    out.WriteRecords(std::string_view(text).substr(at, records), ends);
    at += records;
  }
  while (at < text.size()) {
    const std::size_t n = std::min<std::size_t>(1000, text.size() - at);
    std::memcpy(out.Reserve(n), text.data() + at, n);
    out.Advance(n);
    at += n;
  }
  out.Commit();
}

std::size_t Entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Over an earlier file (a temporary file renamed over it) and under a new name (a file without
// a name, linked to it).
TEST(OutputFile, FailingEachHostCallInTurnLeavesTheEarlierFileOrTheWholeNewOne) {
  const std::string text = LongText();
  for (const bool earlier : {true, false}) {
    for (int error : {EIO, ENOSPC, EACCES, EINTR, EAGAIN, 0}) {
      for (long n = 1;; ++n) {
        testing::TempDir dir;
        const std::string path = earlier ? dir.MakeFile("out.csv", "earlier output").string()
                                         : (dir / "out.csv").string();
        FaultHostIo io;
        io.failAt = n;
        io.error = error == 0 ? EIO : error;
        io.shortWrite = error == 0;
        // EAGAIN is a write's answer (a full pipe); other calls do not give it.
        if (error == EAGAIN) io.only = {FaultHostIo::Call::Write};
        bool failed = false;
        try {
          WriteText(io, path, text);
        } catch (const OutputError& e) {
          failed = true;
          EXPECT_NE(std::string(e.what()).find("out.csv"), std::string::npos) << e.what();
        }
        SCOPED_TRACE("error " + std::to_string(error) + ", call " + std::to_string(n) +
                     (earlier ? ", over an earlier file" : ", a new name"));
        if (failed && !earlier) {
          EXPECT_EQ(Entries(dir.Path()), 0u) << "a failed output left a file";
          if (io.calls < n) break;
          continue;
        }
        const std::string now = dir.ReadFile("out.csv");
        if (failed) {
          EXPECT_EQ(now, "earlier output");
        } else {
          EXPECT_EQ(now, text);
        }
        // Retried faults and short writes never fail the output.
        if (error == EINTR || error == EAGAIN || error == 0) {
          EXPECT_FALSE(failed);
        }
        EXPECT_EQ(Entries(dir.Path()), 1u) << "a temporary file was left";
        if (io.calls < n) break;
      }
    }
  }
}

// On a stream the records counted as delivered are those whose whole text a write took.
TEST(OutputFile, AFailedWriteCountsTheRecordsThatWentOut) {
  constexpr std::size_t Length = 100;
  constexpr std::uint64_t PerBuffer = OutputFile::Capacity() / Length;
  {
    FaultHostIo io;
    io.only = {FaultHostIo::Call::Write};
    io.failAt = 2;
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    OutputFile out(io, fd, "standard output");
    std::uint64_t put = 0;
    try {
      for (; put < 4 * PerBuffer; ++put) {
        std::memset(out.Reserve(Length), 'x', Length);
        out.Advance(Length);
        out.EndRecord();
      }
      out.Commit();
      ADD_FAILURE() << "the failed write went unreported";
    } catch (const OutputError& e) {
      EXPECT_EQ(e.error, EIO);
    }
    EXPECT_EQ(out.RecordsDelivered(), PerBuffer);
    EXPECT_LE(put, 2 * PerBuffer);
    ::close(fd);
  }
}

TEST(OutputFile, ReadOnlyOutputIsRefusedAndKeptEvenWhenItsStatFails) {
  for (bool statFails : {false, true}) {
    testing::TempDir dir;
    const std::string path = dir.MakeFile("out.prn", "protected").string();
    dir.SetMode("out.prn", 0444);
    FaultHostIo io;
    io.only = {FaultHostIo::Call::Stat};
    io.failAt = statFails ? 1 : 0;
    io.error = EINTR;  // retried: the check still runs
    EXPECT_THROW(WriteText(io, path, "new"), OutputError);
    EXPECT_EQ(dir.ReadFile("out.prn"), "protected");
    EXPECT_EQ(Entries(dir.Path()), 1u);
  }
  testing::TempDir dir;
  const std::string path = dir.MakeFile("out.prn", "kept").string();
  FaultHostIo io;
  io.only = {FaultHostIo::Call::Stat};
  io.failAt = 1;
  io.error = EIO;  // a stat that fails for good refuses the output rather than skip the check
  EXPECT_THROW(WriteText(io, path, "new"), OutputError);
  EXPECT_EQ(dir.ReadFile("out.prn"), "kept");
}

TEST(OutputFile, AnOutputNeverCommittedLeavesNothing) {
  testing::TempDir dir;
  {
    OutputFile out(host::SystemHostIo(), (dir / "a.csv").string());
    out.Put("some text");
    out.Flush();
  }
  EXPECT_EQ(Entries(dir.Path()), 0u);
}

void WriteShort(host::HostIo& io, const std::string& path, std::string_view text) {
  OutputFile out(io, path);
  out.Put(text);
  out.Commit();
}

// The calls of one output, by name, in order.
std::vector<std::string> CallsOf(FaultHostIo& io, const std::string& path, int tmpfileError = 0) {
  std::vector<std::string> calls;
  io.fails = [&calls, tmpfileError](std::string_view call) {
    calls.emplace_back(call);
    return call == "openat(O_TMPFILE)" ? tmpfileError : 0;
  };
  WriteShort(io, path, "text");
  return calls;
}

bool Has(const std::vector<std::string>& calls, const char* call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// A new name is written to a file without a name, which takes it only when complete, by a
// link; an earlier file is replaced by a rename, atomically. Where the host has no files
// without a name (or refuses one), a named temporary file is renamed as for an earlier file.
TEST(OutputFile, ANewNameIsLinkedWhenCompleteAnEarlierFileReplacedByARename) {
  {
    testing::TempDir dir;
    {
      OutputFile out(host::SystemHostIo(), (dir / "new.csv").string());
      out.Put("text");
      out.Flush();
      EXPECT_EQ(Entries(dir.Path()), 0u) << "the output has a name while it is written";
      out.Commit();
    }
    EXPECT_EQ(dir.ReadFile("new.csv"), "text");
    FaultHostIo io;
    const auto calls = CallsOf(io, (dir / "other.csv").string());
    EXPECT_TRUE(Has(calls, "linkat"));
    EXPECT_FALSE(Has(calls, "renameat"));
  }
  {
    testing::TempDir dir;
    const std::string path = dir.MakeFile("out.csv", "earlier").string();
    FaultHostIo io;
    const auto calls = CallsOf(io, path);
    EXPECT_FALSE(Has(calls, "openat(O_TMPFILE)"));
    EXPECT_TRUE(Has(calls, "renameat"));
    EXPECT_EQ(dir.ReadFile("out.csv"), "text");
    EXPECT_EQ(Entries(dir.Path()), 1u);
  }
  for (const int error : {EOPNOTSUPP, EISDIR, EINVAL, EACCES}) {
    SCOPED_TRACE(std::strerror(error));
    testing::TempDir dir;
    FaultHostIo io;
    const auto calls = CallsOf(io, (dir / "out.csv").string(), error);
    EXPECT_TRUE(Has(calls, "renameat"));
    EXPECT_FALSE(Has(calls, "linkat"));
    EXPECT_EQ(dir.ReadFile("out.csv"), "text");
    EXPECT_EQ(Entries(dir.Path()), 1u);
  }
  {
    // Without /proc an ordinary user could not link it: named from the start.
    testing::TempDir dir;
    FaultHostIo io;
    std::vector<std::string> calls;
    bool opened = false;
    io.fails = [&](std::string_view call) {
      calls.emplace_back(call);
      if (call == "openat(O_TMPFILE)") opened = true;
      return opened && call == "fstatat" && !Has(calls, "renameat") ? ENOENT : 0;
    };
    WriteShort(io, (dir / "out.csv").string(), "text");
    EXPECT_TRUE(Has(calls, "renameat"));
    EXPECT_FALSE(Has(calls, "linkat"));
    EXPECT_EQ(dir.ReadFile("out.csv"), "text");
    EXPECT_EQ(Entries(dir.Path()), 1u);
  }
}

// A file that takes the output's name while the output is written is never replaced: the
// output fails with EEXIST and leaves nothing of its own.
TEST(OutputFile, AFileThatAppearsUnderTheNameMeanwhileIsLeftAsItWas) {
  testing::TempDir dir;
  const std::filesystem::path path = dir / "out.csv";
  FaultHostIo io;
  io.fails = [&](std::string_view call) {
    if (call == "linkat" && !std::filesystem::exists(path)) dir.MakeFile("out.csv", "appeared");
    return 0;
  };
  try {
    WriteShort(io, path.string(), "text");
    ADD_FAILURE() << "the output took the name of a file that appeared";
  } catch (const OutputError& e) {
    EXPECT_EQ(e.error, EEXIST);
    EXPECT_NE(std::string(e.what()).find("out.csv"), std::string::npos) << e.what();
  }
  EXPECT_EQ(dir.ReadFile("out.csv"), "appeared");
  EXPECT_EQ(Entries(dir.Path()), 1u);
}

TEST(OutputFile, DeviceIsWrittenThroughNotReplaced) {
  OutputFile out(host::SystemHostIo(), "/dev/null");
  out.Put(LongText());
  out.Commit();
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(OutputFile, StreamIsWrittenAndLeftOpen) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    OutputFile out(host::SystemHostIo(), fds[1], "standard output");
    out.Put("streamed");
    out.Commit();
  }
  ASSERT_EQ(::write(fds[1], "!", 1), 1);  // still open
  ::close(fds[1]);
  char got[16] = {};
  EXPECT_EQ(::read(fds[0], got, sizeof got), 9);
  EXPECT_STREQ(got, "streamed!");
  ::close(fds[0]);
}

}  // namespace
}  // namespace korvelin::exporter

namespace korvelin::exporter {
namespace {

// Names up to the file system's limit are written: the temporary name beside them is cut to
// fit, and never left behind.
TEST(OutputFile, NamesAtTheFileSystemsLimitAreWritten) {
  for (const std::size_t length : {242u, 250u, 255u}) {
    testing::TempDir dir;
    // A two-byte character across the point where the name is cut.
    std::string name = std::string(240, 'n') + "\xc3\xa9";
    name += std::string(length - name.size(), 'x');
    const std::string path = (dir.Path() / name).string();
    {
      OutputFile out(host::SystemHostIo(), path);
      out.Put("text");
      out.Commit();
    }
    EXPECT_EQ(dir.ReadFile(name), "text") << length;
    EXPECT_EQ(Entries(dir.Path()), 1u) << length;
  }
}

}  // namespace
}  // namespace korvelin::exporter

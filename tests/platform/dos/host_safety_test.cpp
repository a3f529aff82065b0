// The DOS layer against a host that changes under it or fails: a directory swapped for a link
// while paths are opened, pipes and devices, interrupted and failed host calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos_test_machine.h"
#include "platform/dos/dos.h"
#include "support/fault_host_io.h"

namespace korvelin::platform {
namespace {

using testing::DosMachine;
using testing::FaultHostIo;

// What one pass over the DOS services gave: each step's result, the text read back and the
// names listed.
struct Outcome {
  std::vector<std::uint16_t> results;
  std::string text;
  std::vector<std::string> names;
  bool operator==(const Outcome&) const = default;
};

std::string ReadAll(Dos& dos, Runtime& runtime, std::string_view name, std::uint16_t& result) {
  ByteFile file;
  dos.FileMode = 0;
  dos.Assign(file, name);
  dos.Reset(file, 1);
  std::string content;
  std::uint8_t chunk[16];
  std::uint32_t done = 0;
  do {
    dos.BlockRead(file, chunk, 16, &done);
    content.append(reinterpret_cast<const char*>(chunk), done);
  } while (done == 16);
  if (file.IsOpen()) dos.Close(file);
  result = runtime.TakeIoResult();
  return content;
}

std::uint16_t WriteText(Dos& dos, Runtime& runtime, std::string_view name, std::string_view text,
                        std::string_view spared = {}) {
  TextFile file;
  dos.Assign(file, name);
  dos.Rewrite(file, spared);
  dos.Write(file, text);
  if (file.IsOpen()) dos.Close(file);
  return runtime.TakeIoResult();
}

// Writes, changes directory, lists and reads back: every kind of host call the layer makes.
Outcome Pass(Dos& dos, Runtime& runtime) {
  Outcome outcome;
  outcome.results.push_back(WriteText(dos, runtime, "C:\\DATA\\OUT.TXT", "some text"));
  dos.ChangeDir("C:\\DATA");
  outcome.results.push_back(runtime.TakeIoResult());
  SearchRecord record;
  for (dos.DirSearchFirst("*.*", attr::AnyFile, record); dos.SearchError == 0;
       dos.DirSearchNext(record)) {
    outcome.names.push_back(record.name);
  }
  outcome.results.push_back(static_cast<std::uint16_t>(dos.SearchError));
  std::uint16_t result = 0;
  outcome.text = ReadAll(dos, runtime, "OUT.TXT", result);
  outcome.results.push_back(result);
  dos.ChangeDir("C:\\");
  outcome.results.push_back(runtime.TakeIoResult());
  return outcome;
}

struct Faults : ::testing::Test {
  Faults() {
    machine.disk.MakeFile("Data/Quarterly Report.dbf", "q");
    machine.disk.MakeSymlink("Quarterly Report.dbf", "Data/link.dbf");
    machine.disk.MakeDir("Data/Sub");
  }
  Dos Faulty() { return Dos(machine.runtime, machine.DriveTable({}), io); }

  DosMachine machine;
  FaultHostIo io;
};

// Each host call in turn is interrupted: the pass gives what it gives untouched. Each fails
// for good: the pass reports a failure, or what it reports as done is what was asked.
TEST_F(Faults, EveryHostCallInterruptedOrFailedInTurn) {
  Dos clean = Faulty();
  const long before = io.calls;
  const Outcome expected = Pass(clean, machine.runtime);
  const long calls = io.calls - before;
  ASSERT_EQ(expected.text, "some text");
  ASSERT_EQ(expected.results, (std::vector<std::uint16_t>{0, 0, io::NoMoreFiles, 0, 0}));
  ASSERT_GT(calls, 20);
  for (const int error : {EINTR, EIO, ENOSPC, EACCES}) {
    for (long n = 1; n <= calls; ++n) {
      Dos dos = Faulty();
      io.FailNth(n, error);
      const Outcome outcome = Pass(dos, machine.runtime);
      io.failAt = 0;
      if (error == EINTR) {
        EXPECT_EQ(outcome, expected) << "call " << n << " interrupted";
        continue;
      }
      const bool allDone = outcome.results == expected.results;
      // A close that fails after the text was written is reported too; nothing is done silently
      // wrong: a pass reported whole read back the whole text.
      if (allDone) {
        EXPECT_EQ(outcome, expected) << "call " << n << " failed with " << error;
      }
    }
  }
}

// A failed look at one entry is a failed search, not an entry quietly left out.
TEST_F(Faults, AnEntryThatCannotBeLookedAtFailsTheSearch) {
  Dos dos = Faulty();
  io.FailEvery("fstatat", EIO);
  SearchRecord record;
  dos.DirSearchFirst("C:\\DATA\\*.DBF", 0, record);
  EXPECT_EQ(dos.SearchError, io::HardwareFailure);
}

// A pipe named like a table or an output, and a device: refused at once with 5, never waited on.
TEST(PlainFilesOnly, PipesAndDevicesAreAccessDenied) {
  DosMachine machine;
  ASSERT_EQ(::mkfifo((machine.disk / "PIPE.DBF").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((machine.disk / "T.PRN").c_str(), 0644), 0);
  std::uint16_t result = 0;
  machine.ReadAll("C:\\PIPE.DBF", result);
  EXPECT_EQ(result, io::AccessDenied);
  EXPECT_EQ(WriteText(machine.dos, machine.runtime, "C:\\T.PRN", "text"), io::AccessDenied);

  machine.dos.Paths = PathMode::Host;
  machine.ReadAll((machine.disk / "PIPE.DBF").string(), result);
  EXPECT_EQ(result, io::AccessDenied);
  machine.ReadAll("/dev/zero", result);
  EXPECT_EQ(result, io::AccessDenied);
  EXPECT_EQ(WriteText(machine.dos, machine.runtime, "/dev/null", "text"), io::AccessDenied);
}

TEST(PlainFilesOnly, TheFileSparedIsNeverEmptied) {
  DosMachine machine;
  machine.disk.MakeFile("T.DBF", "table");
  machine.disk.MakeSymlink("T.DBF", "T.PRN");
  std::filesystem::create_hard_link(machine.disk / "T.DBF", machine.disk / "HARD.PRN");
  EXPECT_EQ(WriteText(machine.dos, machine.runtime, "C:\\T.PRN", "x", "C:\\T.DBF"),
            io::AccessDenied);
  EXPECT_EQ(WriteText(machine.dos, machine.runtime, "C:\\HARD.PRN", "x", "C:\\T.DBF"),
            io::AccessDenied);
  EXPECT_EQ(machine.disk.ReadFile("T.DBF"), "table");
  EXPECT_EQ(WriteText(machine.dos, machine.runtime, "C:\\OTHER.PRN", "x", "C:\\T.DBF"), 0);
}

// sales.2025.prn shows as SALES2~1.PRN, the name sales.2024.dbf's output gets: written under
// that name, the text goes into a new file SALES2~1.PRN and sales.2025.prn stays as it was.
TEST(AliasNames, CreatingUnderAnotherFilesAliasMakesANewFile) {
  DosMachine machine;
  machine.disk.MakeFile("sales.2024.dbf", "a");
  machine.disk.MakeFile("sales.2025.dbf", "b");
  machine.disk.MakeFile("sales.2025.prn", "kept");
  EXPECT_EQ(WriteText(machine.dos, machine.runtime, "C:\\SALES2~1.PRN", "text"), 0);
  EXPECT_EQ(machine.disk.ReadFile("sales.2025.prn"), "kept");
  EXPECT_EQ(machine.disk.ReadFile("SALES2~1.PRN"), "text");
  // Now a name of its own: written again, it is that file that is replaced.
  EXPECT_EQ(WriteText(machine.dos, machine.runtime, "C:\\SALES2~1.PRN", "again"), 0);
  EXPECT_EQ(machine.disk.ReadFile("SALES2~1.PRN"), "again");
  EXPECT_EQ(machine.disk.ReadFile("sales.2025.prn"), "kept");
}

// C:\D is swapped, atomically and without pause, between a directory of the drive and a link
// to a directory outside it, while paths through it are read, written and changed into. Not
// one of them may reach outside; with the kernel's confined lookup and without it.
class Race : public ::testing::TestWithParam<bool> {};

TEST_P(Race, NoOpenLeavesTheDriveWhileADirectoryIsSwappedForALink) {
  const bool kernelBeneath = GetParam();
  DosMachine machine;
  testing::TempDir outside;
  outside.MakeFile("F.TXT", "out");
  machine.disk.MakeFile("D/F.TXT", "in");
  machine.disk.MakeSymlink(outside.Path(), "X");
  FaultHostIo io;
  if (!kernelBeneath) io.FailEvery("openat2", ENOSYS);
  Dos dos(machine.runtime, machine.DriveTable({}), io);

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const auto d = machine.disk / "D";
    const auto x = machine.disk / "X";
    while (!stop) {
      if (::renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, x.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  int inside = 0, escaped = 0, refused = 0;
  for (int i = 0; i < 4000; ++i) {
    std::uint16_t result = 0;
    const std::string text = ReadAll(dos, machine.runtime, "C:\\D\\F.TXT", result);
    if (text == "out")
      ++escaped;
    else if (result == 0 && text == "in")
      ++inside;
    else
      ++refused;
    if (i % 8 == 0) WriteText(dos, machine.runtime, "C:\\D\\NEW.TXT", "planted");
    if (i % 8 == 4) {
      dos.ChangeDir("C:\\D");
      if (machine.runtime.TakeIoResult() == 0) {
        if (ReadAll(dos, machine.runtime, "F.TXT", result) == "out") ++escaped;
        dos.ChangeDir("C:\\");
        machine.runtime.TakeIoResult();
      }
    }
  }
  stop = true;
  swapper.join();
  std::printf("openat2 %s: %d inside, %d refused, %d outside, %ld swaps\n",
              kernelBeneath ? "used" : "missing", inside, refused, escaped, swaps.load());
  EXPECT_EQ(escaped, 0);
  EXPECT_FALSE(std::filesystem::exists(outside / "NEW.TXT"));
  // The race was run: both forms of D were met.
  EXPECT_GT(inside, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(swaps.load(), 100);
}

INSTANTIATE_TEST_SUITE_P(OpenAt2, Race, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Kernel" : "Walked";
                         });

}  // namespace
}  // namespace korvelin::platform

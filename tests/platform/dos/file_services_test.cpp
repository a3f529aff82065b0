/*
 * Runs the DOS file services end to end: files are opened by DOS or host path, read and written as
 * records or text, and compared with the host files behind drive C. Failures are reported through
 * the runtime's I/O result, which stays pending until it is taken, and the services do nothing
 * while one is pending. That is why the tests take the result after a step that is meant to fail,
 * before they try the next one. The disk-full test runs in a child process, so that its file size
 * limit does not touch the other tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "dos_test_machine.h"

namespace korvelin::platform {
namespace {

using testing::DosMachine;

// GoogleTest builds a new fixture for each test, so neither files nor a pending result carry over.
class Files : public ::testing::Test {
 protected:
  // Taking the result also clears it, which lets the next service call run again.
  std::uint16_t Result() { return machine.runtime.TakeIoResult(); }

  // Mode 0 is for reading, 1 for writing and 2 for both. FileMode belongs to dos, not to the file,
  // so it is set again before each opening.
  std::uint16_t Open(ByteFile& file, std::string_view name, std::uint8_t mode,
                     std::uint16_t recordSize = 1) {
    dos.FileMode = mode;
    dos.Assign(file, name);
    dos.Reset(file, recordSize);
    return Result();
  }

  // If Rewrite fails, its code stays pending and Write is skipped, so the first failure is the one
  // returned.
  std::uint16_t WriteText(std::string_view name, std::string_view text) {
    TextFile out;
    dos.Assign(out, name);
    dos.Rewrite(out);
    dos.Write(out, text);
    if (out.IsOpen()) dos.Close(out);
    return Result();
  }

  DosMachine machine;
  // Refers into machine, which therefore has to be declared first.
  Dos& dos = machine.dos;
};

TEST_F(Files, OpeningFindsNamesWhateverTheirCase) {
  machine.disk.MakeFile("Data/Customer.DBF", "rows");
  std::uint16_t result = 0;
  // The last name has no backslash after the colon, so it is resolved from the current directory
  // of C, here the root.
  for (const char* name : {"C:\\DATA\\CUSTOMER.DBF", "c:\\data\\customer.dbf", "\\Data\\Customer.dbf",
                           "DATA\\CUSTOMER.DBF", "C:DATA\\.\\CUSTOMER.DBF"}) {
    EXPECT_EQ(machine.ReadAll(name, result), "rows") << name;
    EXPECT_EQ(result, 0) << name;
  }
}

TEST_F(Files, ResetReportsWhatIsMissingOrRefused) {
  machine.disk.MakeFile("data/file.dbf");
  machine.disk.MakeDir("data/sub");
  ByteFile file;
  struct Case {
    const char* name;
    std::uint16_t result;
  };
  // A missing last name is FileNotFound; a missing directory, or a file used as one, is
  // PathNotFound. A wildcard is not expanded on opening and counts as a missing file.
  const Case cases[] = {
      {"C:\\DATA\\MISSING.DBF", io::FileNotFound},  {"C:\\NOWHERE\\FILE.DBF", io::PathNotFound},
      {"C:\\DATA\\FILE.DBF\\X", io::PathNotFound},   {"C:\\DATA\\SUB", io::AccessDenied},
      {"C:\\DATA\\*.DBF", io::FileNotFound},         {"Q:\\FILE.DBF", io::PathNotFound},
      {"", io::FileNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Open(file, c.name, 2), c.result) << c.name;
    EXPECT_FALSE(file.IsOpen()) << c.name;
  }
  ByteFile unassigned;
  dos.Reset(unassigned, 1);
  EXPECT_EQ(Result(), io::FileNotAssigned);
  // The file exists, so the code comes from the mode alone.
  EXPECT_EQ(Open(file, "C:\\DATA\\FILE.DBF", 3), io::InvalidAccessCode);
}

// On Linux root may write to a file with mode 0444, so under root the refusal cannot come from the
// host's permission check.
TEST_F(Files, ReadOnlyFilesAreRefusedForWritingEvenToRoot) {
  machine.disk.MakeFile("ro.dbf", "keep");
  machine.disk.SetMode("ro.dbf", 0444);
  ByteFile file;
  EXPECT_EQ(Open(file, "C:\\RO.DBF", 1), io::AccessDenied);
  EXPECT_EQ(Open(file, "C:\\RO.DBF", 2), io::AccessDenied);
  EXPECT_EQ(Open(file, "C:\\RO.DBF", 0), 0);
  std::uint8_t byte = 'x';
  dos.BlockWrite(file, {&byte, 1}, 1);
  EXPECT_EQ(Result(), io::AccessDenied);  // opened for reading only
  dos.Close(file);
  EXPECT_EQ(WriteText("C:\\RO.DBF", "gone"), io::AccessDenied);
  EXPECT_EQ(machine.disk.ReadFile("ro.dbf"), "keep");
}

TEST_F(Files, NamesTooLongForDosAreRefusedNotCut) {
  machine.disk.MakeFile("KEEP.DBF", "table");
  // Each ".\" adds two characters without changing the directory: 3 + 34 * 2 = 71, and the eight
  // of KEEP.DBF make 79.
  std::string name = "C:\\";
  while (name.size() + 8 < 79) name += ".\\";
  name += "KEEP.DBF";
  ASSERT_EQ(name.size(), 79u);
  ByteFile file;
  EXPECT_EQ(Open(file, name, 2), 0) << "79 characters are taken";
  dos.Close(file);
  // Cut to 79, these would name KEEP.DBF; the text file would empty it.
  EXPECT_EQ(Open(file, name + "X", 2), io::PathNotFound);
  EXPECT_EQ(WriteText(name + "X.PRN", "lost"), io::PathNotFound);
  EXPECT_EQ(machine.disk.ReadFile("KEEP.DBF"), "table");
}

TEST_F(Files, BlockReadGivesWholeRecordsAndReportsShortReads) {
  machine.disk.MakeFile("t.dat", "AAABBBCC");
  ByteFile file;
  ASSERT_EQ(Open(file, "C:\\T.DAT", 0, 3), 0);
  std::vector<std::uint8_t> buffer(9);
  // Starts at a value the read cannot give, so a count left unset would be noticed.
  std::uint32_t done = 99;
  dos.BlockRead(file, buffer, 3, &done);
  EXPECT_EQ(done, 2u);  // the last record is cut short
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), "AAABBB");

  // Seek counts in records: record 1 starts at byte 3, where only BBB is whole. Two are asked for
  // and no count is passed, so the short read becomes an error instead of a number.
  dos.Seek(file, 1);
  dos.BlockRead(file, buffer, 2);
  EXPECT_EQ(Result(), io::DiskReadError);
  // Record 5 would start at byte 15 of an 8-byte file. Seeking there is allowed; the read then
  // gives 0 records.
  dos.Seek(file, 5);
  dos.BlockRead(file, buffer, 1, &done);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(Result(), 0);
  // A buffer that holds fewer records than asked is filled, and the read is short.
  dos.Seek(file, 0);
  dos.BlockRead(file, std::span(buffer).first(3), 2);
  EXPECT_EQ(Result(), io::DiskReadError);
  dos.Close(file);
  EXPECT_EQ(Result(), 0);

  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const Step notOpen[] = {
      {"BlockRead", [&] { dos.BlockRead(file, buffer, 1); }},
      {"BlockWrite", [&] { dos.BlockWrite(file, buffer, 1); }},
      {"Seek", [&] { dos.Seek(file, 0); }},
      {"Close", [&] { dos.Close(file); }},
  };
  for (const auto& step : notOpen) {
    step.run();
    EXPECT_EQ(Result(), io::FileNotOpen) << step.what;
  }
}

TEST_F(Files, ReadsInOrderAndAfterSeeksAcrossTheBuffer) {
  // Larger than the read buffer, with a record size that does not divide it.
  std::string content(300'000, '\0');
  // The pattern repeats every 251 bytes, which shares no factor with the 7-byte record, so only
  // records a multiple of 251 apart are equal and a read from a wrong place shows.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  machine.disk.MakeFile("big.dat", content);
  ByteFile file;
  ASSERT_EQ(Open(file, "C:\\BIG.DAT", 0, 7), 0);
  std::string read;
  std::vector<std::uint8_t> record(7);
  std::uint32_t done = 1;
  while (done == 1) {
    dos.BlockRead(file, record, 1, &done);
    read.append(record.begin(), record.begin() + done * 7);
  }
  // 300,000 bytes hold 42,857 whole records; the one byte left over is never delivered.
  EXPECT_EQ(read, content.substr(0, content.size() / 7 * 7));

  std::vector<std::uint8_t> many(7 * 30'000);
  // The positions jump back and forth, so that a seek cannot rely on the data read just before it.
  for (std::uint64_t at : {40'000u, 3u, 18'000u, 42'850u}) {
    dos.Seek(file, at);
    dos.BlockRead(file, many, 1);
    EXPECT_EQ(std::string(many.begin(), many.begin() + 7), content.substr(at * 7, 7)) << at;
    dos.Seek(file, at);
    dos.BlockRead(file, many, 30'000, &done);
    // What fits the buffer or is left in the file, cut to whole records: from record 42,850 there
    // are 50 bytes left, so 49 are compared.
    auto bytes = std::min<std::size_t>(many.size(), content.size() - at * 7) / 7 * 7;
    EXPECT_EQ(std::string(many.begin(), many.begin() + static_cast<long>(bytes)),
              content.substr(at * 7, bytes)) << at;
  }
  EXPECT_EQ(Result(), 0);
  dos.Close(file);
}

TEST_F(Files, WritesAreSeenByLaterReads) {
  machine.disk.MakeFile("rw.dat", "0123456789");
  ByteFile file;
  ASSERT_EQ(Open(file, "C:\\RW.DAT", 2, 2), 0);
  std::vector<std::uint8_t> buffer(2);
  dos.BlockRead(file, buffer, 1);  // fills the read buffer
  // Record 2 is bytes 4 and 5. They are in the file's first bytes, so a read served from old
  // buffered data would give 45 instead of XY.
  dos.Seek(file, 2);
  const std::uint8_t xy[] = {'X', 'Y'};
  dos.BlockWrite(file, xy, 1);
  dos.Seek(file, 2);
  dos.BlockRead(file, buffer, 1);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "XY");
  dos.Close(file);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(machine.disk.ReadFile("rw.dat"), "0123XY6789");
}

TEST_F(Files, TextFilesAreCreatedTruncatedAndWrittenWithDosLineEnds) {
  machine.disk.MakeDir("out");
  machine.disk.MakeFile("out/OLD.PRN", "a much longer earlier content");
  for (const char* name : {"c:\\out\\new.prn", "C:\\OUT\\OLD.PRN"}) {
    TextFile out;
    dos.Assign(out, name);
    dos.Rewrite(out);
    dos.Write(out, "ab");
    dos.Write(out, 'c');
    // The width pads on the left and never cuts: 42 in 5 gives three spaces and 42, while 123456
    // in 3 is written whole.
    dos.WriteInt(out, 42, 5);
    dos.WriteInt(out, -7);
    dos.WriteInt(out, 123456, 3);
    dos.WriteLine(out, " end");
    dos.WriteLine(out);
    dos.Close(out);
    EXPECT_EQ(Result(), 0) << name;
  }
  // The file was asked for as new.prn and is created under the upper-cased name.
  EXPECT_EQ(machine.disk.ReadFile("out/NEW.PRN"), "abc   42-7123456 end\r\n\r\n");
  EXPECT_EQ(machine.disk.ReadFile("out/OLD.PRN"), "abc   42-7123456 end\r\n\r\n");
  EXPECT_EQ(WriteText("C:\\NOWHERE\\X.PRN", "x"), io::PathNotFound);
  EXPECT_EQ(WriteText("C:\\OUT\\BAD*.PRN", "x"), io::PathNotFound);
  EXPECT_EQ(WriteText("C:\\OUT", "x"), io::AccessDenied);

  TextFile closed;
  dos.Assign(closed, "C:\\OUT\\NEW.PRN");
  // Assigned but never opened: writing and closing have different codes, and the first must be
  // taken before Close can report its own.
  dos.Write(closed, "x");
  EXPECT_EQ(Result(), io::NotOpenForOutput);
  dos.Close(closed);
  EXPECT_EQ(Result(), io::FileNotOpen);
}

TEST_F(Files, NothingHappensWhileAResultIsPending) {
  TextFile out;
  dos.Assign(out, "C:\\OUT.PRN");
  machine.runtime.SetIoResult(io::AccessDenied);
  dos.Rewrite(out);
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(Result(), io::AccessDenied);

  dos.Rewrite(out);
  dos.Write(out, "kept ");
  // Set by hand between two writes, so that everything up to the next Result is skipped while the
  // file stays usable.
  machine.runtime.SetIoResult(io::DiskWriteError);
  dos.Write(out, "dropped ");
  dos.WriteLine(out, "dropped");
  dos.Close(out);  // also skipped: the file stays open
  EXPECT_TRUE(out.IsOpen());
  EXPECT_EQ(Result(), io::DiskWriteError);
  dos.Write(out, "again");
  dos.Close(out);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(machine.disk.ReadFile("OUT.PRN"), "kept again");
}

TEST_F(Files, AnEmptyTextFileNameIsStandardOutput) {
  auto capture = machine.disk / "stdout.txt";
  // Text still buffered from the test run would otherwise end up in the capture file.
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  // Until standard output is restored below, nothing is checked, since a failure message would be
  // written into the capture.
  TextFile out;
  dos.Assign(out, "");
  dos.Rewrite(out);
  dos.WriteLine(out, "to standard output");
  dos.Close(out);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(machine.disk.ReadFile("stdout.txt"), "to standard output\r\n");
  EXPECT_NE(::fcntl(STDOUT_FILENO, F_GETFD), -1);  // standard output stays open
}

TEST_F(Files, HostPathsAreUsedAsTheyAre) {
  machine.disk.MakeFile("Mixed Case.dbf", "host");
  dos.Paths = PathMode::Host;
  std::uint16_t result = 0;
  EXPECT_EQ(machine.ReadAll((machine.disk / "Mixed Case.dbf").string(), result), "host");
  EXPECT_EQ(result, 0);
  // Host mode does not fold case, so the upper-cased name is a different, missing file.
  EXPECT_EQ(machine.ReadAll((machine.disk / "MIXED CASE.DBF").string(), result), "");
  EXPECT_EQ(result, io::FileNotFound);
  EXPECT_EQ(WriteText((machine.disk / "out.prn").string(), "x"), 0);
  EXPECT_EQ(machine.disk.ReadFile("out.prn"), "x");
  machine.disk.SetMode("out.prn", 0444);
  EXPECT_EQ(WriteText((machine.disk / "out.prn").string(), "y"), io::AccessDenied);
}

// Runs body in a child process whose files may not grow past limitBytes, and returns the
// child's exit code (the I/O result it saw).
int WithFileSizeLimit(rlim_t limitBytes, const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  // The child leaves through _exit with the body's value, so it never returns into the test or
  // runs the fixture's teardown.
  if (child == 0) {
    // Past the limit the kernel sends SIGXFSZ, which ends a process that does not ignore it. When
    // it is ignored, the write fails with EFBIG instead, which maps to a disk write error.
    IgnoreFileSizeSignal();
    struct rlimit limit = {limitBytes, limitBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // An exit status is at most 255, so 1000 and more can only mean that a signal ended the child.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST_F(Files, AFullDiskIsADiskWriteError) {
  EXPECT_EQ(WithFileSizeLimit(1000, [&] {
              TextFile out;
              dos.Assign(out, "C:\\FULL.PRN");
              dos.Rewrite(out);
              dos.Write(out, std::string(70'000, 'x'));  // more than the buffer: written now
              dos.Close(out);
              return static_cast<int>(Result());
            }),
            io::DiskWriteError);
  EXPECT_EQ(std::filesystem::file_size(machine.disk / "FULL.PRN"), 1000u);

  machine.disk.MakeFile("records.dat");
  const std::vector<std::uint8_t> records(2000, 'r');
  EXPECT_EQ(WithFileSizeLimit(1000, [&] {
              ByteFile file;
              Open(file, "C:\\RECORDS.DAT", 2, 200);
              std::uint32_t done = 0;
              dos.BlockWrite(file, records, 10, &done);
              // Ten records of 200 bytes are asked for and the limit leaves room for five. Return
              // values 1 and 2 tell which step went wrong.
              if (done != 5 || Result() != 0) return 1;  // a short count alone, when asked for
              dos.Seek(file, 0);
              // The 200 bytes fit under the limit, so this error comes from the buffer holding one
              // record where two were asked for.
              dos.BlockWrite(file, std::span(records).first(200), 2);  // one record's room
              if (Result() != io::DiskWriteError) return 2;
              dos.Seek(file, 0);
              dos.BlockWrite(file, records, 10);
              return static_cast<int>(Result());
            }),
            io::DiskWriteError);
}

}  // namespace
}  // namespace korvelin::platform

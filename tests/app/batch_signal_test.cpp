#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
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

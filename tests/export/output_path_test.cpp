#include "export/output_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "export/output_file.h"
#include "support/temp_dir.h"

namespace korvelin::exporter {
namespace {

namespace fs = std::filesystem;

OutputTarget Resolve(const std::string& path) { return ResolveOutput(host::SystemHostIo(), path); }

// Every name of one of this process's descriptors leads to it, however many links lie between.
TEST(OutputPath, TheProcesssOwnDescriptorsAreFoundUnderEveryName) {
  testing::TempDir dir;
  const int spare = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(spare, 0);
  const std::string fd = std::to_string(spare);
  fs::create_symlink("/proc/self/fd/" + fd, dir.Path() / "direct");
  fs::create_symlink("direct", dir.Path() / "twice");
  fs::create_directory_symlink("/proc/self/fd", dir.Path() / "fds");
  fs::create_symlink("/dev/stdout", dir.Path() / "out");
  const std::pair<std::string, int> cases[] = {
      {"/dev/stdin", 0},
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev//./stdout", 1},
      {"/dev/fd/" + fd, spare},
      {"/proc/self/fd/" + fd, spare},
      {"/proc/" + std::to_string(::getpid()) + "/fd/" + fd, spare},
      {"/proc/thread-self/fd/" + fd, spare},
      {(dir.Path() / "direct").string(), spare},
      {(dir.Path() / "twice").string(), spare},
      {(dir.Path() / "fds" / fd).string(), spare},
      {(dir.Path() / "out").string(), 1},
  };
  for (const auto& [name, descriptor] : cases)
    EXPECT_EQ(Resolve(name).descriptor, descriptor) << name;
  // Another process's descriptor is not this one's (its link may not even be readable).
  try {
    EXPECT_EQ(Resolve("/proc/1/fd/" + fd).descriptor, -1);
  } catch (const OutputError& failure) {
    EXPECT_EQ(failure.error, EACCES);
  }
  ::close(spare);
  try {
    Resolve("/proc/self/fd/" + fd);
    ADD_FAILURE() << "a closed descriptor is written to";
  } catch (const OutputError& failure) {
    EXPECT_EQ(failure.error, EBADF);
  }
}

// A link is followed to the file it names, which need not exist; the links stay.
TEST(OutputPath, LinksLeadToTheFileTheyName) {
  testing::TempDir dir;
  dir.MakeDir("elsewhere");
  dir.MakeDir("out");
  fs::create_symlink("../elsewhere/real.csv", dir.Path() / "out/relative");
  fs::create_symlink(dir.Path() / "out/relative", dir.Path() / "absolute");
  fs::create_directory_symlink("elsewhere", dir.Path() / "there");
  fs::create_symlink("loop", dir.Path() / "loop");
  const fs::path real = dir.Path() / "out/../elsewhere/real.csv";
  EXPECT_EQ(Resolve((dir.Path() / "out/relative").string()).path, real);
  EXPECT_EQ(Resolve((dir.Path() / "absolute").string()).path, real);
  EXPECT_EQ(Resolve((dir.Path() / "there/new.csv").string()).path, dir.Path() / "there/new.csv");
  EXPECT_EQ(Resolve("plain.csv").path, "plain.csv");
  try {
    Resolve((dir.Path() / "loop").string());
    ADD_FAILURE() << "a loop of links is followed";
  } catch (const OutputError& failure) {
    EXPECT_EQ(failure.error, ELOOP);
  }
}

}  // namespace
}  // namespace korvelin::exporter

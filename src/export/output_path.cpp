#include "export/output_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "export/output_file.h"

namespace korvelin::exporter {

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one name.
constexpr int MostLinks = 40;

struct Identity {
  dev_t device;
  ino_t inode;
  friend bool operator==(const Identity&, const Identity&) = default;
};

std::optional<Identity> IdentityOf(host::HostIo& io, const std::string& path) {
  struct stat info {};
  if (host::StatAtRetrying(io, AT_FDCWD, path.c_str(), info, 0) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

// The descriptor a name in a descriptor directory stands for: its digits, or -1.
int DescriptorNumber(std::string_view name) {
  if (name.empty() || name.size() > 9) return -1;
  int number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The names the system gives this process's descriptors without a look at /proc, which may
// not be mounted: /dev/stdin, /dev/stdout, /dev/stderr and /dev/fd/N.
int StandardDescriptor(const fs::path& path) {
  const std::string name = path.lexically_normal().string();
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  if (name.starts_with("/dev/fd/")) return DescriptorNumber(std::string_view(name).substr(8));
  return -1;
}

// This process's descriptor directories, however a name reaches them (/proc/self/fd,
// /proc/PID/fd, a link to either).
class DescriptorDirectories {
 public:
  explicit DescriptorDirectories(host::HostIo& io)
      : process_(IdentityOf(io, "/proc/self/fd")),
        thread_(IdentityOf(io, "/proc/thread-self/fd")) {}

  // The descriptor `path` names, or -1.
  int Of(host::HostIo& io, const fs::path& path) const {
    if (const int standard = StandardDescriptor(path); standard >= 0) return standard;
    const int number = DescriptorNumber(path.filename().string());
    if (number < 0 || (!process_ && !thread_)) return -1;
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::optional<Identity> directory = IdentityOf(io, parent.string());
    const bool own = directory && (directory == process_ || directory == thread_);
    return own ? number : -1;
  }

 private:
  std::optional<Identity> process_;
  std::optional<Identity> thread_;
};

[[noreturn]] void Refuse(const std::string& path, int error) {
  throw OutputError(error, "cannot write " + path + ": " + std::strerror(error));
}

}  // namespace

OutputTarget ResolveOutput(host::HostIo& io, const std::string& path) {
  const DescriptorDirectories own(io);
  fs::path current(path);
  for (int links = 0; links <= MostLinks; ++links) {
    if (const int descriptor = own.Of(io, current); descriptor >= 0) {
      struct stat info {};
      if (host::StatRetrying(io, descriptor, info) != 0) Refuse(path, errno);
      return {descriptor, {}};
    }
    struct stat info {};
    // A name that cannot be looked at is left to the output's own opening, which says why.
    if (host::StatAtRetrying(io, AT_FDCWD, current.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode)) {
      return {-1, current.string()};
    }
    char target[PATH_MAX];
    ssize_t length = 0;
    do length = io.ReadLinkAt(AT_FDCWD, current.c_str(), target, sizeof target);
    while (length < 0 && errno == EINTR);
    if (length < 0) Refuse(path, errno);
    if (static_cast<std::size_t>(length) == sizeof target) Refuse(path, ENAMETOOLONG);
    const fs::path next(std::string(target, static_cast<std::size_t>(length)));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  Refuse(path, ELOOP);
}

}  // namespace korvelin::exporter

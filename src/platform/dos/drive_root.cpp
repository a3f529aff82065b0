#include <fcntl.h>
#include <linux/limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <string>

#include "platform/dos/host_drive.h"

namespace korvelin::platform {

namespace {

constexpr int MaxLinks = 40;  // as many as the kernel follows in one path
constexpr int BeneathRetries = 8;

std::deque<std::string> SplitHostPath(std::string_view path) {
  std::deque<std::string> names;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return names;
}

// The part of an absolute link target below root ("" for root itself); nullopt outside it.
// Not normalised: a ".." left in it is walked, and refused at the root.
std::optional<std::string> BelowRoot(const std::string& target, const std::string& root) {
  if (root == "/") return target.substr(1);
  if (target.compare(0, root.size(), root) != 0) return std::nullopt;
  if (target.size() == root.size()) return std::string();
  if (target[root.size()] != '/') return std::nullopt;
  return target.substr(root.size() + 1);
}

bool ReadLink(host::HostIo& io, int dirFd, const std::string& name, std::string& target) {
  char buffer[PATH_MAX];
  ssize_t n;
  do {
    n = io.ReadLinkAt(dirFd, name.c_str(), buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  if (n == 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  target.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

bool IsLink(host::HostIo& io, int fd) {
  struct stat status {};
  return host::StatRetrying(io, fd, status) == 0 && S_ISLNK(status.st_mode);
}

// The canonical path of an open directory, as the kernel names it.
std::string PathOfDescriptor(host::HostIo& io, int fd, const std::filesystem::path& fallback) {
  std::string target;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  if (ReadLink(io, AT_FDCWD, link, target) && target.front() == '/') return target;
  return fallback.lexically_normal().string();
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    Reset();
    io_ = other.io_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Descriptor::Reset() {
  if (fd_ >= 0) host::CloseOnce(*io_, fd_);
  fd_ = -1;
}

DriveRoot::DriveRoot(host::HostIo& io, const std::filesystem::path& directory)
    : io_(io), given_(directory) {
  fd_ = Descriptor(
      io, host::OpenRetrying(io, AT_FDCWD, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd_.Valid()) hostPath_ = PathOfDescriptor(io, fd_.Fd(), directory);
}

int DriveRoot::Open(std::string_view relative, int flags, mode_t mode) const {
  if (!fd_.Valid()) {
    errno = ENOENT;
    return -1;
  }
  const std::string path = relative.empty() ? std::string(".") : std::string(relative);
  for (int attempt = 0; kernelBeneath_ && attempt < BeneathRetries; ++attempt) {
    // Never created through a link: the walk below checks where a link at the last name goes.
    const int own = (flags & O_CREAT) != 0 ? O_NOFOLLOW : 0;
    int fd = host::OpenAt2Retrying(io_, fd_.Fd(), path.c_str(), flags | own, mode,
                                   RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
    if (fd >= 0) return fd;
    if (errno == EAGAIN) continue;  // a rename raced the lookup: the kernel asks for a retry
    if (errno == ENOSYS) kernelBeneath_ = false;
    // Absolute links, and links at a name to create, are followed one by one below.
    if (errno != ENOSYS && errno != EXDEV && errno != ELOOP) return -1;
    break;
  }
  return Walk(relative, flags, mode);
}

// Opens name by name from the root, each with O_NOFOLLOW; a link is read and its target walked
// in its place, its ".." never above the root and an absolute target only inside the root.
int DriveRoot::Walk(std::string_view relative, int flags, mode_t mode) const {
  std::vector<Descriptor> held;  // the directories walked into, below the root
  auto top = [&] { return held.empty() ? fd_.Fd() : held.back().Fd(); };
  auto fail = [](int error) {
    errno = error;
    return -1;
  };
  std::deque<std::string> rest = SplitHostPath(relative);
  int links = 0;
  bool throughLink = false;  // the last name was a link: open what it names, never create
  while (!rest.empty()) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      if (held.empty()) return fail(EXDEV);
      held.pop_back();
      continue;
    }
    const bool last = rest.empty();
    const int own = throughLink ? flags & ~(O_CREAT | O_EXCL) : flags;
    int fd = last ? host::OpenRetrying(io_, top(), name.c_str(), own | O_NOFOLLOW, mode)
                  : host::OpenRetrying(io_, top(), name.c_str(),
                                       O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && last && (own & O_PATH) != 0 && IsLink(io_, fd)) {
      host::CloseOnce(io_, fd);  // O_PATH with O_NOFOLLOW opens a link itself
      fd = -1;
      errno = ELOOP;
    }
    if (fd >= 0) {
      if (last) return fd;
      held.emplace_back(io_, fd);
      continue;
    }
    const int failure = errno;
    if (last && throughLink && failure == ENOENT && (flags & O_CREAT) != 0) return fail(EACCES);
    if (failure != ELOOP && failure != ENOTDIR) return fail(failure);
    std::string target;
    if (!ReadLink(io_, top(), name, target)) return fail(errno == EINVAL ? failure : errno);
    if (++links > MaxLinks) return fail(ELOOP);
    if (target.front() == '/') {
      auto inside = BelowRoot(target, hostPath_);
      if (!inside) return fail(EXDEV);
      held.clear();
      target = std::move(*inside);
    }
    auto names = SplitHostPath(target);
    rest.insert(rest.begin(), names.begin(), names.end());
    if (last) throughLink = true;
    if (rest.empty()) rest.emplace_back(".");  // a link to the root or to a directory above
  }
  // The path ended at a directory: the root, or one reached by "..".
  return host::OpenRetrying(io_, top(), ".", flags & ~(O_CREAT | O_EXCL), mode);
}

}  // namespace korvelin::platform

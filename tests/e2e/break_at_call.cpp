// Preloaded into the real program by break_points.sh: counts the calls that reach the user's
// files (not the system's: libraries, terminfo, /dev, /proc; of a directory listing, its
// first entry read stands for the rest, the same point of the program) and, at the call numbered
// KORVELIN_BREAK_AT, notes the time and sends the program SIGTERM, then lets the call go on.
// At exit it notes the calls made and the time, in KORVELIN_BREAK_LOG, so the script can tell
// how long the program took to end after the break.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Stays at -1 when no break is asked for; the count starts at 1 and so never meets it.
long breakAt = -1;
long calls = 0;
// Indexed by descriptor. Numbers of 4096 and above are not followed, and calls on them are not
// counted.
bool counted[4096];    // descriptors opened by counted calls
DIR* directories[64];  // listings of user directories
bool entryRead[64];    // ... whose first entry has been read

// The monotonic clock is not moved by changes to the system's date, so the break time can be
// subtracted from the end time.
long NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

void Note(const char* what, long value) {
  const char* log = std::getenv("KORVELIN_BREAK_LOG");
  if (log == nullptr) return;
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%s %ld\n", what, value);
  using Open = int (*)(const char*, int, ...);
  // The log is opened and written through the real functions, so a note adds neither call to the
  // count. The close below does pass through the wrapper, which counts only descriptors marked as
  // a user's.
  static auto realOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  using Write = ssize_t (*)(int, const void*, size_t);
  static auto realWrite = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  const int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  realWrite(fd, line, static_cast<size_t>(n));
  close(fd);
}

// Runs as the library is loaded, before main. Text that is no number gives 0, which no call
// matches either.
__attribute__((constructor)) void Start() {
  const char* at = std::getenv("KORVELIN_BREAK_AT");
  breakAt = at != nullptr ? std::atol(at) : -1;
}

__attribute__((destructor)) void End() {
  Note("calls", calls);
  Note("end", NowUs());
}

void Count() {
  // With breakAt 3, calls 1 and 2 return here, the third goes on and later ones return again, so
  // the signal is sent once at most.
  if (++calls != breakAt) return;
  // Noted first, because the signal can act, and even end the program, before raise returns.
  Note("break", NowUs());
  raise(SIGTERM);
}

bool UserPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  // "/lib" has no closing slash, so /lib64 matches too. The path is judged as written: a relative
  // one counts as a user's, and links are not followed.
  for (const char* system : {"/usr/", "/lib", "/etc/", "/proc/", "/sys/", "/dev/"}) {
    if (std::strncmp(path, system, std::strlen(system)) == 0) return false;
  }
  return std::strstr(path, "terminfo") == nullptr;
}
bool UserFd(int fd) { return fd >= 0 && fd < 4096 && counted[fd]; }
// Clears marks as well as setting them: descriptor numbers are reused, and an old mark would count
// calls on a system file. A failed open gives -1, which is passed over.
void Track(int fd, bool user) {
  if (fd >= 0 && fd < 4096) counted[fd] = user;
}
int DirSlot(DIR* d) {
  for (int i = 0; i < 64; ++i) {
    // Free slots hold null, so without the first test a null d would match one of them.
    if (d != nullptr && directories[i] == d) return i;
  }
  return -1;
}
void TrackDir(DIR* d) {
  for (int i = 0; i < 64; ++i) {
    if (directories[i] == nullptr) {
      directories[i] = d;
      // The slot may have served an earlier listing. When all 64 are in use, the new listing is
      // not followed and its reads go uncounted.
      entryRead[i] = false;
      return;
    }
  }
}
void ForgetDir(DIR* d) {
  const int slot = DirSlot(d);
  if (slot >= 0) directories[slot] = nullptr;
}
// The first entry read of a user listing counts.
void CountEntry(DIR* d) {
  const int slot = DirSlot(d);
  if (slot < 0 || entryRead[slot]) return;
  entryRead[slot] = true;
  Count();
}

template <typename F>
F Real(const char* name) {
  // RTLD_NEXT looks past this library to the next definition; otherwise a wrapper would find and
  // call itself.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The static makes each wrapper look up its function once, on its first call.
#define REAL(name) static auto real = Real<decltype(&::name)>(#name)

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  REAL(open);
  const bool user = UserPath(path);
  // Counted before the real call, as in the other wrappers, so the signal arrives before this call
  // has had any effect.
  if (user) Count();
  const int fd = real(path, flags, mode);
  Track(fd, user);
  return fd;
}
// Programs built for large files can call this name in place of open, so it needs a wrapper of its
// own.
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  REAL(open64);
  const bool user = UserPath(path);
  if (user) Count();
  const int fd = real(path, flags, mode);
  Track(fd, user);
  return fd;
}
int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  REAL(openat);
  const bool user = UserPath(path);
  if (user) Count();
  const int fd = real(dir, path, flags, mode);
  Track(fd, user);
  return fd;
}
ssize_t read(int fd, void* buffer, size_t size) {
  REAL(read);
  // Descriptors the program inherited, such as standard input, start unmarked and so are not
  // counted.
  if (UserFd(fd)) Count();
  return real(fd, buffer, size);
}
ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  REAL(pread);
  if (UserFd(fd)) Count();
  return real(fd, buffer, size, offset);
}
ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  REAL(pread64);
  if (UserFd(fd)) Count();
  return real(fd, buffer, size, offset);
}
ssize_t write(int fd, const void* buffer, size_t size) {
  REAL(write);
  if (UserFd(fd)) Count();
  return real(fd, buffer, size);
}
off_t lseek(int fd, off_t offset, int whence) {
  REAL(lseek);
  if (UserFd(fd)) Count();
  return real(fd, offset, whence);
}
int close(int fd) {
  REAL(close);
  if (UserFd(fd)) Count();
  // Unmarked before the real close, because from then on the number can be given to another file.
  Track(fd, false);
  return real(fd);
}
int fsync(int fd) {
  REAL(fsync);
  if (UserFd(fd)) Count();
  return real(fd);
}
int ftruncate(int fd, off_t length) {
  REAL(ftruncate);
  if (UserFd(fd)) Count();
  return real(fd, length);
}
int fstat(int fd, struct stat* info) {
  REAL(fstat);
  if (UserFd(fd)) Count();
  return real(fd, info);
}
int stat(const char* path, struct stat* info) {
  REAL(stat);
  if (UserPath(path)) Count();
  return real(path, info);
}
int lstat(const char* path, struct stat* info) {
  REAL(lstat);
  if (UserPath(path)) Count();
  return real(path, info);
}
int fstatat(int dir, const char* path, struct stat* info, int flags) {
  REAL(fstatat);
  // An empty path can mean the descriptor itself (AT_EMPTY_PATH), so then the descriptor's mark
  // decides.
  if (UserPath(path) || (path[0] == '\0' && UserFd(dir))) Count();
  return real(dir, path, info, flags);
}
int statx(int dir, const char* path, int flags, unsigned mask, struct statx* info) {
  REAL(statx);
  if (UserPath(path) || (path[0] == '\0' && UserFd(dir))) Count();
  return real(dir, path, flags, mask, info);
}
DIR* opendir(const char* path) {
  REAL(opendir);
  const bool user = UserPath(path);
  if (user) Count();
  DIR* d = real(path);
  if (d != nullptr && user) TrackDir(d);
  return d;
}
DIR* fdopendir(int fd) {
  REAL(fdopendir);
  const bool user = UserFd(fd);
  if (user) Count();
  DIR* d = real(fd);
  if (d != nullptr && user) TrackDir(d);
  return d;
}
dirent* readdir(DIR* d) {
  REAL(readdir);
  CountEntry(d);
  return real(d);
}
dirent64* readdir64(DIR* d) {
  REAL(readdir64);
  CountEntry(d);
  return real(d);
}
int closedir(DIR* d) {
  REAL(closedir);
  if (DirSlot(d) >= 0) Count();
  // Forgotten before the real call frees it, since a later listing may get the same address.
  ForgetDir(d);
  return real(d);
}
int rename(const char* from, const char* to) {
  REAL(rename);
  // A rename counts once, judged by its source path; the target is not looked at.
  if (UserPath(from)) Count();
  return real(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
  REAL(renameat);
  if (UserPath(from)) Count();
  return real(fromDir, from, toDir, to);
}
int unlink(const char* path) {
  REAL(unlink);
  if (UserPath(path)) Count();
  return real(path);
}
int unlinkat(int dir, const char* path, int flags) {
  REAL(unlinkat);
  if (UserPath(path)) Count();
  return real(dir, path, flags);
}
int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  if (UserPath(path)) Count();
  return real(path, mode);
}
ssize_t readlink(const char* path, char* buffer, size_t size) {
  REAL(readlink);
  if (UserPath(path)) Count();
  return real(path, buffer, size);
}
int chdir(const char* path) {
  REAL(chdir);
  // Paths are judged by their text, so relative ones still count as a user's wherever this call
  // leads.
  if (UserPath(path)) Count();
  return real(path);
}

}  // extern "C"

#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/host_io.h"
#include "platform/runtime/runtime.h"

namespace korvelin::platform {

namespace attr {
constexpr std::uint8_t ReadOnly = 0x01;
constexpr std::uint8_t Hidden = 0x02;
constexpr std::uint8_t System = 0x04;
constexpr std::uint8_t VolumeLabel = 0x08;
constexpr std::uint8_t Directory = 0x10;
constexpr std::uint8_t Archive = 0x20;
constexpr std::uint8_t AnyFile = 0x3F;
}  // namespace attr

// One directory entry found by a search.
struct SearchRecord {
  std::uint8_t attribute = 0;
  std::uint32_t time = 0;  // packed DOS time (low word) and date (high word)
  std::uint32_t size = 0;
  std::string name;  // NAME.EXT, up to 12 characters, as DOS shows it

  // What DOS keeps in the 21 reserved bytes: the matches still to hand out.
  std::vector<SearchRecord> pending;
};

// One drive: a DOS drive letter mounted on a host directory, with its own current directory.
struct DriveMount {
  std::filesystem::path root;  // absolute host directory
  std::string currentDir;      // DOS form without drive and leading backslash: "" or "WORK\SUB"
};

// Drives and the current drive. By default C: is the host's root and the current directory is
// the host's working directory; when that DOS form would not fit 60 characters, C: is mounted
// at the working directory instead. When the working directory lies inside a mounted drive's
// directory, that drive is current and the working directory is its current directory.
class DriveTable {
 public:
  // mounts: letter and host directory, from --drive; empty gives the default C: rule.
  static DriveTable FromOptions(const std::vector<std::pair<char, std::filesystem::path>>& mounts,
                                const std::filesystem::path& workingDirectory);

  std::array<std::optional<DriveMount>, 26> drives;
  std::uint8_t currentDrive = 2;  // 0 = A:
};

// One --drive value, "X=DIR": the letter (A-Z, either case, returned in capitals) and the
// existing host directory, made absolute. nullopt for a malformed value, with a one-line
// reason in *error when given.
std::optional<std::pair<char, std::filesystem::path>> ParseDriveOption(
    std::string_view value, std::string* error = nullptr);

// A write past the file-size limit must come back as a short write (a full disk), not end
// the process: main calls this once at start.
void IgnoreFileSizeSignal();

// Whether file names are DOS paths on the mounted drives or host paths used as they are (the
// batch command works on host paths).
enum class PathMode { Dos, Host };

// An untyped file of fixed-size records (Pascal's `file`). Reads go through a large buffer,
// so reading record after record does not cost a system call each.
class ByteFile {
 public:
  ByteFile();
  ~ByteFile();
  ByteFile(ByteFile&&) noexcept;
  ByteFile& operator=(ByteFile&&) noexcept;
  bool IsOpen() const;
  const std::string& Name() const { return name_; }

 private:
  friend class Dos;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_;
};

// A text file for output (Pascal's `text`), buffered. An empty name means standard output.
class TextFile {
 public:
  TextFile();
  ~TextFile();  // does not flush: close it
  TextFile(TextFile&&) noexcept;
  TextFile& operator=(TextFile&&) noexcept;
  bool IsOpen() const;
  const std::string& Name() const { return name_; }

 private:
  friend class Dos;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_;
};

class DriveRoot;
class NameCache;
enum class Lookup : int;

// DOS file and directory services over the host file system. Every operation that can fail
// leaves its result pending in the runtime (TakeIoResult or the I/O check), and does nothing
// while an earlier result is still pending. Host failures map to DOS codes (2, 3, 4, 5, 15,
// 100-106, 150-162); no path leads out of the directory its drive is mounted on, not even
// while the host's directories change under it. Every host call goes through `io`. Only
// plain files are opened: a pipe or a device is 5, and is never waited on.
class Dos {
 public:
  Dos(Runtime& runtime, DriveTable drives, host::HostIo& io = host::SystemHostIo());
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  PathMode Paths = PathMode::Dos;
  // DOS access mode for opening existing files: 0 read only, 1 write only, 2 read and write.
  std::uint8_t FileMode = 2;

  // Directory search. path is cut to 79 characters; mask is DOS's search attribute. Sets
  // SearchError: 0, or 2, 3, 18 (no more files); a directory or an entry of it that cannot be
  // read fails the search with its code (5, 162, ...), as DOS fails on an unreadable sector.
  void DirSearchFirst(std::string_view path, std::uint8_t mask, SearchRecord& record);
  void DirSearchNext(SearchRecord& record);
  std::int16_t SearchError = 0;

  // drive 0 = current, 1 = A:. "C:\WORK"; on error the path part is empty ("C:\").
  std::string GetCurrentDir(std::uint8_t drive);
  // A leading drive letter and colon selects the drive first (15 if it cannot); then the
  // directory changes (3 if not found, or longer than 79 characters). Sets the pending I/O result.
  void ChangeDir(std::string_view path);

  // Byte files: name up to 79 characters (a DOS name longer than that is 3 when opened, never
  // cut down to a name that may be another file's).
  void Assign(ByteFile& file, std::string_view name);
  void Reset(ByteFile& file, std::uint16_t recordSize);  // open existing, access FileMode
  // Reads up to count records; fewer than asked sets 100 unless `done` is given.
  void BlockRead(ByteFile& file, std::span<std::uint8_t> buffer, std::uint32_t count,
                 std::uint32_t* done = nullptr);
  void BlockWrite(ByteFile& file, std::span<const std::uint8_t> buffer, std::uint32_t count,
                  std::uint32_t* done = nullptr);
  void Seek(ByteFile& file, std::uint64_t record);
  void Close(ByteFile& file);

  // Text files.
  void Assign(TextFile& file, std::string_view name);
  // Creates the file, or empties an existing one; a file that is the one `spared` names (the
  // same host file, through a link or not) is never emptied: 5.
  void Rewrite(TextFile& file, std::string_view spared = {});
  void Write(TextFile& file, std::string_view text);
  void Write(TextFile& file, char c);
  void WriteInt(TextFile& file, std::int64_t value, int width = 0);  // right-aligned
  void WriteLine(TextFile& file, std::string_view text = {});        // text, then CR LF
  // Writes out what the file's buffer holds; the file stays open.
  void Flush(TextFile& file);
  void Close(TextFile& file);

  DriveTable& Drives() { return drives_; }
  Runtime& Run() { return runtime_; }

  // The host path a DOS path names (for tests and messages); nullopt when it names nothing
  // reachable. Follows the same rules as opening.
  std::optional<std::filesystem::path> HostPath(std::string_view dosPath);

 private:
  // A host file a file name names: a path below a drive's root, or a host path as given.
  struct HostFile {
    const DriveRoot* root = nullptr;  // nullptr: a host path
    std::string path;
    bool exists = true;
    bool aliasOnly = false;  // made anew: the name is only another file's alias
  };
  // PathMode decides how the name is read. Returns 0 or the DOS error.
  std::uint16_t FindHostFile(std::string_view name, bool creating, HostFile& file);
  // The same without the checks that a file is named: a drive's root resolves too.
  std::uint16_t FindName(std::string_view name, Lookup lookup, HostFile& file);
  int OpenHost(const HostFile& file, int flags, mode_t mode = 0);  // -1 and errno
  // Opens without waiting (a pipe, a device) and checks the descriptor is a plain file: the
  // descriptor, or -1 with the DOS error in `error`.
  int OpenPlainFile(const HostFile& file, int flags, struct stat& status, std::uint16_t& error);
  // The device and inode of the file a name names, when it names one.
  std::optional<std::pair<dev_t, ino_t>> IdentityOf(std::string_view name);
  DriveMount* MountOf(std::uint8_t drive);      // 0 = A:; nullptr when not mounted
  const DriveRoot* RootOf(std::uint8_t drive);  // the mount's directory, held open
  void FlushText(TextFile& file);

  Runtime& runtime_;
  DriveTable drives_;
  host::HostIo& io_;
  std::unique_ptr<NameCache> names_;
  std::array<std::unique_ptr<DriveRoot>, 26> roots_;
};

}  // namespace korvelin::platform

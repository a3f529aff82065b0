#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/dos/dos.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/host_drive.h"
#include "platform/dos/wildcard.h"

namespace korvelin::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxPathLength = 79;

// DOS packs the time in the low word (hours, minutes, seconds / 2) and the date in the high
// word (years since 1980, month, day); times outside 1980-2107 are clamped to its ends.
std::uint32_t PackedDosTime(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr || local.tm_year < 80) return (1u << 5 | 1u) << 16;
  if (local.tm_year > 207) return 0xFF9FBF7Du;  // 2107-12-31 23:59:58
  auto date = static_cast<std::uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                         local.tm_mday);
  auto time =
      static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

std::uint8_t AttributesOf(const struct stat& status, bool hidden) {
  std::uint8_t attribute = 0;
  if (S_ISDIR(status.st_mode))
    attribute |= attr::Directory;
  else if (S_ISREG(status.st_mode))
    attribute |= attr::Archive;
  else
    attribute |= attr::System;  // devices, pipes and sockets are nothing DOS could open
  if (hidden) attribute |= attr::Hidden;
  if ((status.st_mode & S_IWUSR) == 0) attribute |= attr::ReadOnly;
  return attribute;
}

SearchRecord RecordFor(const struct stat& status, bool hidden, std::string dosName) {
  SearchRecord found;
  found.attribute = AttributesOf(status, hidden);
  found.time = PackedDosTime(status.st_mtime);
  found.size = S_ISREG(status.st_mode)
                   ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                         static_cast<std::uint64_t>(status.st_size), 0xFFFFFFFFu))
                   : 0;
  found.name = std::move(dosName);
  return found;
}

// An entry that is gone since the listing, or a link to nothing or out of the drive, is not
// shown: it could not be opened. Any other failure to look at an entry is a failed search.
bool Unreachable(int error) {
  return error == ENOENT || error == ENOTDIR || error == EXDEV || error == ELOOP;
}

// DOS hands out hidden, system and directory entries only when the mask asks for each of
// their bits; plain files come always. A mask of exactly 08h asks for the volume label alone.
bool MaskAdmits(std::uint8_t mask, std::uint8_t attribute) {
  if (mask == attr::VolumeLabel) return false;
  constexpr std::uint8_t special = attr::Hidden | attr::System | attr::Directory;
  return (attribute & special & ~mask) == 0;
}

bool EndsWithSeparator(std::string_view text) {
  return !text.empty() && (text.back() == '\\' || text.back() == '/' || text.back() == ':');
}

void TakeNext(SearchRecord& record) {
  SearchRecord next = std::move(record.pending.back());
  record.pending.pop_back();
  record.attribute = next.attribute;
  record.time = next.time;
  record.size = next.size;
  record.name = std::move(next.name);
}

}  // namespace

Dos::Dos(Runtime& runtime, DriveTable drives, host::HostIo& io)
    : runtime_(runtime),
      drives_(std::move(drives)),
      io_(io),
      names_(std::make_unique<NameCache>(io)) {}

Dos::~Dos() = default;

DriveMount* Dos::MountOf(std::uint8_t drive) {
  if (drive >= drives_.drives.size() || !drives_.drives[drive]) return nullptr;
  return &*drives_.drives[drive];
}

const DriveRoot* Dos::RootOf(std::uint8_t drive) {
  DriveMount* mount = MountOf(drive);
  if (mount == nullptr) return nullptr;
  auto& root = roots_[drive];
  // Opened when first used, and again when the drive was mounted elsewhere since.
  if (!root || !root->Ok() || root->Directory() != mount->root) {
    root = std::make_unique<DriveRoot>(io_, mount->root);
  }
  return root.get();
}

void Dos::DirSearchFirst(std::string_view path, std::uint8_t mask, SearchRecord& record) {
  record = SearchRecord{};
  path = path.substr(0, std::min(path.size(), MaxPathLength));
  DosPath parsed = ParseDosPath(path);
  std::string pattern;
  if (!EndsWithSeparator(path) && !parsed.names.empty()) {
    pattern = parsed.names.back();
    parsed.names.pop_back();
  }

  ResolvedName resolved;
  const DriveRoot* root = nullptr;  // the drive's root; none for host paths
  bool subdirectory = true;
  if (Paths == PathMode::Host) {
    auto split = path.rfind('/');
    std::string directory =
        split == std::string_view::npos ? "." : std::string(path.substr(0, split + 1));
    pattern = DosUpper(path.substr(split == std::string_view::npos ? 0 : split + 1));
    resolved.directory = Descriptor(io_, host::OpenRetrying(io_, AT_FDCWD, directory.c_str(),
                                                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!resolved.directory.Valid()) {
      SearchError = static_cast<std::int16_t>(
          DosErrorFromHost({errno, std::generic_category()}, IoOperation::FindPath));
      return;
    }
    auto listing = names_->List(resolved.directory.Fd());
    if (!listing.Ok()) {
      SearchError = static_cast<std::int16_t>(listing.Error());
      return;
    }
    resolved.listing = *listing;
  } else {
    const std::uint8_t drive = parsed.drive.value_or(drives_.currentDrive);
    root = RootOf(drive);
    if (root == nullptr) {
      SearchError = io::PathNotFound;
      return;
    }
    auto names = NormalisePath(parsed, MountOf(drive)->currentDir);
    subdirectory = !names.empty();
    auto found = ResolveOnDrive(*root, *names_, names, Lookup::Directory);
    if (!found.Ok()) {
      SearchError = static_cast<std::int16_t>(found.Error());
      return;
    }
    resolved = std::move(*found);
  }

  const int directoryFd = resolved.directory.Fd();
  std::vector<SearchRecord> matches;
  std::uint16_t failure = 0;
  auto consider = [&](const std::string& hostName, bool hidden, const std::string& dosName) {
    if (failure != 0 || !MatchesPattern(pattern, dosName)) return;
    struct stat status {};
    int result = host::StatAtRetrying(io_, directoryFd, hostName.c_str(), status,
                                      root != nullptr ? AT_SYMLINK_NOFOLLOW : 0);
    if (result == 0 && root != nullptr && S_ISLNK(status.st_mode)) {
      // A link shows what it leads to, when that is inside the drive.
      Descriptor target(io_,
                        root->Open(JoinHostNames(resolved.relative, hostName), O_PATH | O_CLOEXEC));
      result = target.Valid() ? host::StatRetrying(io_, target.Fd(), status) : -1;
    }
    if (result != 0) {
      if (!Unreachable(errno)) {
        failure = DosErrorFromHost({errno, std::generic_category()}, IoOperation::FindFile);
      }
      return;
    }
    auto found = RecordFor(status, hidden, dosName);
    if (MaskAdmits(mask, found.attribute)) matches.push_back(std::move(found));
  };
  // A subdirectory lists itself and its parent first; a drive's root has neither.
  if (subdirectory) {
    consider(".", false, ".");
    consider("..", false, "..");
  }
  for (const auto& entry : resolved.listing->Entries()) {
    consider(entry.hostName, entry.hostName.front() == '.', entry.dosName);
  }

  if (failure != 0) {
    SearchError = static_cast<std::int16_t>(failure);
    return;
  }
  if (matches.empty()) {
    SearchError = HasWildcards(pattern) ? io::NoMoreFiles : io::FileNotFound;
    return;
  }
  std::reverse(matches.begin(), matches.end());
  record.pending = std::move(matches);
  TakeNext(record);
  SearchError = 0;
}

void Dos::DirSearchNext(SearchRecord& record) {
  if (record.pending.empty()) {
    SearchError = io::NoMoreFiles;
    return;
  }
  TakeNext(record);
  SearchError = 0;
}

std::string Dos::GetCurrentDir(std::uint8_t drive) {
  std::uint8_t index = drive == 0 ? drives_.currentDrive : static_cast<std::uint8_t>(drive - 1);
  if (index >= drives_.drives.size()) index = drives_.currentDrive;
  std::string text{static_cast<char>('A' + index), ':', '\\'};
  if (const DriveMount* mount = MountOf(index)) text += mount->currentDir;
  return text;
}

void Dos::ChangeDir(std::string_view path) {
  if (runtime_.IoPending()) return;
  // Cut down, a longer path could name another directory that exists.
  if (path.size() > MaxPathLength) return runtime_.SetIoResult(io::PathNotFound);
  DosPath parsed = ParseDosPath(path);
  if (parsed.drive) {
    if (MountOf(*parsed.drive) == nullptr) {
      runtime_.SetIoResult(io::InvalidDrive);
      return;
    }
    drives_.currentDrive = *parsed.drive;
    if (path.size() == 2) return;  // the drive alone
  } else if (path.empty()) {
    runtime_.SetIoResult(io::PathNotFound);
    return;
  }
  DriveMount& mount = *MountOf(drives_.currentDrive);
  const DriveRoot* root = RootOf(drives_.currentDrive);
  // Resolving a directory lists it: one that cannot be listed cannot be worked in.
  auto resolved =
      ResolveOnDrive(*root, *names_, NormalisePath(parsed, mount.currentDir), Lookup::Directory);
  if (!resolved.Ok()) return runtime_.SetIoResult(resolved.Error());
  mount.currentDir = JoinDosNames(resolved->names);
}

std::uint16_t Dos::FindHostFile(std::string_view name, bool creating, HostFile& file) {
  if (Paths == PathMode::Dos) {
    // Cut down, a longer name could be another file's, which Rewrite would empty.
    if (name.size() > MaxPathLength) return io::PathNotFound;
    if (ParseDosPath(name).names.empty()) return creating ? io::PathNotFound : io::FileNotFound;
  }
  return FindName(name, creating ? Lookup::ForCreate : Lookup::Existing, file);
}

std::uint16_t Dos::FindName(std::string_view name, Lookup lookup, HostFile& file) {
  if (Paths == PathMode::Host) {
    file = HostFile{nullptr, std::string(name), true, false};
    return 0;
  }
  DosPath parsed = ParseDosPath(name);
  const std::uint8_t drive = parsed.drive.value_or(drives_.currentDrive);
  const DriveRoot* root = RootOf(drive);
  if (root == nullptr) return io::PathNotFound;
  auto names = NormalisePath(parsed, MountOf(drive)->currentDir);
  auto resolved = ResolveOnDrive(*root, *names_, names, lookup);
  if (!resolved.Ok()) return resolved.Error();
  file = HostFile{root, std::move(resolved->relative), resolved->exists, resolved->aliasOnly};
  return 0;
}

std::optional<fs::path> Dos::HostPath(std::string_view dosPath) {
  HostFile file;
  if (FindName(dosPath, Lookup::Existing, file) != 0) return std::nullopt;
  Descriptor opened(io_, OpenHost(file, O_PATH | O_CLOEXEC));
  if (!opened.Valid()) return std::nullopt;
  if (file.root == nullptr) return fs::path(file.path);
  fs::path root(file.root->HostPath());
  return file.path.empty() ? root : root / file.path;
}

}  // namespace korvelin::platform

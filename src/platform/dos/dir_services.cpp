#include <sys/stat.h>

#include <algorithm>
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
  auto time = static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

std::uint8_t AttributesOf(const struct stat& status, bool hidden) {
  std::uint8_t attribute = 0;
  if (S_ISDIR(status.st_mode)) attribute |= attr::Directory;
  else if (S_ISREG(status.st_mode)) attribute |= attr::Archive;
  else attribute |= attr::System;  // devices, pipes and sockets are nothing DOS could open
  if (hidden) attribute |= attr::Hidden;
  if ((status.st_mode & S_IWUSR) == 0) attribute |= attr::ReadOnly;
  return attribute;
}

std::optional<SearchRecord> EntryFor(const fs::path& host, bool hidden, std::string dosName) {
  struct stat status {};
  if (::stat(host.c_str(), &status) != 0) return std::nullopt;  // a dangling link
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

Dos::Dos(Runtime& runtime, DriveTable drives) : runtime_(runtime), drives_(std::move(drives)) {
  // Confinement checks compare canonical paths.
  for (auto& drive : drives_.drives) {
    std::error_code error;
    if (drive) {
      auto canonical = fs::weakly_canonical(fs::absolute(drive->root, error), error);
      if (!error) drive->root = canonical;
    }
  }
}

DriveMount* Dos::MountOf(std::uint8_t drive) {
  if (drive >= drives_.drives.size() || !drives_.drives[drive]) return nullptr;
  return &*drives_.drives[drive];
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

  fs::path directory;
  const fs::path* root = nullptr;  // the drive's root; none for host paths
  bool subdirectory = true;
  if (Paths == PathMode::Host) {
    auto split = path.rfind('/');
    directory = split == std::string_view::npos ? fs::path(".")
                                                : fs::path(std::string(path.substr(0, split + 1)));
    pattern = DosUpper(path.substr(split == std::string_view::npos ? 0 : split + 1));
  } else {
    DriveMount* mount = MountOf(parsed.drive.value_or(drives_.currentDrive));
    if (mount == nullptr) {
      SearchError = io::PathNotFound;
      return;
    }
    auto names = NormalisePath(parsed, mount->currentDir);
    subdirectory = !names.empty();
    auto resolved = ResolveOnDrive(mount->root, names, Lookup::Directory);
    if (!resolved.Ok()) {
      SearchError = static_cast<std::int16_t>(resolved.Error());
      return;
    }
    directory = resolved->host;
    root = &mount->root;
  }

  auto listing = ListHostDirectory(directory);
  if (!listing.Ok()) {
    SearchError = static_cast<std::int16_t>(listing.Error());
    return;
  }
  std::vector<SearchRecord> matches;
  auto consider = [&](const fs::path& host, bool hidden, const std::string& dosName) {
    if (!MatchesPattern(pattern, dosName)) return;
    auto found = EntryFor(host, hidden, dosName);
    if (found && MaskAdmits(mask, found->attribute)) matches.push_back(std::move(*found));
  };
  // A subdirectory lists itself and its parent first; a drive's root has neither.
  if (subdirectory) {
    consider(directory, false, ".");
    consider(directory / "..", false, "..");
  }
  for (const auto& entry : *listing) {
    fs::path host = directory / entry.hostName;
    std::error_code error;
    // A link that leads out of the drive is not shown: it could not be opened.
    if (root != nullptr && fs::is_symlink(host, error) && !StaysInside(host, *root)) continue;
    consider(host, entry.hostName.front() == '.', entry.dosName);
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
  auto resolved = ResolveOnDrive(mount.root, NormalisePath(parsed, mount.currentDir), Lookup::Directory);
  if (resolved.Ok()) {
    // A directory that cannot be listed cannot be worked in.
    auto listing = ListHostDirectory(resolved->host);
    if (!listing.Ok()) {
      runtime_.SetIoResult(listing.Error());
      return;
    }
    mount.currentDir = JoinDosNames(resolved->names);
  } else {
    runtime_.SetIoResult(resolved.Error());
  }
}

std::uint16_t Dos::FindHostFile(std::string_view name, bool creating, fs::path& host, bool& exists) {
  if (Paths == PathMode::Host) {
    host = fs::path(std::string(name));
    std::error_code error;
    exists = fs::exists(host, error);
    return 0;
  }
  // Cut down, a longer name could be another file's, which Rewrite would empty.
  if (name.size() > MaxPathLength) return io::PathNotFound;
  DosPath parsed = ParseDosPath(name);
  DriveMount* mount = MountOf(parsed.drive.value_or(drives_.currentDrive));
  if (mount == nullptr) return io::PathNotFound;
  auto names = NormalisePath(parsed, mount->currentDir);
  if (parsed.names.empty()) return creating ? io::PathNotFound : io::FileNotFound;  // no file named
  auto resolved = ResolveOnDrive(mount->root, names, creating ? Lookup::ForCreate : Lookup::Existing);
  if (!resolved.Ok()) return resolved.Error();
  host = resolved->host;
  exists = resolved->exists;
  return 0;
}

std::optional<fs::path> Dos::HostPath(std::string_view dosPath) {
  if (Paths == PathMode::Host) {
    std::error_code error;
    fs::path host{std::string(dosPath)};
    return fs::exists(host, error) ? std::optional(host) : std::nullopt;
  }
  DosPath parsed = ParseDosPath(dosPath);
  DriveMount* mount = MountOf(parsed.drive.value_or(drives_.currentDrive));
  if (mount == nullptr) return std::nullopt;
  auto resolved = ResolveOnDrive(mount->root, NormalisePath(parsed, mount->currentDir), Lookup::Existing);
  if (!resolved.Ok()) return std::nullopt;
  return resolved->host;
}

}  // namespace korvelin::platform

#include <algorithm>
#include <csignal>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/host_drive.h"

namespace korvelin::platform {

namespace fs = std::filesystem;

namespace {

// The program's paths hold 60 characters; a current directory must leave room for the
// backslash and "*.DBF" that are put after it.
constexpr std::size_t MaxCurrentDirForm = 60 - 1 - 5;

// The DOS form of a directory below a drive's root ("WORK\SUB"), when it fits.
std::optional<std::string> CurrentDirForm(const fs::path& root, const fs::path& directory) {
  auto names = DosNamesBelow(host::SystemHostIo(), root, directory);
  if (!names) return std::nullopt;
  std::string form = JoinDosNames(*names);
  if (std::string_view("C:\\").size() + form.size() > MaxCurrentDirForm) return std::nullopt;
  return form;
}

// Both paths canonical.
bool IsInside(const fs::path& path, const fs::path& root) {
  auto [rootEnd, pathEnd] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A trailing separator of root ("/srv/x/") shows as one empty last element.
  return rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());
}

fs::path CanonicalOr(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::weakly_canonical(fs::absolute(path, error), error);
  return error ? path : canonical;
}

}  // namespace

DriveTable DriveTable::FromOptions(const std::vector<std::pair<char, fs::path>>& mounts,
                                   const fs::path& workingDirectory) {
  DriveTable table;
  const fs::path working = CanonicalOr(workingDirectory);
  if (mounts.empty()) {
    auto form = CurrentDirForm("/", working);
    table.drives[2] = form ? DriveMount{"/", *form} : DriveMount{working, ""};
    table.currentDrive = 2;
    return table;
  }
  for (const auto& [letter, directory] : mounts) {
    auto index = static_cast<std::size_t>(DosUpper(static_cast<std::uint8_t>(letter)) - 'A');
    if (index < table.drives.size()) table.drives[index] = DriveMount{CanonicalOr(directory), ""};
  }
  // The drive whose directory holds the working directory most closely is the current one;
  // failing that C:, or the first drive mounted.
  std::optional<std::size_t> holder;
  std::ptrdiff_t holderDepth = -1;
  for (std::size_t i = 0; i < table.drives.size(); ++i) {
    const auto& drive = table.drives[i];
    if (!drive || !IsInside(working, drive->root)) continue;
    auto depth = std::distance(drive->root.begin(), drive->root.end());
    if (depth > holderDepth) {
      holder = i;
      holderDepth = depth;
    }
  }
  if (holder) {
    auto& drive = *table.drives[*holder];
    // Too long to be written the DOS way: the user starts at the drive's root.
    drive.currentDir = CurrentDirForm(drive.root, working).value_or("");
    table.currentDrive = static_cast<std::uint8_t>(*holder);
  } else if (!table.drives[2]) {
    auto first = std::find_if(table.drives.begin(), table.drives.end(),
                              [](const auto& drive) { return drive.has_value(); });
    if (first != table.drives.end()) {
      table.currentDrive = static_cast<std::uint8_t>(first - table.drives.begin());
    }
  }
  return table;
}

std::optional<std::pair<char, fs::path>> ParseDriveOption(std::string_view value,
                                                          std::string* error) {
  auto fail = [&](const std::string& reason) -> std::optional<std::pair<char, fs::path>> {
    if (error) *error = "--drive " + std::string(value) + ": " + reason;
    return std::nullopt;
  };
  if (value.size() < 3 || value[1] != '=') {
    return fail("expected LETTER=DIRECTORY, for example D=/srv/data");
  }
  auto letter = static_cast<char>(DosUpper(static_cast<std::uint8_t>(value[0])));
  if (letter < 'A' || letter > 'Z') return fail("the drive letter must be A to Z");
  fs::path directory(std::string(value.substr(2)));
  std::error_code status;
  if (!fs::is_directory(directory, status)) {
    return fail("'" + directory.string() + "' is not an existing directory");
  }
  return std::pair{letter, CanonicalOr(directory)};
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace korvelin::platform

/*
 * Completes the paths typed in the form and derives the output name, by string work alone: nothing
 * here asks the disk whether a directory exists. Both completions root the path, end it at a
 * blank, close it with a backslash and capitalise it, though in a different order. Form paths stay
 * within PathLimit, so one with no room left ends without its backslash, and Converter::CheckPath
 * turns it down for that.
 */
#include "converter/path_completion.h"

#include "entry/data_entry.h"

namespace korvelin::converter {
namespace {

// A path string holds at most 60 characters: what an insertion pushes past that is lost.
void Insert(std::string& path, std::size_t at, char c) {
  path.insert(path.begin() + static_cast<std::ptrdiff_t>(at), c);
  if (path.size() > PathLimit) path.resize(PathLimit);
}

void CutAtBlank(std::string& path) {
  auto blank = path.find(' ');
  if (blank != std::string::npos) path.resize(blank);
}

void AppendBackslash(std::string& path) {
  if ((path.empty() || path.back() != '\\') && path.size() < PathLimit) path += '\\';
}

bool HasDrive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

void RootIfNoDrive(std::string& path) {
  if (!HasDrive(path) && (path.empty() || path[0] != '\\')) Insert(path, 0, '\\');
}

void UpperCase(std::string& path) {
  for (char& c : path)
    c = static_cast<char>(entry::DataEntry::UpCaseChar(static_cast<std::uint8_t>(c)));
}

// Only the first character counts: a path typed after a leading blank is taken as blank.
bool StartsBlank(std::string_view text) { return text.empty() || text[0] == ' '; }

}  // namespace

std::string CompleteSourcePath(std::string_view entered, std::string_view startDir) {
  std::string path(StartsBlank(entered) ? startDir.substr(0, PathLimit)
                                        : entered.substr(0, PathLimit));
  RootIfNoDrive(path);
  CutAtBlank(path);
  AppendBackslash(path);
  // Capitals matter later: CurrentDirOfDrive accepts only A to Z as a drive letter, and CheckPath
  // compares the path with the current directory exactly.
  UpperCase(path);
  return path;
}

std::string CompleteDestinationPath(std::string_view entered, std::string_view completedSource) {
  std::string path;
  if (StartsBlank(entered)) {
    path = std::string(completedSource.substr(0, PathLimit));
  } else {
    path = std::string(entered.substr(0, PathLimit));
    CutAtBlank(path);
    AppendBackslash(path);
  }
  RootIfNoDrive(path);
  if (IsDriveRelative(path)) Insert(path, 2, '\\');
  UpperCase(path);
  return path;
}

bool IsBlankPath(std::string_view entered) { return StartsBlank(entered); }

bool IsDriveRelative(std::string_view path) {
  return HasDrive(path) && (path.size() < 3 || path[2] != '\\');
}

std::string DirectoryPath(std::string_view currentDir) {
  std::string path(currentDir);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

std::string WithDriveOf(std::string_view path, std::string_view currentDir) {
  std::string completed(path);
  if (!HasDrive(completed) && currentDir.size() >= 2 && currentDir[1] == ':') {
    completed.insert(0, currentDir.substr(0, 2));
  }
  return completed;
}

std::string_view WithoutFinalBackslash(std::string_view path) {
  if (path.size() > 1 && path.back() == '\\') path.remove_suffix(1);
  return path;
}

std::string OutputNameFor(std::string_view destinationPath, std::string_view tablePath) {
  auto slash = tablePath.rfind('\\');
  std::string_view name = slash == std::string_view::npos ? tablePath : tablePath.substr(slash + 1);
  auto point = name.find('.');
  std::string output(destinationPath);
  output += point == std::string_view::npos ? name : name.substr(0, point + 1);
  output += "PRN";
  if (output.size() > DerivedPathLimit) output.resize(DerivedPathLimit);
  return output;
}

}  // namespace korvelin::converter

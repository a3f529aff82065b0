#include "converter/converter.h"

#include "converter/path_completion.h"
#include "converter/screen_images.h"
#include "entry/data_entry.h"

namespace korvelin::converter {

Converter::Converter(system::System& system)
    : system_(system),
      screens_(system.screens, system.console, system.runtime),
      export_(system.dos, system.runtime, system.errors, system.tables, &system.console) {}

void Converter::Run() {
  system_.console.ClearWindow();
  screens_.ShowTitle();
  screens_.QuitRequested = false;
  SourcePath.clear();
  DestinationPath.clear();
  SourceTable.fileName.clear();
  while (true) {
    EnterPaths(SourcePath, DestinationPath);
    if (StatusCode == status::Aborted) {
      screens_.ShowStatus(StatusCode);
      break;
    }
    SelectTable(SourcePath, DestinationPath, TablePath, OutputName);
    if (StatusCode == status::NothingChosen) {
      screens_.ShowStatus(StatusCode);
      break;
    }
    if (!Convert()) break;
  }
  system_.runtime.HaltProgram(0);
}

bool Converter::Convert() {
  auto& dos = system_.dos;
  SourceTable.fileName = TablePath;
  dos.Assign(OutputFile, OutputName);
  // An output that is the table itself (a link to it, or the same file under another name)
  // is never emptied: creating it fails with 5, which the I/O check reports.
  dos.Rewrite(OutputFile, TablePath);
  system_.runtime.IoCheck();
  system_.tables.OpenDbf(SourceTable);
  if (SourceTable.recordCount > 0) {
    export_.ExportRecords(SourceTable, OutputFile);
    StatusCode = static_cast<std::int16_t>(export_.StatusCode);
  }
  system_.tables.CloseDbf(SourceTable);
  dos.Close(OutputFile);
  // The close writes what the file's buffer still holds: a failure there is a failed write
  // like any other, not a success.
  auto closeResult = static_cast<std::int16_t>(system_.runtime.TakeIoResult());
  if (StatusCode == status::Ok) StatusCode = closeResult;
  if (StatusCode != status::Ok) {
    screens_.ShowStatus(StatusCode);
    return false;
  }
  screens_.AskAnother();
  if (!screens_.QuitRequested) return true;
  screens_.ShowFinished();
  return false;
}

void Converter::EnterPaths(std::string& source, std::string& destination) {
  auto& console = system_.console;
  auto& entry = system_.entry;
  auto& dos = system_.dos;
  std::string startDir = dos.GetCurrentDir(0).substr(0, PathLimit);
  while (true) {
    console.MoveCursor(1, 1);
    console.ClearToEol();
    system_.screens.ShowScreen(PathScreen());
    entry.AllowEscape();
    console.SetForeground(7);
    console.SetBackground(0);
    entry.SayGet(12, 10, " ", &source, entry::TypeString, 60, 0);
    entry.SayGet(12, 16, " ", &destination, entry::TypeString, 60, 0);
    entry.ReadGets();
    if (entry.ReadExitCode > 0) {
      StatusCode = status::Aborted;
      return;
    }
    source = CompleteSourcePath(source, startDir);
    const bool sameAsSource = IsBlankPath(destination);
    if (!sameAsSource) destination = CompleteDestinationPath(destination, source);
    // A check changes the current directory of the drive it names; the source's drive gets
    // its own back, so that a drive-relative source (D:DATA\) names in the pick list the
    // directory its check found.
    const std::string sourceDriveDir = CurrentDirOfDrive(source);
    const bool sourceValid = CheckPath(source, status::InvalidSource);
    // The destination is checked from where the source check left the current drive and
    // directory, and the output goes where it was checked: a blank destination is the
    // directory the source check reached (C:DATA\ names a directory of C:'s current one, not
    // C:\DATA\), and a destination without a drive is on the drive it was checked on.
    // Without a valid source a blank destination stays blank, so that it means the source
    // once that is mended.
    const std::string here = dos.GetCurrentDir(0);
    const std::string checked = !sameAsSource ? WithDriveOf(destination, here)
                                : sourceValid ? DirectoryPath(here)
                                              : source;
    const bool destinationValid = CheckPath(checked, status::InvalidDestination);
    if (!sameAsSource || sourceValid) destination = checked;
    if (!sourceDriveDir.empty()) {
      dos.ChangeDir(sourceDriveDir);
      system_.runtime.TakeIoResult();
    }
    dos.ChangeDir(startDir);
    system_.runtime.IoCheck();
    console.SetForeground(7);
    console.SetBackground(0);
    if (sourceValid && destinationValid) return;
  }
}

// The current directory of the drive a path names, or empty when it names none.
std::string Converter::CurrentDirOfDrive(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || path[0] < 'A' || path[0] > 'Z') return {};
  return system_.dos.GetCurrentDir(static_cast<std::uint8_t>(path[0] - 'A' + 1));
}

// Changes into the directory (its text without the final backslash) to see that it exists.
// A "path not found" still counts when the current directory already is the path. The root
// "\" alone keeps its backslash: without it nothing would be named, and the root reported
// as an invalid path. A path that filled the form and so has no room for its final
// backslash is invalid: checking it without its last character would pass its parent, and
// the table list and the output name would then be built on a directory nobody typed. So is
// one that its drive made longer than the form holds.
bool Converter::CheckPath(const std::string& path, std::int16_t invalidCode) {
  auto& dos = system_.dos;
  if (path.empty() || path.back() != '\\' || path.size() > PathLimit) {
    StatusCode = invalidCode;
    screens_.ShowStatus(StatusCode);
    return false;
  }
  dos.ChangeDir(std::string_view(path).substr(0, path.size() > 1 ? path.size() - 1 : path.size()));
  StatusCode = static_cast<std::int16_t>(system_.runtime.TakeIoResult());
  if (StatusCode == status::Ok) return true;
  if (StatusCode == platform::io::PathNotFound) {
    if (dos.GetCurrentDir(0) == path) {
      StatusCode = status::Ok;
      return true;
    }
    StatusCode = invalidCode;
  }
  screens_.ShowStatus(StatusCode);
  return false;
}

void Converter::SelectTable(const std::string& source, const std::string& destination,
                            std::string& tablePath, std::string& outputName) {
  system_.console.ClearWindow();
  system_.picks.SetPickWindow(30, 10, 50, 24, 2, "Select DBF File");
  std::string pattern = (source + "*.DBF").substr(0, DerivedPathLimit);
  tablePath = system_.picks.PickFile(pattern).substr(0, DerivedPathLimit);
  if (tablePath.empty()) {
    StatusCode = status::NothingChosen;
    return;
  }
  outputName = OutputNameFor(destination, tablePath);
}

}  // namespace korvelin::converter

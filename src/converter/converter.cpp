#include "converter/converter.h"

#include <utility>

#include "converter/path_completion.h"
#include "converter/screen_images.h"
#include "entry/data_entry.h"

namespace korvelin::converter {

Converter::Converter(system::System& system)
    : system_(system),
      screens_(system.screens, system.console, system.runtime),
      export_(system.dos, system.runtime, system.errors, system.tables, &system.console) {
  savedExit_ = std::move(system_.runtime.ExitChain);
  system_.runtime.ExitChain = [this] { ExitProcedure(); };
  exitInstalled_ = true;
}

Converter::~Converter() {
  // A converter that goes away before the program ends must not leave itself in the chain.
  if (exitInstalled_) system_.runtime.ExitChain = std::move(savedExit_);
}

void Converter::ExitProcedure() {
  auto& runtime = system_.runtime;
  runtime.ExitChain = std::move(savedExit_);
  exitInstalled_ = false;
  if (!OutputFile.IsOpen()) return;
  // The program ends whatever happens here: a result still pending would only stop the
  // write, and a failed write has nobody left to tell.
  runtime.TakeIoResult();
  system_.dos.Flush(OutputFile);
  runtime.TakeIoResult();
}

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
    SelectTable(SourcePath, OutputDir, TablePath, OutputName);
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
    // A check changes the current directory of the drive it names; the source's drive gets
    // its own back, so that a drive-relative source (D:DATA\) names in the pick list the
    // directory its check found.
    const std::string sourceDriveDir = CurrentDirOfDrive(source);
    const bool sourceValid = CheckPath(source, {}, status::InvalidSource);
    // The destination is checked from where the source check left the current drive and
    // directory, and the output goes where it was checked (OutputDir): the form keeps the
    // destination as completed, and a destination without a drive is on the drive it was
    // checked on.
    const std::string here = dos.GetCurrentDir(0);
    const bool blank = IsBlankPath(destination);
    if (!blank || sourceValid) destination = CompleteDestination(destination, source, here);
    // Without a valid source a blank destination stays blank, so that it means the source
    // once that is mended; meanwhile it fails with the source.
    const std::string& checked = blank && !sourceValid ? source : destination;
    const bool destinationValid = CheckPath(checked, here, status::InvalidDestination);
    OutputDir = WithDriveOf(checked, here);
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

// A blank destination is the source; the source's own directory, as its check reached it,
// when the source is drive-relative: completed as a typed path, C:DATA\ would become C:\DATA\,
// another directory.
std::string Converter::CompleteDestination(const std::string& entered, const std::string& source,
                                           const std::string& here) {
  if (IsBlankPath(entered) && IsDriveRelative(source)) return DirectoryPath(here);
  return CompleteDestinationPath(entered, source);
}

// Changes into the directory (on the drive of `driveOf` when the path names none) to see that
// it exists. A "path not found" still counts when the current directory already is the path.
// A path that filled the form and so has no room for its final backslash is invalid: checking
// it without its last character would pass its parent, and the table list and the output name
// would then be built on a directory nobody typed. So is one longer than the form holds.
bool Converter::CheckPath(const std::string& path, std::string_view driveOf,
                          std::int16_t invalidCode) {
  auto& dos = system_.dos;
  if (path.empty() || path.back() != '\\' || path.size() > PathLimit) {
    StatusCode = invalidCode;
    screens_.ShowStatus(StatusCode);
    return false;
  }
  const std::string checked = WithDriveOf(path, driveOf);
  dos.ChangeDir(WithoutFinalBackslash(checked));
  StatusCode = static_cast<std::int16_t>(system_.runtime.TakeIoResult());
  if (StatusCode == status::Ok) return true;
  if (StatusCode == platform::io::PathNotFound) {
    if (dos.GetCurrentDir(0) == checked) {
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

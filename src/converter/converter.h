#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "converter/converter_screens.h"
#include "converter/record_export.h"
#include "platform/dos/dos.h"
#include "system/system.h"
#include "table/dbf_table.h"

namespace korvelin::converter {

// The converter's status codes beyond the DOS and I/O results.
namespace status {
constexpr std::int16_t Ok = 0;
constexpr std::int16_t InvalidSource = 250;
constexpr std::int16_t InvalidDestination = 251;
constexpr std::int16_t Aborted = 252;
constexpr std::int16_t NothingChosen = 253;
}  // namespace status

// The program's dialogue: title screen, then cycles of path form, table choice and
// conversion until the user declines another cycle or something fails.
class Converter {
 public:
  explicit Converter(system::System& system);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::int16_t StatusCode = 0;
  std::string SourcePath;
  std::string DestinationPath;
  // The destination directory as it was checked: DestinationPath with the drive it was
  // checked on. The output name is derived from it, so it may be longer than the form holds.
  std::string OutputDir;
  std::string TablePath;
  std::string OutputName;
  table::DbfTable SourceTable;
  platform::TextFile OutputFile;

  // The main procedure. It always ends the program: through HaltProgram with exit code 0 on
  // every ending of the dialogue, or through the error subsystem or the I/O check.
  [[noreturn]] void Run();

  // Shows the path form until both paths pass their checks in the same showing (StatusCode
  // 0), or the user abandons the form (252).
  void EnterPaths(std::string& source, std::string& destination);
  // Lets the user choose a table of the source directory and derives the output name; 253
  // when nothing is chosen.
  void SelectTable(const std::string& source, const std::string& destination,
                   std::string& tablePath, std::string& outputName);

  ConverterScreens& Screens() { return screens_; }

 private:
  std::string CompleteDestination(const std::string& entered, const std::string& source,
                                  const std::string& here);
  bool CheckPath(const std::string& path, std::string_view driveOf, std::int16_t invalidCode);
  std::string CurrentDirOfDrive(const std::string& path);
  // One conversion of the chosen table; false when the dialogue is to end.
  bool Convert();

  // Writes out the lines still in OutputFile's buffer when the program ends with the file
  // open (a record that cannot be read, the I/O check, a break), so none is lost.
  void ExitProcedure();

  system::System& system_;
  std::function<void()> savedExit_;
  bool exitInstalled_ = false;
  ConverterScreens screens_;
  RecordExport export_;
};

}  // namespace korvelin::converter

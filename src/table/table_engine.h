#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "errors/errors.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "table/dbf_table.h"
#include "table/field_buffer.h"

namespace korvelin::table {

// A work area: a table the navigation operations can address, and its unpacked record.
struct WorkArea {
  DbfTable table;
  FieldBuffer fieldBuffer;
};

constexpr std::uint8_t WorkAreaCount = 10;

// The table engine: opens, reads and closes dBASE tables, keeps ten work areas with an exit
// clean-up, and walks the current area's table record by record. Failures go through the
// error state (Errors::Raise); with HaltOnError on they end the program.
class TableEngine {
 public:
  // Runs the engine's start-up: installs its exit procedure, empties the work areas, makes
  // area 1 current.
  TableEngine(platform::Dos& dos, platform::Runtime& runtime, errors::Errors& errors);
  ~TableEngine();
  TableEngine(const TableEngine&) = delete;
  TableEngine& operator=(const TableEngine&) = delete;

  // The caller sets table.fileName first (DOS paths without a point get ".DBF").
  void OpenDbf(DbfTable& table);
  // Reads record n (1-based) into recordBuffer and makes it current.
  void GetDbfRecord(DbfTable& table, std::int64_t n);
  void CloseDbf(DbfTable& table);

  // Navigation on the current work area.
  void GoTop();
  void SKIP(std::int32_t n);
  std::int32_t RecNo();     // 0 when no table is in use
  std::int32_t RecCount();  // 0 when no table is in use
  bool Eof();
  void ClearRecord();

  // Putting a table into a work area (our own): area 1-10 becomes current; UseTable closes the
  // current area's table if it has one, opens fileName with OpenDbf, gives it a field buffer
  // and puts it on its first record.
  void SelectArea(std::uint8_t area);
  void UseTable(std::string fileName);
  std::uint8_t CurrentArea() const { return currentArea_; }
  WorkArea& Area(std::uint8_t area) { return areas_.at(area - 1u); }
  const FieldBuffer& CurrentFields() { return Current().fieldBuffer; }

 private:
  WorkArea& Current() { return areas_[currentArea_ - 1u]; }
  bool InUse(const char* operation);
  void Unpack();
  DateStyle Dates() const { return {errors_.DateFormat, errors_.CenturyOn}; }
  void Raise(std::uint16_t number, std::string context);
  bool ReadHeader(DbfTable& table, std::span<const std::uint8_t> bytes);
  bool AllocateRecordBuffer(DbfTable& table);
  void NotATable(DbfTable& table);
  void AbandonOpen(DbfTable& table);
  void ExitProcedure();

  platform::Dos& dos_;
  platform::Runtime& runtime_;
  errors::Errors& errors_;
  std::array<WorkArea, WorkAreaCount> areas_;
  std::uint8_t currentArea_ = 1;
  std::function<void()> savedExit_;
  bool exitInstalled_ = false;
};

}  // namespace korvelin::table

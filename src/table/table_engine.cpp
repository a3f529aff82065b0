// Start-up, exit clean-up, work areas and navigation.
#include "table/table_engine.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace korvelin::table {

// Moves the current work area through its table and keeps the area's field buffer in step with the
// record last read. UseTable opens a table into the current area; GoTop and SKIP then fetch
// records with GetDbfRecord and, when ErrorNumber is 0, Unpack turns the raw bytes into typed
// values. ErrorNumber is the shared signal, so it is tested straight after each open, read or
// close. The constructor puts ExitProcedure at the head of the runtime's exit chain, and either
// that procedure or the destructor puts the saved entry back.
TableEngine::TableEngine(platform::Dos& dos, platform::Runtime& runtime, errors::Errors& errors)
    : dos_(dos), runtime_(runtime), errors_(errors) {
  savedExit_ = std::move(runtime_.ExitChain);
  runtime_.ExitChain = [this] { ExitProcedure(); };
  exitInstalled_ = true;
  errors_.ErrorNumber = 0;
}

TableEngine::~TableEngine() {
  // An engine that goes away before the program ends must not leave itself in the chain.
  if (exitInstalled_) runtime_.ExitChain = std::move(savedExit_);
}

// Clearing exitInstalled_ along with restoring the chain keeps the destructor from moving the
// emptied savedExit_ over it later.
void TableEngine::ExitProcedure() {
  runtime_.ExitChain = std::move(savedExit_);
  exitInstalled_ = false;
  errors_.ErrorNumber = 0;
  for (std::uint8_t area = 1; area <= WorkAreaCount; ++area) {
    currentArea_ = area;
    WorkArea& a = Current();
    if (a.table.inUse) CloseDbf(a.table);
    // CloseDbf leaves this flag alone, so it is cleared here whether or not the close succeeded.
    a.table.inUse = false;
  }
  currentArea_ = 1;
}

bool TableEngine::InUse(const char* operation) {
  if (Current().table.inUse) return true;
  Raise(errors::code::NoDatabaseInUse, std::string("No database in use [") + operation + "]");
  return false;
}

void TableEngine::Unpack() {
  WorkArea& a = Current();
  UnpackRecord(a.table, Dates(), a.fieldBuffer);
}

void TableEngine::GoTop() {
  if (!InUse("GoTop")) return;
  DbfTable& table = Current().table;
  if (table.recordCount == 0) return;
  GetDbfRecord(table, 1);
  if (errors_.ErrorNumber == 0) Unpack();
}

void TableEngine::SKIP(std::int32_t n) {
  if (!InUse("SKIP()")) return;
  DbfTable& table = Current().table;
  if (n == 0) {
    Unpack();
    return;
  }
  if ((n > 0 && table.atEof) || (n < 0 && table.atBof)) return;
  if (table.recordCount == 0) {
    table.atBof = true;
    table.atEof = true;
    return;
  }
  table.atBof = false;
  table.atEof = false;
  std::int64_t moved = 0;
  bool atEnd = false;
  do {
    std::int64_t p = 0;
    if (n > 0) {
      p = table.recNo + 1;
      if (p > table.recordCount) {
        // The clamp keeps the read in range. With 3 records, on record 2, SKIP(5) reads 3, then
        // turns 4 back into 3 and stops; below, recNo becomes 4 with blank fields.
        atEnd = true;
        p = table.recordCount;
      }
    } else {
      p = table.recNo - 1;
      if (p <= 0) {
        atEnd = true;
        p = 1;
      }
    }
    GetDbfRecord(table, p);
    // A failed read leaves the fields of the last record that was unpacked.
    if (errors_.ErrorNumber != 0) return;
    Unpack();
    moved += n > 0 ? 1 : -1;
  } while (moved != n && !atEnd);
  if (!atEnd) return;
  if (n > 0) {
    table.recNo = static_cast<std::int64_t>(table.recordCount) + 1;
    table.atEof = true;
    ClearRecord();
  } else {
    GoTop();
    // Set after GoTop, because GetDbfRecord clears both end flags.
    table.atBof = true;
  }
}

std::int32_t TableEngine::RecNo() {
  if (!InUse("RecNo")) return 0;
  // Counts beyond 32 bits signed only come from damaged headers; report them saturated.
  return static_cast<std::int32_t>(std::min<std::int64_t>(Current().table.recNo, INT32_MAX));
}

std::int32_t TableEngine::RecCount() {
  if (!InUse("RecCount")) return 0;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(Current().table.recordCount, INT32_MAX));
}

bool TableEngine::Eof() { return Current().table.atEof; }

void TableEngine::ClearRecord() {
  if (!InUse("ClearRecord")) return;
  WorkArea& a = Current();
  ClearFields(a.table, Dates(), a.fieldBuffer);
}

void TableEngine::SelectArea(std::uint8_t area) {
  if (area < 1 || area > WorkAreaCount) {
    Raise(errors::code::InvalidParameter, "Work area " + std::to_string(area) + " [SelectArea]");
    return;
  }
  currentArea_ = area;
}

void TableEngine::UseTable(std::string fileName) {
  WorkArea& a = Current();
  if (a.table.inUse) {
    CloseDbf(a.table);
    // A failed close keeps the old table in use and its file name unchanged.
    if (errors_.ErrorNumber != 0) return;
    a.table.inUse = false;
    a.fieldBuffer = FieldBuffer();
  }
  a.table.fileName = std::move(fileName);
  OpenDbf(a.table);
  if (errors_.ErrorNumber != 0) return;
  const std::uint32_t size = FieldBufferSize(a.table.fields);
  if (size >= runtime_.LargestFreeBlock()) {
    AbandonOpen(a.table);
    Raise(errors::code::InsufficientMemory, "Not enough memory to open " + a.table.fileName);
    return;
  }
  a.fieldBuffer.storage = runtime_.GetMem(size);
  // ClearRecord and GoTop both refuse an area not in use, so the flag comes first. For an empty
  // table GoTop reads nothing and the blanks stay.
  a.table.inUse = true;
  ClearRecord();
  GoTop();
}

}  // namespace korvelin::table

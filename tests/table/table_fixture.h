#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "errors/errors.h"
#include "platform/dos/dos.h"
#include "support/dbf_builder.h"
#include "support/headless_machine.h"
#include "support/temp_dir.h"
#include "table/table_engine.h"

namespace korvelin::table {

// A headless machine with DOS services on host paths, the error state not halting (so a test
// reads ErrorNumber itself) and a table engine; tables are written into a fresh directory.
struct TableFixture : ::testing::Test {
  explicit TableFixture(std::uint32_t heapBudget = platform::Heap::DefaultBudget)
      : machine({}, heapBudget) {
    errors.HaltOnError = false;
    dos.Paths = platform::PathMode::Host;
  }

  std::string Write(const testing::DbfBuilder& builder, const std::string& name = "t.dbf") {
    const auto path = dir / name;
    builder.WriteTo(path);
    return path.string();
  }
  // Opens the table in `table`; returns the error number.
  int Open(DbfTable& table, const std::string& path) {
    table.fileName = path;
    tables.OpenDbf(table);
    return errors.ErrorNumber;
  }
  std::string RecordText(const DbfTable& table) const {
    return {reinterpret_cast<const char*>(table.recordBuffer.data()), table.recordBuffer.size()};
  }

  testing::TempDir dir;
  testing::HeadlessMachine machine;
  platform::Dos dos{machine.runtime, platform::DriveTable{}};
  errors::Errors errors{machine.runtime, machine.console};
  TableEngine tables{dos, machine.runtime, errors};
};

}  // namespace korvelin::table

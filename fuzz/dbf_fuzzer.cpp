// Opens arbitrary bytes as a table, reads every record and exports it, as the batch command
// does: no input may crash, leak or read outside a buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "converter/record_export.h"
#include "errors/errors.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/frontend/clocks.h"
#include "platform/frontend/headless_frontend.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"
#include "table/table_engine.h"

using namespace korvelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/korvelin-fuzz-" + std::to_string(::getpid()) + ".dbf";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::FakeClock clock;
  platform::HeadlessFrontend frontend{clock};
  platform::Pc pc({}, frontend, clock);
  platform::Runtime runtime(pc, 1u << 20);
  platform::Dos dos(runtime, platform::DriveTable{});
  platform::Console console(pc, runtime);
  errors::Errors errors(runtime, console);
  errors.HaltOnError = false;
  table::TableEngine tables(dos, runtime, errors);
  dos.Paths = platform::PathMode::Host;
  dos.FileMode = 0;
  try {
    table::DbfTable table;
    table.fileName = path;
    tables.OpenDbf(table);
    if (errors.ErrorNumber == 0) {
      // Records beyond the file end the export with 213 at once; cap the loop for damaged
      // counts all the same.
      if (table.recordCount > 100000) table.recordCount = 100000;
      platform::TextFile out;
      dos.Assign(out, "/dev/null");
      dos.Rewrite(out);
      runtime.TakeIoResult();
      converter::RecordExport exporter(dos, runtime, errors, tables, &console);
      exporter.ExportRecords(table, out);
      dos.Close(out);
      runtime.TakeIoResult();
      tables.CloseDbf(table);
    }
    errors.ErrorNumber = 0;
    tables.UseTable(path);
    if (errors.ErrorNumber == 0) {
      tables.SKIP(3);
      tables.SKIP(-2);
      tables.ClearRecord();
    }
  } catch (const platform::ProgramEnd&) {
  }
  return 0;
}

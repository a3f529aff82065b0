#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/frontend/clocks.h"
#include "platform/frontend/headless_frontend.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"
#include "support/temp_dir.h"

namespace korvelin::testing {

// A runtime and DOS with drive C: mounted on a fresh temporary directory, started in its root.
struct DosMachine {
  explicit DosMachine(std::vector<std::pair<char, std::filesystem::path>> extra = {})
      : dos(runtime, DriveTable(extra)) {}

  platform::DriveTable DriveTable(std::vector<std::pair<char, std::filesystem::path>> extra) {
    extra.insert(extra.begin(), {'C', disk.Path()});
    return platform::DriveTable::FromOptions(extra, disk.Path());
  }

  // Reads a whole DOS file through a byte file; the result is what the runtime reported.
  std::string ReadAll(std::string_view name, std::uint16_t& result) {
    platform::ByteFile file;
    dos.FileMode = 0;
    dos.Assign(file, name);
    dos.Reset(file, 1);
    std::string content;
    std::uint8_t byte = 0;
    std::uint32_t done = 0;
    do {
      dos.BlockRead(file, {&byte, 1}, 1, &done);
      if (done == 1) content += static_cast<char>(byte);
    } while (done == 1);
    if (file.IsOpen()) dos.Close(file);
    result = runtime.TakeIoResult();
    return content;
  }

  testing::TempDir disk;
  platform::FakeClock clock;
  platform::HeadlessFrontend frontend{clock};
  platform::Pc pc{{}, frontend, clock};
  platform::Runtime runtime{pc};
  platform::Dos dos;
};

}  // namespace korvelin::testing

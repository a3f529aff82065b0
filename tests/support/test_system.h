/*
 * Builds a whole system for a test from drives, configuration, heap budget and host I/O, running
 * on a fake clock and a headless frontend instead of a terminal. The constructor turns its
 * arguments into options, and the system then works on the clock and frontend held beside it.
 * Screen and Row present the PC's screen first and then read the frontend, so they show the latest
 * output.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/frontend/clocks.h"
#include "platform/frontend/headless_frontend.h"
#include "support/screen_probe.h"
#include "system/system.h"

namespace korvelin::testing {

// A whole system on a headless frontend. Drives are mounted as the test says; with none,
// C: is mounted on `cDrive` (default: the working directory).
struct TestSystem {
  explicit TestSystem(std::vector<std::pair<char, std::filesystem::path>> drives = {},
                      platform::PcConfig config = {},
                      std::uint32_t heapBudget = platform::Heap::DefaultBudget,
                      std::filesystem::path workingDirectory = std::filesystem::current_path(),
                      host::HostIo& hostIo = host::SystemHostIo())
      : system(Options(std::move(drives), config, heapBudget, workingDirectory, hostIo), frontend,
               clock) {}

  std::vector<std::string> Screen() {
    system.pc.Present();
    return frontend.ScreenText();
  }
  // Rows count from 1 here and from 0 in the frontend: Row(1) reads Line(0).
  std::string Row(int row1) {
    system.pc.Present();
    return frontend.Line(row1 - 1);
  }

  // Declaration order matters: each member below is built from those above it.
  platform::FakeClock clock;
  platform::HeadlessFrontend frontend{clock};
  system::System system;
  ScreenProbe probe{system.pc};

 private:
  static system::SystemOptions Options(std::vector<std::pair<char, std::filesystem::path>> drives,
                                       platform::PcConfig config, std::uint32_t heapBudget,
                                       const std::filesystem::path& workingDirectory,
                                       host::HostIo& hostIo) {
    system::SystemOptions options;
    // Only the address is kept, so the caller's HostIo must outlive its users.
    options.hostIo = &hostIo;
    options.pc = config;
    options.heapBudget = heapBudget;
    options.drives = platform::DriveTable::FromOptions(drives, workingDirectory);
    return options;
  }
};

}  // namespace korvelin::testing

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/frontend/clocks.h"
#include "platform/frontend/headless_frontend.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"
#include "support/screen_probe.h"

namespace korvelin::testing {

// The bottom of the system on a headless frontend: a fake clock, scripted keys, the PC, the
// runtime and the console, built in start-up order. Fresh per test.
struct HeadlessMachine {
  explicit HeadlessMachine(platform::PcConfig config = {},
                           std::uint32_t heapBudget = platform::Heap::DefaultBudget)
      : pc(config, frontend, clock), runtime(pc, heapBudget), console(pc, runtime) {}

  // The display page as it is now (not as last presented): 25 UTF-8 lines.
  std::vector<std::string> Screen() {
    pc.Present();
    return frontend.ScreenText();
  }
  std::string Row(int row1) {  // 1-based row
    pc.Present();
    return frontend.Line(row1 - 1);
  }

  platform::FakeClock clock;
  platform::HeadlessFrontend frontend{clock};
  platform::Pc pc;
  platform::Runtime runtime;
  platform::Console console;
  ScreenProbe probe{pc};
};

}  // namespace korvelin::testing

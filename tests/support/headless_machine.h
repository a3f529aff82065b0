#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/frontend/clocks.h"
#include "platform/frontend/headless_frontend.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"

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
  std::uint8_t CharAt(int row1, int column1) const {
    return pc.Memory().Byte(Cell(row1, column1));
  }
  std::uint8_t AttrAt(int row1, int column1) const {
    return pc.Memory().Byte(Cell(row1, column1) + 1);
  }
  platform::FarPtr Cell(int row1, int column1) const {
    return platform::FarPtr{pc.DisplaySegment(),
                            static_cast<std::uint16_t>(((row1 - 1) * 80 + (column1 - 1)) * 2)};
  }
  // The text of `length` cells from (row, column), as code page 437 bytes.
  std::string TextAt(int row1, int column1, int length) const {
    std::string text;
    for (int i = 0; i < length; ++i) {
      text += static_cast<char>(pc.Memory().Byte(Cell(row1, column1) + static_cast<std::uint32_t>(i * 2)));
    }
    return text;
  }

  platform::FakeClock clock;
  platform::HeadlessFrontend frontend{clock};
  platform::Pc pc;
  platform::Runtime runtime;
  platform::Console console;
};

}  // namespace korvelin::testing

// Arbitrary bytes as a stored screen image, under arbitrary settings and BIOS row counts (a
// menu's hot-key list is sized by the latter): whatever the image says, nothing is written
// outside the 80 x 25 page (guard bytes around it must survive) and nothing is read past the
// image (it lives in a buffer of exactly its size, watched by ASan).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/console/console.h"
#include "platform/frontend/clocks.h"
#include "platform/frontend/headless_frontend.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"
#include "screen/screen_state.h"

namespace {

using namespace korvelin;

constexpr std::uint32_t GuardBytes = 512;
constexpr std::uint8_t GuardValue = 0xA5;

// The bytes just before and just after a screen page.
void Guard(platform::RealMemory& memory, std::uint32_t pageLinear, bool check) {
  for (std::uint32_t i = 1; i <= GuardBytes; ++i) {
    for (std::uint32_t linear : {pageLinear - i, pageLinear + platform::ScreenBytes - 1 + i}) {
      platform::FarPtr at{static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 0xF)};
      if (!check) {
        memory.SetByte(at, GuardValue);
      } else if (memory.Byte(at) != GuardValue) {
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::uint8_t settings = data[0];
  std::uint8_t showAtRow = data[1];
  std::uint8_t showAtColumn = data[2];
  std::uint8_t rowsMinusOne = data[3];  // what the BIOS says of the screen's height
  bool forceValid = (data[4] & 0x01) != 0;  // most inputs then get past the signature check
  data += 5;
  size -= 5;

  platform::PcConfig config;
  config.adapter = static_cast<platform::AdapterKind>(settings % 3);
  config.multitasker = (settings & 0x04) != 0;
  platform::FakeClock clock;
  platform::HeadlessFrontend frontend{clock};
  platform::Pc pc(config, frontend, clock);
  platform::Runtime runtime(pc, (settings & 0x08) ? 200 : platform::Heap::DefaultBudget);
  platform::Console console(pc, runtime);
  screen::ScreenState screens(pc, console, runtime);
  pc.Bda().SetRowsMinusOne(rowsMinusOne);
  screens.TopLineFree = (settings & 0x10) == 0;
  screens.MonoColours = (settings & 0x20) != 0;
  screens.SaveUnderScreen = (settings & 0x40) != 0;
  if (settings & 0x80) {
    screens.ShowAtRow = showAtRow;
    screens.ShowAtColumn = showAtColumn;
  }
  // A few keys for a menu the image may declare; when they run out the run simply ends.
  for (std::uint8_t key : {std::uint8_t{' '}, std::uint8_t{'A'}, std::uint8_t{0x0D}}) {
    frontend.PushKey(platform::KeyCode::Char(key));
  }

  std::uint32_t pages[] = {platform::video::ColourSegment * 16u, platform::video::MonoSegment * 16u,
                           platform::video::ShadowSegment * 16u};
  for (auto page : pages) Guard(pc.Memory(), page, false);

  auto image = std::make_unique<std::uint8_t[]>(size);
  std::copy(data, data + size, image.get());
  if (forceValid && size >= 2) {
    image[0] = 0x53;
    image[1] = 0x03;
  }
  try {
    screens.ShowScreen(std::span<const std::uint8_t>(image.get(), size));
  } catch (const platform::ScriptExhausted&) {
  }
  for (auto page : pages) Guard(pc.Memory(), page, true);
  return 0;
}

// Prints what drawing the title screen and presenting one frame cost.
#include <benchmark/benchmark.h>

#include "converter/screen_images.h"
#include "support/headless_machine.h"
#include "screen/screen_state.h"

namespace {

using namespace korvelin;

// The machine is built before the loop, so only the drawing is timed. The benchmark argument picks
// the adapter.
void BM_ShowScreenTitle(benchmark::State& state) {
  platform::PcConfig config;
  config.adapter = static_cast<platform::AdapterKind>(state.range(0));
  testing::HeadlessMachine machine(config);
  screen::ScreenState screens(machine.pc, machine.console, machine.runtime);
  for (auto _ : state) {
    screens.ShowScreen(converter::TitleScreen());
    // Makes the compiler treat the screen memory as read, so it cannot drop the drawing as unused.
    benchmark::ClobberMemory();
  }
}
// 0 VGA, 1 CGA (a retrace wait per cell).
BENCHMARK(BM_ShowScreenTitle)->Arg(0)->Arg(1);

void BM_PresentHeadless(benchmark::State& state) {
  testing::HeadlessMachine machine;
  screen::ScreenState screens(machine.pc, machine.console, machine.runtime);
  screens.ShowScreen(converter::TitleScreen());
  // The title is drawn once before the loop, so each timed frame shows an unchanged screen.
  for (auto _ : state) machine.pc.Present();
}
BENCHMARK(BM_PresentHeadless);

// Times drawing and presenting together, with the machine's default configuration.
void BM_ShowAndPresent(benchmark::State& state) {
  testing::HeadlessMachine machine;
  screen::ScreenState screens(machine.pc, machine.console, machine.runtime);
  for (auto _ : state) {
    screens.ShowScreen(converter::TitleScreen());
    machine.pc.Present();
  }
}
BENCHMARK(BM_ShowAndPresent);

}  // namespace

BENCHMARK_MAIN();

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "entry/data_entry.h"
#include "errors/errors.h"
#include "platform/frontend/keys.h"
#include "screen/screen_state.h"
#include "support/headless_machine.h"

namespace korvelin::entry {

// The data-entry subsystem on a headless machine, with the modules beneath it started in the
// system's order. Keys are scripted; the screen is read from video memory.
struct EntryMachine {
  explicit EntryMachine(platform::PcConfig config = {},
                        std::uint32_t heapBudget = platform::Heap::DefaultBudget)
      : machine(config, heapBudget),
        screens(machine.pc, machine.console, machine.runtime),
        errors(machine.runtime, machine.console),
        entry(machine.pc, machine.console, machine.runtime, screens, errors) {}

  void Keys(std::string_view text) { machine.frontend.PushText(text); }
  void Key(std::uint8_t c) { machine.frontend.PushKey(platform::KeyCode::Char(c)); }
  void Extended(std::uint8_t scan) { machine.frontend.PushExtended(scan); }
  std::string Text(int row, int column, int length) const {
    return machine.probe.Bytes(row, column, length);
  }
  std::uint8_t Attr(int row, int column) const { return machine.probe.Attr(row, column); }
  // Console cursor, 1-based screen column and row.
  int CursorColumn() { return machine.pc.Bda().CursorColumn() + 1; }
  int CursorRow() { return machine.pc.Bda().CursorRow() + 1; }
  // Bell tones heard so far (starts only).
  int Tones() const {
    int n = 0;
    for (const auto hz : machine.frontend.Tones()) n += hz != 0;
    return n;
  }

  testing::HeadlessMachine machine;
  screen::ScreenState screens;
  errors::Errors errors;
  DataEntry entry;
};

namespace scan = platform::scan;
using platform::key::Backspace, platform::key::Ctrl, platform::key::Enter, platform::key::Esc,
    platform::key::Tab;

}  // namespace korvelin::entry

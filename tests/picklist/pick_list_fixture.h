#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/frontend/keys.h"
#include "support/test_system.h"

namespace korvelin::picklist {

// The whole system on a headless frontend, with its subsystems named as the tests use them.
// Drives are mounted as the test says.
struct PickMachine {
  PickMachine(std::vector<std::pair<char, std::filesystem::path>> drives,
              const std::filesystem::path& workingDirectory)
      : whole(std::move(drives), {}, platform::Heap::DefaultBudget, workingDirectory) {}

  testing::TestSystem whole;
  platform::HeadlessFrontend& frontend = whole.frontend;
  platform::Pc& pc = whole.system.pc;
  platform::Runtime& runtime = whole.system.runtime;
  platform::Dos& dos = whole.system.dos;
  platform::Console& console = whole.system.console;
  errors::Errors& errors = whole.system.errors;
  entry::DataEntry& entry = whole.system.entry;
  table::TableEngine& tables = whole.system.tables;
  PickLists& picks = whole.system.picks;
};

// A headless system with helpers to script keys and read the screen while a list is up:
// a list whose key script runs out stops in the middle of its loop, with its window shown.
class PickListTest : public ::testing::Test {
 protected:
  explicit PickListTest(std::vector<std::pair<char, std::filesystem::path>> drives = {},
                        std::filesystem::path workingDirectory = std::filesystem::current_path())
      : machine_(std::move(drives), workingDirectory) {}

  PickMachine& sys() { return machine_; }
  PickLists& picks() { return machine_.picks; }

  // Each key arrives after a pause, so a running search or End does not see it coming.
  void Type(std::initializer_list<platform::KeyCode> keys) {
    for (const auto& k : keys) {
      machine_.frontend.PushWait(100000);
      machine_.frontend.PushKey(k);
    }
  }
  void TypeAhead(std::initializer_list<platform::KeyCode> keys) {
    for (const auto& k : keys) machine_.frontend.PushKey(k);
  }
  static platform::KeyCode Key(char c) {
    return platform::KeyCode::Char(static_cast<std::uint8_t>(c));
  }
  static platform::KeyCode Ext(std::uint8_t scan) { return platform::KeyCode::Extended(scan); }

  // Runs until the list returns, or nullopt when the script ran out first. The switch a
  // list turns on for its run is put back then, so the test can go on with another list.
  template <typename Call>
  std::optional<std::int32_t> Until(Call call) {
    const bool zeroBased = machine_.errors.ZeroBasedCoords;
    try {
      return call();
    } catch (const platform::ScriptExhausted&) {
      machine_.errors.ZeroBasedCoords = zeroBased;
      return std::nullopt;
    }
  }

  const testing::ScreenProbe& screen() const { return machine_.whole.probe; }
  std::vector<std::uint8_t> ScreenBytes() {
    auto page = sys().pc.Memory().Span(platform::FarPtr{sys().pc.DisplaySegment(), 0},
                                       platform::ScreenBytes);
    return {page.begin(), page.end()};
  }
  void SetScreenBytes(const std::vector<std::uint8_t>& bytes) {
    auto page = sys().pc.Memory().Span(platform::FarPtr{sys().pc.DisplaySegment(), 0},
                                       platform::ScreenBytes);
    std::copy(bytes.begin(), bytes.end(), page.begin());
  }
  std::uint16_t CursorShape() { return sys().pc.Bda().CursorShape(); }

 private:
  PickMachine machine_;
};

}  // namespace korvelin::picklist

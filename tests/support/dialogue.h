#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "converter/converter.h"
#include "support/temp_dir.h"
#include "support/test_system.h"

namespace korvelin::testing {

// A whole dialogue on a headless screen, with drive C: mounted on a fresh directory that is
// also the working directory.
struct Dialogue {
  explicit Dialogue(std::uint32_t heapBudget = platform::Heap::DefaultBudget)
      : dialogue({{'C', dir.Path()}}, {}, heapBudget, dir.Path()) {}
  // Every call to the host's files through `io`.
  explicit Dialogue(host::HostIo& io)
      : dialogue({{'C', dir.Path()}}, {}, platform::Heap::DefaultBudget, dir.Path(), io) {}
  // C: on the fresh directory, started in its subdirectory `start`, D: on a second one.
  explicit Dialogue(const std::string& start)
      : dialogue({{'C', dir.Path()}, {'D', second.Path()}}, {}, platform::Heap::DefaultBudget,
                 dir.MakeDir(start)) {}

  void Keys(std::initializer_list<std::uint8_t> keys) {
    for (auto k : keys) dialogue.frontend.PushKey(platform::KeyCode::Char(k));
  }
  void Type(std::string_view text) { dialogue.frontend.PushText(text); }

  // Runs the main procedure to its end; the exit code.
  int Run() {
    converter::Converter converter(dialogue.system);
    try {
      converter.Run();
    } catch (const platform::ProgramEnd& end) {
      status = converter.StatusCode;
      return end.exitCode;
    }
    return -1;
  }
  // Runs the main procedure until the key script runs out, where the program waits for a key.
  void RunUntilItWaits() {
    converter::Converter converter(dialogue.system);
    EXPECT_THROW(converter.Run(), platform::ScriptExhausted);
  }
  bool ScreenShows(std::string_view text) {
    for (const auto& line : dialogue.Screen()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  TempDir dir;
  TempDir second;
  TestSystem dialogue;
  std::int16_t status = -1;
};

}  // namespace korvelin::testing

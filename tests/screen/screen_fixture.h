#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen_state.h"
#include "support/headless_machine.h"

namespace korvelin::testing {

// A headless PC with the screens subsystem started on it.
struct ScreenMachine {
  explicit ScreenMachine(platform::PcConfig config = {},
                         std::uint32_t heapBudget = platform::Heap::DefaultBudget)
      : machine(config, heapBudget), screens(machine.pc, machine.console, machine.runtime) {}

  // Fills the whole display page with one cell.
  void Fill(std::uint8_t character, std::uint8_t attribute) {
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        machine.pc.Memory().SetByte(machine.probe.Cell(row, column), character);
        machine.pc.Memory().SetByte(machine.probe.Cell(row, column) + 1, attribute);
      }
    }
  }
  // Writes text with one attribute at (row, column), straight into the display page.
  void Put(int row, int column, std::string_view text, std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      auto at = machine.probe.Cell(row, column + static_cast<int>(i));
      machine.pc.Memory().SetByte(at, static_cast<std::uint8_t>(text[i]));
      machine.pc.Memory().SetByte(at + 1, attribute);
    }
  }

  HeadlessMachine machine;
  screen::ScreenState screens;
};

// Builds ScreenImage bytes: a header, then cell data words, then an optional menu trailer.
struct ImageBuilder {
  std::uint8_t top = 2, left = 1, bottom = 25, right = 80;
  std::uint8_t border = 0, highlight = 0x05, mode = 0x29;
  std::vector<std::uint8_t> data;
  std::optional<std::vector<std::uint8_t>> menu;  // top, left, bottom, right

  ImageBuilder& Bytes(std::vector<std::uint8_t> bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ImageBuilder& Repeat(std::uint8_t count, std::uint8_t character, std::uint8_t attribute) {
    return Bytes({count, 0xFF, character, attribute});
  }
  // One literal run of the text's characters, all in one attribute, or in `attributes`.
  ImageBuilder& Literal(std::string_view text, std::uint8_t attribute,
                        std::vector<std::uint8_t> attributes = {}) {
    data.push_back(static_cast<std::uint8_t>(text.size()));
    data.push_back(0x00);
    for (std::size_t i = 0; i < text.size(); ++i) {
      data.push_back(static_cast<std::uint8_t>(text[i]));
      data.push_back(attributes.empty() ? attribute : attributes[i]);
    }
    return *this;
  }
  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> image{0x53, 0x03, top, left, bottom, right, border, highlight,
                                    mode, 0x00, 0x00, static_cast<std::uint8_t>(menu ? 1 : 0)};
    image.insert(image.end(), data.begin(), data.end());
    if (menu) image.insert(image.end(), menu->begin(), menu->end());
    return image;
  }
};

}  // namespace korvelin::testing

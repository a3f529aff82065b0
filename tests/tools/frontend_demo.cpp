// Tries the terminal frontend by hand: all 256 glyphs (rows 1-8) and all 256 attributes
// (rows 10-25), and the PC key code of each key pressed (row 9). Keys: b blinking on/off,
// i insert-mode cursor, h hide the cursor, q quit; to check that every ending restores the
// terminal: ! a fault (SIGSEGV), a abort(), u an exception that escapes.
#include <array>
#include <cstdio>
#include <csignal>
#include <exception>
#include <stdexcept>
#include <thread>

#include "platform/frontend/break_signal.h"
#include "platform/terminal/ncurses_frontend.h"

using namespace korvelin::platform;

namespace {

struct Demo {
  Demo() {
    for (std::size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    for (int c = 0; c < 256; ++c) Put(c / 32, (c % 32) * 2, static_cast<std::uint8_t>(c), 0x07);
    const char* hex = "0123456789ABCDEF";
    for (int a = 0; a < 256; ++a) {
      auto attribute = static_cast<std::uint8_t>(a);
      int row = 9 + a / 16;
      int column = (a % 16) * 5;
      Put(row, column, static_cast<std::uint8_t>(hex[a >> 4]), attribute);
      Put(row, column + 1, static_cast<std::uint8_t>(hex[a & 15]), attribute);
      Put(row, column + 2, 0xDB, attribute);
    }
  }
  void Put(int row, int column, std::uint8_t c, std::uint8_t attribute) {
    std::size_t at = TextScreen::Index(row, column);
    cells[at] = c;
    cells[at + 1] = attribute;
  }
  std::array<std::uint8_t, ScreenBytes> cells{};
};

[[noreturn]] void Escape() noexcept(false) { throw std::runtime_error("an exception nobody caught"); }

}  // namespace

int main() {
  Demo demo;
  bool blink = true;
  CursorState cursor{8, 0, 0x0607};
  try {
    auto frontend = NcursesFrontend::Open();
    for (int count = 1;; ++count) {
      frontend->Present({std::span<const std::uint8_t, ScreenBytes>(demo.cells.data(), ScreenBytes), blink, false},
                        cursor);
      auto key = frontend->ReadKey(std::nullopt);
      if (!key) {
        if (BreakPending()) break;
        continue;
      }
      char text[32];
      std::snprintf(text, sizeof text, "key %3d: %3d, %3d ", count, key->character, key->scan);
      for (int i = 0; text[i] != '\0'; ++i) demo.Put(8, 40 + i, static_cast<std::uint8_t>(text[i]), 0x1E);
      switch (key->character) {
        case 'q': return 0;
        case 'b': blink = !blink; break;
        case 'i': cursor.shape = cursor.shape == 0x0607 ? 0x0007 : 0x0607; break;
        case 'h': cursor.shape ^= 0x2000; break;
        case '!': std::raise(SIGSEGV); break;
        case 'a': std::abort();
        case 'u': std::thread([] { Escape(); }).join(); break;
        default: break;
      }
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "frontend_demo: %s\n", failure.what());
    return 1;
  }
  return 0;
}

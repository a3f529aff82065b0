// What one refresh of the terminal frontend costs: a frame in which every cell changed, and
// one in which a single cell did, drawn by ncurses onto a pseudo-terminal whose other side is
// drained here. Prints microseconds per frame.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal/ncurses_frontend.h"

namespace {

using korvelin::platform::CursorState;
using korvelin::platform::NcursesFrontend;
using korvelin::platform::ScreenBytes;
using korvelin::platform::TextScreen;

std::array<std::uint8_t, ScreenBytes> Frame(std::uint8_t seed) {
  std::array<std::uint8_t, ScreenBytes> cells{};
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = static_cast<std::uint8_t>('A' + (i / 2 + seed) % 26);
    cells[i + 1] = static_cast<std::uint8_t>(0x07 + (seed % 2) * 0x10);
  }
  return cells;
}

double MicrosecondsPerFrame(NcursesFrontend& frontend, bool everyCell, int frames) {
  auto a = Frame(0);
  auto b = everyCell ? Frame(1) : a;
  if (!everyCell) b[0] = 'z';
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    const auto& cells = i % 2 == 0 ? a : b;
    TextScreen screen{std::span<const std::uint8_t, ScreenBytes>(cells.data(), ScreenBytes)};
    frontend.Present(screen, CursorState{i % 25, 0, 0x0607});
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::micro>(elapsed).count() / frames;
}

int RunOnTerminal(int report) {
  setenv("TERM", "xterm-256color", 1);
  auto frontend = NcursesFrontend::Open();
  double full = MicrosecondsPerFrame(*frontend, true, 400);
  double one = MicrosecondsPerFrame(*frontend, false, 4000);
  frontend->Close();
  std::string text = "terminal refresh, every cell changed: " + std::to_string(full) +
                     " us/frame\nterminal refresh, one cell changed:   " + std::to_string(one) +
                     " us/frame\n";
  return write(report, text.data(), text.size()) < 0 ? 1 : 0;
}

}  // namespace

int main() {
  int results[2];
  if (pipe(results) != 0) return 1;
  int master = -1;
  struct winsize size{25, 80, 0, 0};
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    close(results[0]);
    _exit(RunOnTerminal(results[1]));
  }
  close(results[1]);
  // Drain what the terminal is sent, as a terminal would, until the child is done.
  std::array<char, 65536> sink{};
  pollfd fds{master, POLLIN, 0};
  while (poll(&fds, 1, 2000) > 0 && read(master, sink.data(), sink.size()) > 0) {
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::array<char, 512> text{};
  ssize_t n = read(results[0], text.data(), text.size() - 1);
  if (n > 0) std::fputs(text.data(), stdout);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

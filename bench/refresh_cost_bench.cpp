// What keeping the terminal live costs during the dialogue's export: the table is exported
// with the console (the "Working . . ." notice) onto the ncurses frontend on a pseudo-terminal,
// in rounds alternating with and without the refresh ticker. Prints the export times, the cost
// of the refresh in % of the export time, how soon the notice reached the terminal and the
// longest time the terminal went without a frame during the export.
// Usage: refresh_cost_bench TABLE [ROUNDS]   (a large table: make_table, or gen_dbf.py --no-dbt)
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "converter/record_export.h"
#include "platform/frontend/attention.h"
#include "platform/frontend/clocks.h"
#include "platform/terminal/ncurses_frontend.h"
#include "system/system.h"

namespace {

using namespace korvelin;
using Clock = std::chrono::steady_clock;

// Passes frames on, noting when each was presented.
class TimedFrontend final : public platform::Frontend {
 public:
  explicit TimedFrontend(platform::Frontend& inner) : inner_(inner) {}
  void Present(const platform::TextScreen& screen, const platform::CursorState& cursor) override {
    // The time is taken before the frame is passed on, so a gap runs from one call to the next and
    // includes the drawing of the earlier frame.
    const auto now = Clock::now();
    // The first frame after Start has none before it; its delay goes to firstAfterMark instead of
    // the gaps.
    if (last_) {
      longestGap = std::max(longestGap, now - *last_);
      if (now - *last_ > std::chrono::milliseconds(50)) ++gapsOver50;
    }
    ++frames;
    last_ = now;
    if (!firstAfterMark && mark_) firstAfterMark = now - *mark_;
    inner_.Present(screen, cursor);
    inFrames += Clock::now() - now;
  }
  std::optional<platform::KeyCode> ReadKey(std::optional<std::uint32_t> timeoutMs) override {
    return inner_.ReadKey(timeoutMs);
  }
  void Tone(std::optional<std::uint16_t> hz) override { inner_.Tone(hz); }

  // Belongs right before the timed work: it drops what earlier frames left, so that the wait since
  // the last of them is not taken for a gap.
  void Start() {
    last_.reset();
    mark_ = Clock::now();
    firstAfterMark.reset();
    longestGap = {};
    frames = 0;
    gapsOver50 = 0;
    inFrames = {};
  }

  Clock::duration inFrames{};

  int frames = 0;
  int gapsOver50 = 0;

  // Covers only the time between two frames, not the stretch after the last one.
  Clock::duration longestGap{};
  std::optional<Clock::duration> firstAfterMark;

 private:
  platform::Frontend& inner_;
  std::optional<Clock::time_point> last_;
  std::optional<Clock::time_point> mark_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Round {
  double seconds = 0;
  double noticeMs = -1;
  double longestGapMs = 0;
  int frames = 0;
  int gapsOver50 = 0;
  double framesSeconds = 0;
};

// Exports the table once on a newly built system. Opening the table, creating the output and the
// first Present come before the clock starts; closing the output is counted as part of the export.
Round ExportOnce(TimedFrontend& frontend, const std::string& table, const std::string& output,
                 bool live) {
  platform::SystemClock clock;
  system::SystemOptions options;
  options.drives = platform::DriveTable::FromOptions({}, std::filesystem::current_path());
  system::System sys(options, frontend, clock);
  sys.dos.Paths = platform::PathMode::Host;
  sys.errors.HaltOnError = false;
  converter::RecordExport exporter(sys.dos, sys.runtime, sys.errors, sys.tables, &sys.console);
  table::DbfTable source;
  source.fileName = table;
  sys.tables.OpenDbf(source);
  platform::TextFile out;
  sys.dos.Assign(out, output);
  sys.dos.Rewrite(out);
  sys.pc.Present();
  // The optional lets the ticker exist only in live rounds and end at reset, after the elapsed
  // time has been taken.
  std::optional<platform::RefreshTicker> ticker;
  if (live) ticker.emplace();
  frontend.Start();
  const auto start = Clock::now();
  exporter.ExportRecords(source, out);
  sys.dos.Close(out);
  const auto elapsed = Clock::now() - start;
  ticker.reset();
  platform::TakeAttention();
  sys.tables.CloseDbf(source);
  Round r;
  r.seconds = std::chrono::duration<double>(elapsed).count();
  if (frontend.firstAfterMark) r.noticeMs = Ms(*frontend.firstAfterMark);
  r.longestGapMs = Ms(frontend.longestGap);
  r.frames = frontend.frames;
  r.gapsOver50 = frontend.gapsOver50;
  r.framesSeconds = std::chrono::duration<double>(frontend.inFrames).count();
  return r;
}

// Runs in the child, whose standard output is the pseudo-terminal; the figures therefore go to the
// parent through the report descriptor.
int RunOnTerminal(int report, const std::string& table, int rounds) {
  // ncurses chooses its terminal description by TERM, so this has to precede Open.
  setenv("TERM", "xterm-256color", 1);
  auto terminal = platform::NcursesFrontend::Open();
  TimedFrontend frontend(*terminal);
  const std::string output = std::filesystem::temp_directory_path() / "refresh_cost_bench.prn";
  double off = 0;
  double on = 0;
  double worstNotice = 0;
  double worstGap = 0;
  int frames = 0;
  int gapsOver50 = 0;
  double framesSeconds = 0;
  // Both kinds of export take turns, so a slow drift in the machine's speed falls on both sums
  // rather than on one.
  for (int i = 0; i < rounds; ++i) {
    off += ExportOnce(frontend, table, output, false).seconds;
    const Round live = ExportOnce(frontend, table, output, true);
    on += live.seconds;
    worstNotice = std::max(worstNotice, live.noticeMs);
    worstGap = std::max(worstGap, live.longestGapMs);
    frames += live.frames;
    gapsOver50 += live.gapsOver50;
    framesSeconds += live.framesSeconds;
  }
  terminal->Close();
  std::filesystem::remove(output);
  char text[512];
  // The cost is the difference of the two sums over the sum without refresh: 6.0 s and 6.3 s give
  // 5.00 %. Noise between runs can make it negative.
  const int n = std::snprintf(
      text, sizeof text,
      "mean of %d rounds: export %.3f s without refresh, %.3f s with it\n"
      "refresh cost: %.2f %% of the export time (difference of the means); time spent "
      "presenting frames: %.3f %% of the export time\n"
      "\"Working . . .\" presented %.1f ms after the export began (worst round)\n"
      "longest time without a frame during the export: %.1f ms (worst round); %d of %d frames "
      "came more than 50 ms after the one before\n",
      rounds, off / rounds, on / rounds, (on - off) / off * 100, framesSeconds / on * 100,
      worstNotice, worstGap, gapsOver50, frames);
  return write(report, text, static_cast<std::size_t>(n)) < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: refresh_cost_bench TABLE [ROUNDS]\n", stderr);
    return 2;
  }
  const std::string table = std::filesystem::absolute(argv[1]).string();
  // At least one round, since the means divide by the count; text that is no number gives 0 from
  // atoi and so 1 here.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  int results[2];
  if (pipe(results) != 0) return 1;
  int master = -1;
  struct winsize size {
    25, 80, 0, 0
  };
  // The pipe exists before the fork, so both processes hold both ends and each closes the one it
  // does not use.
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    close(results[0]);
    // _exit leaves without flushing stdio buffers copied from the parent or running its exit
    // handlers.
    _exit(RunOnTerminal(results[1], table, rounds));
  }
  // With the write end still open here, the read below would wait forever if the child ended
  // without a report.
  close(results[1]);
  // Drain what the terminal is sent, as a terminal would, until the child is done.
  std::array<char, 65536> sink{};
  pollfd fds{master, POLLIN, 0};
  // Undrained, the terminal's buffer would fill and block the child. The loop ends when the child
  // has closed its side, where read fails on Linux, or after ten minutes without output.
  while (poll(&fds, 1, 600000) > 0 && read(master, sink.data(), sink.size()) > 0) {
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::array<char, 1024> text{};
  ssize_t n = read(results[0], text.data(), text.size() - 1);
  if (n > 0) std::fputs(text.data(), stdout);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

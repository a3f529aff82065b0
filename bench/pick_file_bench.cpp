// Times the file picker over a directory of 30,000 tables: from the PickFile call to the first
// drawn list, then bar moves, page moves, End and letter searches on that list; then the same
// number of long-named tables (every one shown under an alias), and a path check and pick list
// below a directory of that many entries. Prints figures; it does not judge them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/frontend/clocks.h"
#include "platform/frontend/frontend.h"
#include "support/temp_dir.h"
#include "system/system.h"

namespace {

using namespace korvelin;
using Clock = std::chrono::steady_clock;

// Hands out scripted keys and notes when the program starts waiting for each of them, which
// is when it has finished answering the key before.
class TimingFrontend final : public platform::Frontend {
 public:
  void Push(platform::KeyCode key, std::string label) {
    script_.push_back({key, std::move(label)});
  }
  void Present(const platform::TextScreen&, const platform::CursorState&) override { ++presents_; }
  std::optional<platform::KeyCode> ReadKey(std::optional<std::uint32_t> timeoutMs) override {
    if (timeoutMs && *timeoutMs == 0) return std::nullopt;  // nothing typed ahead
    waits_.push_back(Clock::now());
    if (script_.empty()) throw std::runtime_error("key script exhausted");
    auto next = script_.front();
    script_.pop_front();
    labels_.push_back(next.label);
    return next.key;
  }
  void Tone(std::optional<std::uint16_t>) override {}

  const std::vector<Clock::time_point>& Waits() const { return waits_; }
  const std::vector<std::string>& Labels() const { return labels_; }
  int Presents() const { return presents_; }

 private:
  struct Scripted {
    platform::KeyCode key;
    std::string label;
  };
  std::deque<Scripted> script_;
  std::vector<Clock::time_point> waits_;
  std::vector<std::string> labels_;
  int presents_ = 0;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Long host names that share their first characters, so every one shows under an alias of
// the same stem (CUSTOM~1.DBF ... CUSTO~30000.DBF is not reached: the stem shortens).
void MakeLongNamedTables(const testing::TempDir& dir, const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "customer ledger %05d.dbf", i);
    dir.MakeFile(folder + "/" + name, "");
  }
}

// Times one PickFile call to its first drawn list; Esc then ends it.
double TimeFirstDraw(system::System& sys, TimingFrontend& frontend, const std::string& spec) {
  frontend.Push(platform::KeyCode::Char(27), "Esc");
  const auto start = Clock::now();
  sys.picks.PickFile(spec);
  return Ms(frontend.Waits().back() - start);
}

void MakeTables(const testing::TempDir& dir, int count) {
  std::mt19937 random(20261220);
  std::uniform_int_distribution<int> letter('A', 'Z');
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name(3, ' ');
    for (char& c : name) c = static_cast<char>(letter(random));
    char digits[12];
    std::snprintf(digits, sizeof digits, "%05d", i);
    names.push_back(name + digits + ".DBF");
  }
  std::shuffle(names.begin(), names.end(), random);
  for (const auto& n : names) dir.MakeFile("TABLES/" + n, "");
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 30000;
  testing::TempDir dir;
  const auto made = Clock::now();
  MakeTables(dir, count);
  std::printf("made %d tables in %.0f ms\n", count, Ms(Clock::now() - made));

  TimingFrontend frontend;
  platform::SystemClock clock;
  system::SystemOptions options;
  options.drives = platform::DriveTable::FromOptions({{'C', dir.Path()}}, dir.Path());
  system::System sys(std::move(options), frontend, clock);
  sys.picks.SetPickWindow(30, 10, 50, 24, 2, "Select DBF File");

  // The directory search alone, for comparison with the whole call.
  const auto searchStart = Clock::now();
  platform::SearchRecord found;
  int entries = 0;
  for (sys.dos.DirSearchFirst("C:\\TABLES\\*.DBF", 0, found); sys.dos.SearchError == 0;
       sys.dos.DirSearchNext(found)) {
    ++entries;
  }
  std::printf("DOS directory search alone: %d entries in %.1f ms\n", entries,
              Ms(Clock::now() - searchStart));

  using platform::KeyCode;
  for (int i = 0; i < 20; ++i) frontend.Push(KeyCode::Extended(80), "Down");
  for (int i = 0; i < 5; ++i) frontend.Push(KeyCode::Extended(81), "PgDn");
  frontend.Push(KeyCode::Extended(79), "End (to the last of the list)");
  frontend.Push(KeyCode::Extended(71), "Home");
  frontend.Push(KeyCode::Char('M'), "letter M from the top");
  frontend.Push(KeyCode::Char('Z'), "letter Z");
  frontend.Push(KeyCode::Char('A'), "letter A (wraps through the top)");
  frontend.Push(KeyCode::Char('#'), "letter # (no match: the whole list twice)");
  frontend.Push(KeyCode::Char('\r'), "Enter");

  const auto start = Clock::now();
  const std::string chosen = sys.picks.PickFile("C:\\TABLES\\*.DBF");
  const auto end = Clock::now();

  const auto& waits = frontend.Waits();
  const auto& labels = frontend.Labels();
  std::printf("PickFile to the first drawn list: %.1f ms\n", Ms(waits.at(0) - start));
  double downMax = 0, downSum = 0;
  int downs = 0;
  for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
    const double ms = Ms(waits[i + 1] - waits[i]);
    if (labels[i] == "Down") {
      downMax = std::max(downMax, ms);
      downSum += ms;
      ++downs;
      continue;
    }
    std::printf("%-45s %8.3f ms\n", labels[i].c_str(), ms);
  }
  std::printf("Down (mean of %d, max)                        %8.3f ms  %8.3f ms\n", downs,
              downSum / downs, downMax);
  std::printf("Enter to the return                           %8.3f ms\n", Ms(end - waits.back()));
  std::printf("chosen %s; %d presents\n", chosen.c_str(), frontend.Presents());

  // Long names: every table under an alias.
  MakeLongNamedTables(dir, "LONG", count);
  std::printf("PickFile of %d long-named tables to the first drawn list: %.1f ms (first), ", count,
              TimeFirstDraw(sys, frontend, "C:\\LONG\\*.DBF"));
  std::printf("%.1f ms (again)\n", TimeFirstDraw(sys, frontend, "C:\\LONG\\*.DBF"));

  // A big ancestor: the path check (changing into the directory, as the path form does for
  // the source and the destination) and the pick list below a directory of count entries.
  dir.MakeFile("LONG/DATA/SALES.DBF", "");
  // Each check changes into the directory twice and back to the root; the first change is
  // timed apart: it lists the big directory cold unless its names were kept.
  for (int pass = 1; pass <= 3; ++pass) {
    // Names are kept once a directory has been left alone for two seconds: the last pass
    // shows the path check through a big directory that is not being written.
    if (pass == 3) std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const auto check = Clock::now();
    sys.dos.ChangeDir("C:\\LONG\\DATA");
    const auto first = Clock::now();
    sys.dos.ChangeDir("C:\\LONG\\DATA");
    const auto second = Clock::now();
    sys.dos.ChangeDir("C:\\");
    std::printf(
        "path check through a directory of %d long-named entries (pass %d, result %u): "
        "%.1f ms (first change %.1f ms, second %.1f ms)\n",
        count, pass, sys.runtime.TakeIoResult(), Ms(Clock::now() - check), Ms(first - check),
        Ms(second - first));
  }
  std::printf(
      "PickFile below a directory of %d long-named entries to the first drawn list: %.1f ms\n",
      count, TimeFirstDraw(sys, frontend, "C:\\LONG\\DATA\\*.DBF"));
  std::printf("PickFile of %d long-named tables, left alone: %.1f ms\n", count,
              TimeFirstDraw(sys, frontend, "C:\\LONG\\*.DBF"));
  return 0;
}

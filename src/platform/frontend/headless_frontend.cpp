/*
 * Stands in for a terminal by replaying a queue of keys and waits and keeping a copy of the last
 * presented screen. Reading a key consumes the queue from the front and advances the shared fake
 * clock for each wait it passes, so timeouts are exact and no real time goes by. The read-back
 * methods work from the copied cells.
 */
#include "platform/frontend/headless_frontend.h"

#include <algorithm>

#include "platform/frontend/break_signal.h"
#include "platform/frontend/cp437.h"

namespace korvelin::platform {

void HeadlessFrontend::PushText(std::string_view text) {
  // The cast keeps bytes above 7Fh as codes 128-255 where char is signed.
  for (char c : text) script_.push_back(KeyCode::Char(static_cast<std::uint8_t>(c)));
}

void HeadlessFrontend::Present(const TextScreen& screen, const CursorState& cursor) {
  // The screen is only a view, so its cells are copied to stay readable after the call.
  std::copy(screen.cells.begin(), screen.cells.end(), cells_.begin());
  cursor_ = cursor;
  blink_ = screen.blinkEnabled;
  ++presents_;
}

std::optional<KeyCode> HeadlessFrontend::ReadKey(std::optional<std::uint32_t> timeoutMs) {
  std::uint32_t waited = 0;
  while (true) {
    // Checked before each script entry, so a pending break leaves the remaining script untouched.
    if (BreakPending()) return std::nullopt;
    if (script_.empty()) {
      // A wait the script has run to its end is answered; only a key nobody scripted throws.
      if (timeoutMs && (*timeoutMs == 0 || waited >= *timeoutMs)) return std::nullopt;
      throw ScriptExhausted();
    }
    if (auto* key = std::get_if<KeyCode>(&script_.front())) {
      // Copied out first, since pop_front destroys the entry that key points to.
      KeyCode k = *key;
      script_.pop_front();
      return k;
    }
    auto& wait = std::get<Wait>(script_.front());
    if (timeoutMs && *timeoutMs == 0) {
      // A bare poll lets a millisecond pass, so a program that polls in a loop moves on.
      clock_.Advance(1);
      // Queued waits are never 0: PushWait drops those and a partial wait keeps a remainder, so
      // this cannot wrap.
      if (--wait.ms == 0) script_.pop_front();
      return std::nullopt;
    }
    // With a 300 ms wait queued, ReadKey(100) advances 100, leaves 200 and returns nothing. A wait
    // ending exactly at the limit is not cut short, so a key right behind it is still returned.
    if (timeoutMs && waited + wait.ms > *timeoutMs) {
      std::uint32_t step = *timeoutMs - waited;
      clock_.Advance(step);
      wait.ms -= step;
      return std::nullopt;
    }
    clock_.Advance(wait.ms);
    waited += wait.ms;
    script_.pop_front();
  }
}

std::string HeadlessFrontend::Line(int row) const {
  std::string line;
  for (int column = 0; column < ScreenColumns; ++column) {
    // Before the first Present all cells are 0, which reads back as blanks.
    AppendUtf8(line, Cp437ToUnicode(cells_[TextScreen::Index(row, column)]));
  }
  return line;
}

std::vector<std::string> HeadlessFrontend::ScreenText() const {
  std::vector<std::string> lines;
  for (int row = 0; row < ScreenRowCount; ++row) lines.push_back(Line(row));
  return lines;
}

std::vector<std::vector<std::uint8_t>> HeadlessFrontend::Attributes() const {
  std::vector<std::vector<std::uint8_t>> grid(ScreenRowCount, std::vector<std::uint8_t>(ScreenColumns));
  for (int row = 0; row < ScreenRowCount; ++row) {
    for (int column = 0; column < ScreenColumns; ++column) {
      grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
          cells_[TextScreen::Index(row, column) + 1];
    }
  }
  return grid;
}

}  // namespace korvelin::platform

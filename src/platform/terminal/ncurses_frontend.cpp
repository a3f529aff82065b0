#include "platform/terminal/ncurses_frontend.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/frontend/break_signal.h"
#include "platform/frontend/cp437.h"
#include "platform/frontend/frame_text.h"

namespace korvelin::platform {

namespace {

constexpr int EscDelayMs = 25;
constexpr int MaxWaitSliceMs = 100;  // a break is noticed within this even if no signal wakes us

// Process-wide because the ways out that cannot be handed an object (std::terminate, exit(),
// fatal signals) must still find the open frontend and put the terminal back.
std::atomic<NcursesFrontend*> activeFrontend{nullptr};  // NOLINT
// True while the terminal is in the program's mode; whoever clears it restores the terminal,
// so that happens exactly once.
std::atomic<bool> terminalTaken{false};  // NOLINT
// What a fatal-signal handler needs, prepared beforehand: it may neither allocate nor call
// the terminal library.
int ttyFd = -1;                                        // NOLINT
termios savedTermios{};                                // NOLINT
std::array<char, 512> resetSequence{};                 // NOLINT
std::size_t resetLength = 0;                           // NOLINT
std::atomic<const std::uint8_t*> frameCells{nullptr};  // NOLINT: set once a frame is shown
bool frameMonochrome = false;                          // NOLINT
bool frameBlink = true;                                // NOLINT
ColourMode frameColours = ColourMode::None;            // NOLINT
// Puts the cursor at the top left of a cleared screen before the frame is printed again, so
// it stands where it stood and only the prompt comes below it.
std::array<char, 64> frameStart{};                    // NOLINT
std::size_t frameStartLength = 0;                     // NOLINT
std::array<char, FrameTextCapacity> frameTextBuffer;  // NOLINT: printed once, at the end
bool reprintFrame = false;                            // NOLINT
// Room to run the handler when the fault is a stack overflow.
alignas(16) std::array<char, 64 * 1024> signalStack{};  // NOLINT
std::terminate_handler previousTerminate = nullptr;     // NOLINT
std::once_flag processHooks;                            // NOLINT

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

std::uint32_t NowMs() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool Capability(const char* value) {
  return value != nullptr && value != reinterpret_cast<char*>(-1) && *value;
}

void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, data, length);
    if (written <= 0) return;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

void AppendReset(const char* capability) {
  if (!Capability(capability)) return;
  std::size_t length = std::strlen(capability);
  if (resetLength + length > resetSequence.size()) return;
  std::memcpy(resetSequence.data() + resetLength, capability, length);
  resetLength += length;
}

// The terminal's rows as they are now (it may have been resized); 25 when it does not say.
int TerminalRows(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return ScreenRowCount;
  return size.ws_row;
}

void PrintFrame(int fd) {
  const std::uint8_t* cells = frameCells.load();
  if (!reprintFrame || cells == nullptr) return;
  std::size_t length =
      FrameText(std::span<const std::uint8_t, ScreenBytes>(cells, ScreenBytes), frameMonochrome,
                frameTextBuffer, frameColours, frameBlink, TerminalRows(fd));
  WriteAll(fd, frameStart.data(), frameStartLength);
  WriteAll(fd, frameTextBuffer.data(), length);
}

extern "C" void OnFatalSignal(int signalNumber) {
  if (terminalTaken.exchange(false)) {
    ::tcsetattr(ttyFd, TCSANOW, &savedTermios);
    WriteAll(ttyFd, resetSequence.data(), resetLength);
    PrintFrame(ttyFd);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void InstallFatalHandlers() {
  stack_t stack{};
  stack.ss_sp = signalStack.data();
  stack.ss_size = signalStack.size();
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_ONSTACK | SA_RESETHAND);
  for (int signalNumber : FatalSignals) sigaction(signalNumber, &action, nullptr);
}

void RemoveFatalHandlers() {
  for (int signalNumber : FatalSignals) std::signal(signalNumber, SIG_DFL);
}

void CloseActive() {
  if (NcursesFrontend* frontend = activeFrontend.load()) frontend->Close();
}

[[noreturn]] void OnTerminate() {
  // Put the terminal back first, so the reason printed next can be read.
  CloseActive();
  if (previousTerminate) previousTerminate();
  std::abort();
}

bool NoColorWanted() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

// The terminal library draws Unicode only under a UTF-8 character type; without one from the
// environment we take C.UTF-8. Only LC_CTYPE changes: numbers and messages stay as they were.
void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::runtime_error NoTerminal(const std::string& why) {
  return std::runtime_error("this program needs a terminal: " + why);
}

}  // namespace

std::unique_ptr<NcursesFrontend> NcursesFrontend::Open() {
  if (activeFrontend.load() != nullptr)
    throw std::logic_error("a terminal frontend is already open");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw NoTerminal("TERM is not set");
  std::FILE* tty = std::fopen("/dev/tty", "r+e");
  std::FILE* in = tty;
  std::FILE* out = tty;
  if (tty == nullptr) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
      throw NoTerminal(
          "there is no controlling terminal and standard input and output are not one");
    }
    in = stdin;
    out = stdout;
  }
  UseUtf8Characters();
  // Our handlers go in before the terminal library starts, so it leaves those signals to us.
  InstallBreakHandlers();
  InstallFatalHandlers();
  ::tcgetattr(::fileno(in), &savedTermios);
  ttyFd = ::fileno(out);
  ::screen* terminal = newterm(nullptr, out, in);
  if (terminal == nullptr) {
    RemoveFatalHandlers();
    if (tty) std::fclose(tty);
    throw NoTerminal(std::string("the terminal type '") + term + "' is unknown here");
  }
  std::call_once(processHooks, [] {
    previousTerminate = std::set_terminate(OnTerminate);
    std::atexit(CloseActive);
  });
  return std::unique_ptr<NcursesFrontend>(new NcursesFrontend(terminal, in, out, tty != nullptr));
}

NcursesFrontend::NcursesFrontend(::screen* terminal, std::FILE* in, std::FILE* out, bool ownsTty)
    : terminal_(terminal), in_(in), out_(out), ownsTty_(ownsTty) {
  set_term(terminal_);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(EscDelayMs);
  bool noColor = NoColorWanted();
  if (has_colors() && !noColor) start_color();
  colourMode_ = ChooseColourMode(noColor, has_colors(), COLORS);
  LearnModifiedKeys();

  altScreen_ = Capability(tigetstr("rmcup"));
  const char* style = tigetstr("Ss");
  if (Capability(style)) cursorStyle_ = style;
  resetLength = 0;
  AppendReset(tigetstr("sgr0"));
  AppendReset(tigetstr("cnorm"));
  AppendReset(tigetstr("rmkx"));
  AppendReset(tigetstr("Se"));
  if (altScreen_) {
    AppendReset(tigetstr("rmcup"));
  } else if (const char* address = tigetstr("cup"); Capability(address)) {
    AppendReset(tiparm(address, ScreenRowCount - 1, 0));
    AppendReset("\r\n");
  }
  frameMonochrome = false;
  frameColours = colourMode_;
  frameStartLength = 0;
  if (const char* clear = tigetstr("clear");
      Capability(clear) && std::strlen(clear) <= frameStart.size()) {
    frameStartLength = std::strlen(clear);
    std::memcpy(frameStart.data(), clear, frameStartLength);
  }
  reprintFrame = altScreen_;
  frameCells.store(nullptr);
  terminalTaken.store(true);
  activeFrontend.store(this);
}

NcursesFrontend::~NcursesFrontend() { Close(); }

void NcursesFrontend::Close() {
  if (!open_) return;
  open_ = false;
  activeFrontend.store(nullptr);
  if (terminalTaken.exchange(false)) {
    if (cursorStyled_) {
      if (const char* reset = tigetstr("Se"); Capability(reset)) {
        std::fputs(reset, out_);
        std::fflush(out_);
      }
    }
    endwin();
    std::fflush(out_);
    if (presented_) PrintFrame(::fileno(out_));
  }
  frameCells.store(nullptr);
  RemoveFatalHandlers();
  delscreen(terminal_);
  if (ownsTty_) std::fclose(out_);
}

void NcursesFrontend::LearnModifiedKeys() {
  // Terminals report Ctrl-Left and the like under codes the terminal library numbers at run
  // time, named in terminfo as base name plus the modifier digit.
  for (const NamedKey& named : ModifiedKeyNames) {
    for (char digit = '2'; digit <= '8'; ++digit) {
      std::string name(named.base);
      name += digit;
      const char* sequence = tigetstr(name.c_str());
      if (!Capability(sequence)) continue;
      int code = key_defined(sequence);
      if (code > 0)
        decoder_.Bind(code, ModifiedKey(named.key, static_cast<std::uint8_t>(digit - '1')));
    }
  }
}

void NcursesFrontend::Present(const TextScreen& screen, const CursorState& cursor) {
  if (!open_) return;
  std::copy(screen.cells.begin(), screen.cells.end(), frame_.begin());
  if (screen.blinkEnabled != blinkEnabled_ || screen.monochrome != monochrome_) drawnValid_ = false;
  blinkEnabled_ = screen.blinkEnabled;
  monochrome_ = screen.monochrome;
  frameMonochrome = monochrome_;
  frameBlink = blinkEnabled_;
  cursor_ = cursor;
  presented_ = true;
  frameCells.store(frame_.data());
  Draw();
}

void NcursesFrontend::Draw() {
  if (LINES < ScreenRowCount || COLS < ScreenColumns) {
    DrawNotice();
    return;
  }
  if (noticeShown_ || !drawnValid_) {
    noticeShown_ = false;
    drawnValid_ = false;
    erase();
  }
  for (int row = 0; row < ScreenRowCount; ++row) DrawRow(row);
  drawn_ = frame_;
  drawnValid_ = true;
  PlaceCursor();
}

void NcursesFrontend::DrawNotice() {
  erase();
  std::string size = "It is " + std::to_string(COLS) + " x " + std::to_string(LINES) + " now.";
  mvaddnstr(0, 0, "Please enlarge the terminal to 80 x 25.", COLS);
  if (LINES > 1) mvaddnstr(1, 0, size.c_str(), COLS);
  curs_set(0);
  cursorVisibility_ = 0;
  refresh();
  noticeShown_ = true;
  drawnValid_ = false;
}

void NcursesFrontend::DrawRow(int row) {
  std::array<cchar_t, ScreenColumns> run{};
  int column = 0;
  while (column < ScreenColumns) {
    auto changed = [&](int c) {
      std::size_t at = TextScreen::Index(row, c);
      return !drawnValid_ || frame_[at] != drawn_[at] || frame_[at + 1] != drawn_[at + 1];
    };
    if (!changed(column)) {
      ++column;
      continue;
    }
    int start = column;
    int length = 0;
    for (; column < ScreenColumns && changed(column); ++column) {
      std::size_t at = TextScreen::Index(row, column);
      CellStyle style = StyleFor(frame_[at + 1], blinkEnabled_, monochrome_, colourMode_);
      attr_t attributes = A_NORMAL;
      if (style.bold) attributes |= A_BOLD;
      if (style.blink) attributes |= A_BLINK;
      if (style.reverse) attributes |= A_REVERSE;
      if (style.underline) attributes |= A_UNDERLINE;
      wchar_t text[2] = {style.hidden ? L' ' : static_cast<wchar_t>(Cp437ToUnicode(frame_[at])), 0};
      setcchar(&run[static_cast<std::size_t>(length++)], text, attributes, PairFor(style), nullptr);
    }
    mvadd_wchnstr(row, start, run.data(), length);
  }
}

void NcursesFrontend::PlaceCursor() {
  bool visible = cursor_.Visible() && cursor_.row >= 0 && cursor_.row < ScreenRowCount &&
                 cursor_.column >= 0 && cursor_.column < ScreenColumns;
  int start = (cursor_.shape >> 8) & 0x1F;
  int end = cursor_.shape & 0x1F;
  // A cursor covering half the cell or more (insert mode's) is a block; the usual one, the
  // bottom line or two, an underline.
  bool block = end - start >= 3 || start > end;
  int visibility = visible ? (block ? 2 : 1) : 0;
  if (visible) move(cursor_.row, cursor_.column);
  if (visibility != cursorVisibility_) {
    // From hidden, some terminals show the cursor only for the normal setting.
    if (visibility == 2 && cursorVisibility_ <= 0) curs_set(1);
    curs_set(visibility);
  }
  refresh();
  if (visibility != cursorVisibility_ && visible && cursorStyle_ != nullptr) {
    // Blinking block or blinking underline, as the PC shows them.
    std::fputs(tiparm(cursorStyle_, block ? 1 : 3), out_);
    std::fflush(out_);
    cursorStyled_ = true;
  }
  cursorVisibility_ = visibility;
}

short NcursesFrontend::PairFor(const CellStyle& style) {
  if (colourMode_ == ColourMode::None) return 0;
  std::size_t index = static_cast<std::size_t>(style.foreground) * 16 + style.background;
  if (pairs_[index] == 0 && nextPair_ < COLOR_PAIRS) {
    init_pair(nextPair_, style.foreground, style.background);
    pairs_[index] = nextPair_++;
  }
  return pairs_[index];  // 0, the terminal's own colours, only when pairs ran out
}

std::optional<KeyCode> NcursesFrontend::ReadKey(std::optional<std::uint32_t> timeoutMs) {
  if (!open_) return std::nullopt;
  std::int64_t deadline = timeoutMs ? static_cast<std::int64_t>(NowMs()) + *timeoutMs : 0;
  bool first = true;
  while (true) {
    if (auto key = decoder_.Next()) return key;
    if (BreakPending()) return std::nullopt;
    std::uint32_t now = NowMs();
    decoder_.Timeout(now);
    if (auto key = decoder_.Next()) return key;
    int wait = MaxWaitSliceMs;
    if (timeoutMs) {
      std::int64_t left = deadline - static_cast<std::int64_t>(now);
      if (!first && left <= 0) return std::nullopt;
      wait = static_cast<int>(std::clamp<std::int64_t>(left, 0, wait));
    }
    if (decoder_.Holding()) wait = std::min(wait, static_cast<int>(KeyDecoder::EscTimeoutMs));
    first = false;
    ReadInput(wait);
  }
}

void NcursesFrontend::ReadInput(int waitMs) {
  // Waits for the first input, then takes whatever else has already arrived.
  wtimeout(stdscr, waitMs);
  wint_t value = 0;
  int result = wget_wch(stdscr, &value);
  wtimeout(stdscr, 0);
  while (result != ERR) {
    if (result == KEY_CODE_YES && value == KEY_RESIZE) {
      OnResize();
    } else if (result == KEY_CODE_YES) {
      decoder_.AddLibraryKey(static_cast<int>(value));
    } else {
      decoder_.AddCharacter(static_cast<char32_t>(value), NowMs());
    }
    result = wget_wch(stdscr, &value);
  }
}

void NcursesFrontend::OnResize() {
  drawnValid_ = false;
  clearok(curscr, TRUE);
  if (presented_ || LINES < ScreenRowCount || COLS < ScreenColumns) Draw();
}

void NcursesFrontend::Tone(std::optional<std::uint16_t> hz) {
  // The terminal has no speaker to hold a pitch: its bell marks the start of each tone.
  if (open_ && hz && !toneOn_) beep();
  toneOn_ = hz.has_value();
}

}  // namespace korvelin::platform

#include "platform/frontend/break_signal.h"

#include <atomic>
#include <csignal>

#include "platform/frontend/attention.h"

namespace korvelin::platform {

namespace {

// Process-wide because POSIX delivers signals to the process: the handler can only reach a
// lock-free atomic. Everything else about a break happens later, on the program's own thread.
std::atomic<bool> breakPending{false};  // NOLINT
static_assert(std::atomic<bool>::is_always_lock_free);

// Long work sees the break at its next attention point.
extern "C" void NoteBreak(int) {
  breakPending.store(true, std::memory_order_relaxed);
  WantAttention();
}

}  // namespace

void InstallBreakHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking terminal read returns at once, so the break is acted on promptly.
  action.sa_flags = 0;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

bool BreakPending() { return breakPending.load(std::memory_order_relaxed); }

void RequestBreak() { NoteBreak(0); }

void ClearBreak() { breakPending.store(false, std::memory_order_relaxed); }

}  // namespace korvelin::platform

#include "export/temporary_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace korvelin::exporter {

namespace {

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler may only read lock-free atomics and fixed memory: each slot holds one path, and
// its state says when the path may be read. A command has an output or two open at a time
// for each table it converts at once (at most 64).
enum SlotState : int { Free, Writing, Ready };
struct Slot {
  std::atomic<int> state{Free};
  std::array<char, 4096> path{};
};
std::array<Slot, 160> slots;  // NOLINT: reached from signal handlers
static_assert(std::atomic<int>::is_always_lock_free);

// Threads between creating a temporary file and tracking it, and whether an ending signal came:
// the handler, on whichever thread takes the signal, waits for them (they never wait for it),
// and no thread starts another creation once it came.
std::atomic<int> creating{0};
std::atomic<bool> ending{false};

extern "C" void RemoveAndEnd(int signalNumber) {
  ending.store(true);
  while (creating.load() > 0) {
  }
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == Ready) ::unlink(slot.path.data());
  }
  // Blocked while this handler runs, the signal ends the process once the handler returns.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// Tracking and forgetting take turns between threads (the handler takes no lock: it reads only
// slots that are Ready, whose path no one writes).
std::mutex slotsLock;

}  // namespace

void TrackTemporary(const std::string& path) {
  if (path.size() >= Slot{}.path.size()) return;
  const std::lock_guard<std::mutex> hold(slotsLock);
  for (Slot& slot : slots) {
    int expected = Free;
    if (!slot.state.compare_exchange_strong(expected, Writing)) continue;
    std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
    slot.state.store(Ready, std::memory_order_release);
    return;
  }
}

void ForgetTemporary(const std::string& path) {
  const std::lock_guard<std::mutex> hold(slotsLock);
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == Ready && path == slot.path.data()) {
      slot.state.store(Free, std::memory_order_release);
      return;
    }
  }
}

void RemoveTemporariesOnSignal() {
  struct sigaction action {};
  action.sa_handler = RemoveAndEnd;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : EndingSignals) {
    struct sigaction found {};
    if (sigaction(signalNumber, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber : EndingSignals) sigaddset(&held, signalNumber);
  pthread_sigmask(SIG_BLOCK, &held, &saved_);
  creating.fetch_add(1);
  if (ending.load()) {
    // The process is ending: the handler on another thread ends it without waiting for this one.
    creating.fetch_sub(1);
    for (;;) pause();
  }
}

SignalsHeld::~SignalsHeld() {
  creating.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

void RemoveTemporary(host::HostIo& io, std::string& path) noexcept {
  if (path.empty()) return;
  const int saved = errno;
  io.UnlinkAt(AT_FDCWD, path.c_str(), 0);
  errno = saved;
  ForgetTemporary(path);
  path.clear();
}

}  // namespace korvelin::exporter

#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace korvelin::exporter {

// A thread that lays part of a long run of records while the caller lays another part (or
// writes out lines laid before), for the outputs whose text costs more to make than to read
// and write; or that writes out an output's full buffer while the caller fills the next. The
// laying tasks only fill memory: their calls to the host stay on the caller's thread, in the
// order they had.
class HelperThread {
 public:
  HelperThread();
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // The cores this process may run on.
  static unsigned Cores();
  // The number of workers `--threads` defaults to: one fewer than the cores this process may
  // use that no other process is running on, at most three (beyond that the caller's own part
  // of the work, the reading and writing, bounds the time); none when fewer than three are
  // free, where a worker's hand-offs cost more than it takes over.
  static unsigned DefaultCount();
  // Whether a thread that writes an output behind, beside the caller's and `workers` others,
  // has a core of its own: sharing one with them costs more than the writing it takes over.
  // Never without workers: --threads 0 means no thread but the caller's.
  static bool WritingBehindWorthwhile(unsigned workers);
  // Starts `count` of them, or as many as the system lets this process have (none, too): the
  // work is the same with fewer.
  static std::vector<std::unique_ptr<HelperThread>> StartUpTo(unsigned count);
  // Waits for every one of `helpers`: what the first of them threw, if one did.
  static std::exception_ptr WaitAll(std::span<const std::unique_ptr<HelperThread>> helpers);

  // Starts `task`; Wait must follow before the next Start.
  void Start(std::function<void()> task);
  // Waits for the task to end, and throws what it threw.
  void Wait();

 private:
  void Serve();

  std::function<void()> task_;
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::atomic<bool> started_{false};
  std::atomic<bool> ended_{false};
  std::jthread thread_;  // last: it starts serving once everything above exists
};

// A moment's pause in a loop that waits by looking, which leaves the core's resources to the
// other threads on it.
inline void PauseLooking() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// How many times a waiting thread looks before it sleeps: a few microseconds, time for a
// worker that is about to finish, never long enough to burn a core another process could use.
inline constexpr int LooksBeforeSleep = 128;

// Waits until `flag` is true: looks a few microseconds, then sleeps until it is notified.
inline void AwaitFlag(const std::atomic<bool>& flag) {
  for (int i = 0; i < LooksBeforeSleep; ++i) {
    if (flag.load(std::memory_order_acquire)) return;
    PauseLooking();
  }
  while (!flag.load(std::memory_order_acquire)) flag.wait(false, std::memory_order_acquire);
}

// Sets `flag` and wakes a thread waiting in AwaitFlag.
inline void RaiseFlag(std::atomic<bool>& flag) {
  flag.store(true, std::memory_order_release);
  flag.notify_all();
}

}  // namespace korvelin::exporter

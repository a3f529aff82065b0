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
  // `tables` are converted at once: each has its share of the cores for its helpers.
  static void ShareCores(unsigned tables);
  // How many helpers are worth starting beside the caller's thread: as many as the cores
  // besides, at most three (beyond that the caller's own part of the work, the reading and
  // writing, bounds the time); none on one core.
  static unsigned Worthwhile();
  // Whether a thread that writes an output behind has a core of its own beside the caller's
  // and the helpers: sharing one with them costs more than the writing it takes over.
  static bool WritingBehindWorthwhile();
  // Starts that many.
  static std::vector<std::unique_ptr<HelperThread>> StartWorthwhile();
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

}  // namespace korvelin::exporter

#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvelin::exporter {

// Every thread of the export is made and waited for here: workers that format chunks of
// records into memory of their own while the caller reads the table and writes the output
// (the chunk pipeline's JobQueue). The formatting only fills memory: reads of memos, warnings
// and every call to the host stay on the caller's thread, in record order. Waits look for a
// few microseconds, then sleep until woken.

// The cores this process may run on.
unsigned Cores();
// The number of workers `--threads` defaults to: one fewer than the cores this process may
// use that no other process is running on, at most three (beyond that the caller's own part
// of the work, the reading and writing, bounds the time); none when fewer than three are
// free, where a worker's hand-offs cost more than it takes over.
unsigned DefaultWorkers();

// Workers that run one job (`job(slot)`) for each slot handed to them, in the order handed, and
// let the owner wait for the end of any one slot's job. A slot is handed again only after its
// job was awaited. What a job throws is rethrown by Await. The destructor drops the jobs not
// begun and waits for those under way.
class JobQueue {
 public:
  // Starts `count` threads, or as many as the system lets this process have (none, too: then
  // Count() is 0 and the owner runs its jobs itself).
  JobQueue(unsigned count, std::size_t slots, std::function<void(std::size_t)> job);
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  std::size_t Count() const { return threads_.size(); }
  void Hand(std::size_t slot);
  // Whether the slot's job has ended.
  bool Done(std::size_t slot) const { return done_[slot].load(std::memory_order_acquire); }
  // Waits for the slot's job to end, and throws what it threw.
  void Await(std::size_t slot);

 private:
  void Serve();

  std::function<void(std::size_t)> job_;
  std::mutex mutex_;
  std::condition_variable handed_;  // a slot was handed, or the queue stops
  std::deque<std::size_t> waiting_;
  bool stopping_ = false;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::vector<std::exception_ptr> failures_;
  std::vector<std::jthread> threads_;  // last: they serve once everything above exists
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

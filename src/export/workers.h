#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace korvelin::exporter {

// Every thread of the export is made and waited for here: workers that format records into
// memory of their own while the caller reads the table and writes the output (for the formats
// whose text costs more to make than to read and write): the chunk pipeline's (JobQueue), and
// the text plan's runs of tasks (TaskRun). The formatting only fills memory: reads of memos,
// warnings and every call to the host stay on the caller's thread, in record order. Waits look
// for a few microseconds, then sleep until woken.

// One thread that runs one task at a time for its owner.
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

// Workers beside the caller's thread, for the runs of tasks below.
class Workers {
 public:
  // Starts `count` threads, or as many as the system lets this process have (none, too).
  explicit Workers(unsigned count) : threads_(HelperThread::StartUpTo(count)) {}
  std::size_t Count() const { return threads_.size(); }

 private:
  friend class TaskRun;
  std::vector<std::unique_ptr<HelperThread>> threads_;
};

// Tasks 0 to n - 1, taken in turn by the workers (and by the caller, while it waits): the
// caller uses their results in order through Await, or waits for all of them with AwaitAll.
// The workers stop taking tasks when the run ends (End, or the destructor, which waits for
// the tasks under way: the memory they fill may go with the caller's frame).
class TaskRun {
 public:
  TaskRun(Workers& workers, std::size_t count, std::function<void(std::size_t)> task);
  ~TaskRun() { End(); }
  TaskRun(const TaskRun&) = delete;
  TaskRun& operator=(const TaskRun&) = delete;

  // Waits until task `i` is done (helping with later ones meanwhile): true; or false when no
  // one had taken it yet, and it is now the caller's to do its own way. For tasks that keep
  // their own failures: what a task throws is reported by AwaitAll only.
  bool Await(std::size_t i);
  // Takes tasks until none is left, waits for those under way, and throws what a task threw.
  void AwaitAll();
  // Stops the taking of tasks and waits for those under way. Never throws.
  void End() noexcept;

 private:
  void Take();  // a worker's loop: tasks until none is left
  void Do(std::size_t i);

  Workers& workers_;
  const std::size_t count_;
  std::function<void(std::size_t)> task_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::atomic<std::size_t> next_{0};
  bool running_ = false;
  std::mutex failing_;
  std::exception_ptr failure_;  // the first a task threw
};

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

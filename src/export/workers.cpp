#include "export/workers.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>

namespace korvelin::exporter {

namespace {

// Waits until `flag` is set, then clears it.
void Take(std::atomic<bool>& flag) {
  for (int i = 0; i < LooksBeforeSleep; ++i) {
    // Looking only reads, so the line holding the flag stays where it is until it changes.
    if (flag.load(std::memory_order_relaxed) && flag.exchange(false, std::memory_order_acquire)) {
      return;
    }
    PauseLooking();
  }
  for (;;) {
    flag.wait(false, std::memory_order_acquire);
    if (flag.exchange(false, std::memory_order_acquire)) return;
  }
}

void Give(std::atomic<bool>& flag) {
  flag.store(true, std::memory_order_release);
  flag.notify_one();
}

// Signals are the first thread's to take, as they were before any other; but a write of a
// thread's own to a pipe nobody reads, or past the size limit, ends the program as there.
void BlockSignals() {
  sigset_t others;
  sigfillset(&others);
  sigdelset(&others, SIGPIPE);
  sigdelset(&others, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &others, nullptr);
}

}  // namespace

HelperThread::HelperThread() : thread_([this] { Serve(); }) {}

HelperThread::~HelperThread() {
  stopping_ = true;
  Give(started_);
  // thread_ joins as it is destroyed, before the members it uses.
}

unsigned HelperThread::Cores() {
  // Asked once: the count may come from the file system, and a one-core machine asks at
  // every long run.
  static const unsigned count = [] {
    unsigned cores = std::thread::hardware_concurrency();
    // A container or taskset may leave this process fewer cores than the machine has:
    // threads beyond them would only take turns.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      cores = std::min(cores, static_cast<unsigned>(CPU_COUNT(&allowed)));
    }
    return std::max(cores, 1u);
  }();
  return count;
}

namespace {

// The threads running on the machine now besides this one (the kernel's count of runnable
// ones), or 0 when it cannot say.
unsigned OthersRunning() {
  std::FILE* stat = std::fopen("/proc/stat", "re");
  if (stat == nullptr) return 0;
  char line[256];
  unsigned running = 0;
  while (std::fgets(line, sizeof line, stat) != nullptr) {
    if (std::sscanf(line, "procs_running %u", &running) == 1) break;
  }
  std::fclose(stat);
  return running > 0 ? running - 1 : 0;
}

}  // namespace

unsigned HelperThread::DefaultCount() {
  const unsigned cores = Cores();
  const unsigned free = cores - std::min(cores, OthersRunning());
  return free < 3 ? 0 : std::min(free - 1, 3u);
}

std::vector<std::unique_ptr<HelperThread>> HelperThread::StartUpTo(unsigned count) {
  std::vector<std::unique_ptr<HelperThread>> helpers;
  try {
    while (helpers.size() < count) helpers.push_back(std::make_unique<HelperThread>());
  } catch (const std::exception&) {
    // No more threads to be had (a limit on processes or memory): those started do the work.
  }
  return helpers;
}

std::exception_ptr HelperThread::WaitAll(std::span<const std::unique_ptr<HelperThread>> helpers) {
  std::exception_ptr failure;
  for (const auto& helper : helpers) {
    try {
      helper->Wait();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  return failure;
}

void HelperThread::Start(std::function<void()> task) {
  task_ = std::move(task);
  Give(started_);
}

void HelperThread::Wait() {
  Take(ended_);
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void HelperThread::Serve() {
  BlockSignals();
  for (;;) {
    Take(started_);
    if (stopping_) return;
    try {
      task_();
    } catch (...) {
      failure_ = std::current_exception();
    }
    Give(ended_);
  }
}

TaskRun::TaskRun(Workers& workers, std::size_t count, std::function<void(std::size_t)> task)
    : workers_(workers),
      count_(count),
      task_(std::move(task)),
      done_(std::make_unique<std::atomic<bool>[]>(count)) {
  for (const auto& thread : workers_.threads_) thread->Start([this] { Take(); });
  running_ = true;
}

void TaskRun::Take() {
  for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) Do(i);
}

void TaskRun::Do(std::size_t i) {
  try {
    task_(i);
  } catch (...) {
    const std::lock_guard hold(failing_);
    if (!failure_) failure_ = std::current_exception();
  }
  RaiseFlag(done_[i]);
}

bool TaskRun::Await(std::size_t i) {
  while (!done_[i].load(std::memory_order_acquire)) {
    const std::size_t next = next_.fetch_add(1, std::memory_order_relaxed);
    if (next == i) return false;
    if (next < count_) {
      Do(next);
    } else {
      AwaitFlag(done_[i]);
    }
  }
  return true;
}

void TaskRun::AwaitAll() {
  Take();
  End();
  if (failure_) std::rethrow_exception(failure_);
}

void TaskRun::End() noexcept {
  if (!running_) return;
  running_ = false;
  next_.store(count_, std::memory_order_relaxed);
  HelperThread::WaitAll(workers_.threads_);
}

JobQueue::JobQueue(unsigned count, std::size_t slots, std::function<void(std::size_t)> job)
    : job_(std::move(job)), done_(std::make_unique<std::atomic<bool>[]>(slots)), failures_(slots) {
  try {
    while (threads_.size() < count) threads_.emplace_back([this] { Serve(); });
  } catch (const std::system_error&) {
    // No more threads to be had (a limit on processes or memory): those started do the work.
  }
}

JobQueue::~JobQueue() {
  {
    const std::lock_guard hold(mutex_);
    stopping_ = true;
  }
  handed_.notify_all();
  threads_.clear();  // joins them
}

void JobQueue::Hand(std::size_t slot) {
  done_[slot].store(false, std::memory_order_relaxed);
  {
    const std::lock_guard hold(mutex_);
    waiting_.push_back(slot);
  }
  handed_.notify_one();
}

void JobQueue::Await(std::size_t slot) {
  AwaitFlag(done_[slot]);
  if (failures_[slot]) std::rethrow_exception(std::exchange(failures_[slot], nullptr));
}

void JobQueue::Serve() {
  BlockSignals();
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock hold(mutex_);
      handed_.wait(hold, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      slot = waiting_.front();
      waiting_.pop_front();
    }
    try {
      job_(slot);
    } catch (...) {
      failures_[slot] = std::current_exception();
    }
    RaiseFlag(done_[slot]);
  }
}

}  // namespace korvelin::exporter

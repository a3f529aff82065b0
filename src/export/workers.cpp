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

unsigned Cores() {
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

unsigned DefaultWorkers() {
  const unsigned cores = Cores();
  const unsigned free = cores - std::min(cores, OthersRunning());
  return free < 3 ? 0 : std::min(free - 1, 3u);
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

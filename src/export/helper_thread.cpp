#include "export/helper_thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <csignal>
#include <utility>

namespace korvelin::exporter {

namespace {

// How long a side waits by looking before it sleeps: a run takes well under a millisecond to
// lay, and a wake-up from sleep can cost as much as the run.
constexpr int LooksBeforeSleep = 20000;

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

// Tables converted at once, which share the cores.
std::atomic<unsigned> tablesAtOnce{1};

unsigned CoresPerTable() { return std::max(HelperThread::Cores() / tablesAtOnce.load(), 1u); }

}  // namespace

void HelperThread::ShareCores(unsigned tables) { tablesAtOnce = std::max(tables, 1u); }

unsigned HelperThread::Worthwhile() { return std::min(CoresPerTable() - 1, 3u); }

bool HelperThread::WritingBehindWorthwhile() { return CoresPerTable() >= Worthwhile() + 2; }

std::vector<std::unique_ptr<HelperThread>> HelperThread::StartWorthwhile() {
  std::vector<std::unique_ptr<HelperThread>> helpers;
  for (unsigned i = 0; i < Worthwhile(); ++i) helpers.push_back(std::make_unique<HelperThread>());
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
  // Signals are the first thread's to take, as they were before this one; but a write of its
  // own to a pipe nobody reads, or past the size limit, ends the program as there.
  sigset_t others;
  sigfillset(&others);
  sigdelset(&others, SIGPIPE);
  sigdelset(&others, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &others, nullptr);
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

}  // namespace korvelin::exporter

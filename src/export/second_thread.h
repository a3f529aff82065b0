#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

namespace korvelin::exporter {

// A thread that lays part of a long run of records while the caller lays the rest (or writes
// out lines laid before), for the outputs whose text costs more to make than to read and write
// (the digits of doubles, dates from day numbers). Its tasks only fill memory: every call to
// the host stays on the caller's thread, in the order it had.
class SecondThread {
 public:
  SecondThread();
  ~SecondThread();
  SecondThread(const SecondThread&) = delete;
  SecondThread& operator=(const SecondThread&) = delete;

  // Whether a second thread is worth starting: the machine runs two at once.
  static bool Worthwhile() { return Spare() > 0; }
  // How many threads the machine runs at once beside the caller's.
  static unsigned Spare();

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

}  // namespace korvelin::exporter

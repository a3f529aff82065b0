#include "platform/frontend/attention.h"

#include <csignal>

namespace korvelin::platform {

RefreshTicker::RefreshTicker(std::chrono::milliseconds period) {
  // The ticker takes no signals: the break handlers run on the program's thread, whose
  // blocking reads they interrupt.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread_ = std::thread([this, period] {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return stopping_; })) WantAttention();
  });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

RefreshTicker::~RefreshTicker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

}  // namespace korvelin::platform

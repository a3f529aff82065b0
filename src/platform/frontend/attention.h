#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvelin::platform {

// Asks the program's own thread to look up from long work at its next attention point (see
// Console::Attend): raised when a frame is due on the terminal and when a break arrives.
// Testing it is one relaxed load, so the tightest loops may do it every turn; setting it is
// async-signal-safe.
inline std::atomic<bool> AttentionFlag{false};  // NOLINT: reached from handlers and the ticker
static_assert(std::atomic<bool>::is_always_lock_free);

inline bool AttentionWanted() { return AttentionFlag.load(std::memory_order_relaxed); }
inline void WantAttention() { AttentionFlag.store(true, std::memory_order_relaxed); }
// Clears the request; true when there was one.
inline bool TakeAttention() { return AttentionFlag.exchange(false, std::memory_order_relaxed); }

// While it lives, raises the attention flag every `period`, so that what the program writes
// to the emulated screen reaches the terminal within that time even when it reads no keys.
// Only the flag is shared with the program's thread: the drawing stays on that thread.
class RefreshTicker {
 public:
  static constexpr std::chrono::milliseconds DefaultPeriod{10};

  explicit RefreshTicker(std::chrono::milliseconds period = DefaultPeriod);
  ~RefreshTicker();
  RefreshTicker(const RefreshTicker&) = delete;
  RefreshTicker& operator=(const RefreshTicker&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korvelin::platform

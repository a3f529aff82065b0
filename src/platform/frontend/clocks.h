#pragma once

#include <cstdint>

#include "platform/frontend/frontend.h"

namespace korvelin::platform {

// The host's local time.
class SystemClock final : public Clock {
 public:
  std::uint32_t MsSinceMidnight() override;
  DosDate Today() override;
  void SleepMs(std::uint32_t ms) override;

 private:
  std::int64_t midnightMs_ = -1;  // local midnight in ms since the epoch
};

// Time that moves only when told to: SleepMs and Advance move it on, across midnight too.
class FakeClock final : public Clock {
 public:
  static constexpr std::uint32_t MsPerDay = 86'400'000;

  std::uint32_t MsSinceMidnight() override { return ms_; }
  DosDate Today() override { return today_; }
  void SleepMs(std::uint32_t ms) override { Advance(ms); }

  void Advance(std::uint32_t ms);
  void Set(std::uint32_t msSinceMidnight) { ms_ = msSinceMidnight % MsPerDay; }
  void SetToday(DosDate date) { today_ = date; }

 private:
  std::uint32_t ms_ = 9 * 3'600'000;  // 09:00
  DosDate today_{2026, 12, 20, 0};
};

}  // namespace korvelin::platform

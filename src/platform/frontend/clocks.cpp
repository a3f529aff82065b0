/*
 * Supplies the time and date in two ways, from the host's local clock and from stored values that
 * only the program moves. The host side caches local midnight and answers by subtraction,
 * recomputing it when the clock moves behind it or a full day past it. The fake side folds any
 * advance into a time of day and carries whole days into its date.
 */
#include "platform/frontend/clocks.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace korvelin::platform {

std::uint32_t SystemClock::MsSinceMidnight() {
  using namespace std::chrono;
  std::int64_t nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Local midnight is worked out once a day: the clock is read on hot paths.
  if (midnightMs_ < 0 || nowMs < midnightMs_ || nowMs - midnightMs_ >= 86'400'000) {
    std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::int64_t sinceMidnight = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
    // Both terms are whole seconds, so the milliseconds survive in the later subtraction: at
    // 09:00:00.250 sinceMidnight is 32400 and the method returns 32400250.
    midnightMs_ = (nowMs / 1000 - sinceMidnight) * 1000;
  }
  return static_cast<std::uint32_t>(nowMs - midnightMs_);
}

DosDate SystemClock::Today() {
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  return DosDate{static_cast<std::uint16_t>(local.tm_year + 1900),
                 static_cast<std::uint8_t>(local.tm_mon + 1), static_cast<std::uint8_t>(local.tm_mday),
                 static_cast<std::uint8_t>(local.tm_wday)};
}

void SystemClock::SleepMs(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void FakeClock::Advance(std::uint32_t ms) {
  // Summed in 64 bits because ms may be close to 2^32, which would wrap a 32-bit total.
  std::uint64_t total = static_cast<std::uint64_t>(ms_) + ms;
  if (total >= MsPerDay) {
    // Past midnight the date moves on with the day of the week.
    using namespace std::chrono;
    auto elapsedDays = static_cast<int>(total / MsPerDay);
    // Going through sys_days handles month ends and leap years: 31 December at 23:59:59 plus 2000
    // ms gives one elapsed day, 1 January and ms_ = 1000.
    year_month_day date{sys_days{year{today_.year} / today_.month / today_.day} + days{elapsedDays}};
    today_.year = static_cast<std::uint16_t>(static_cast<int>(date.year()));
    today_.month = static_cast<std::uint8_t>(static_cast<unsigned>(date.month()));
    today_.day = static_cast<std::uint8_t>(static_cast<unsigned>(date.day()));
    today_.dayOfWeek = static_cast<std::uint8_t>((today_.dayOfWeek + elapsedDays) % 7);
  }
  ms_ = static_cast<std::uint32_t>(total % MsPerDay);
}

}  // namespace korvelin::platform

/*
 * Runs a headless frontend on a fake clock to check how scripted waits and keys answer timed,
 * polling and unbounded reads.
 */
#include "platform/frontend/headless_frontend.h"

#include <gtest/gtest.h>

namespace korvelin::platform {
namespace {

TEST(HeadlessFrontend, ScriptedWaitsAnswerTimedReadsAndOnlyMissingKeysThrow) {
  FakeClock clock;
  HeadlessFrontend frontend(clock);
  frontend.PushWait(300);
  const std::uint32_t start = clock.MsSinceMidnight();
  // This read uses 200 of the scripted 300 ms and leaves 100 for the next one.
  EXPECT_FALSE(frontend.ReadKey(200));
  EXPECT_EQ(clock.MsSinceMidnight() - start, 200u);
  EXPECT_FALSE(frontend.ReadKey(100)) << "the script's wait ends exactly at the deadline";
  EXPECT_EQ(clock.MsSinceMidnight() - start, 300u);
  EXPECT_TRUE(frontend.ScriptEmpty());
  EXPECT_FALSE(frontend.ReadKey(0));
  EXPECT_THROW(frontend.ReadKey(100), ScriptExhausted);
  EXPECT_THROW(frontend.ReadKey(std::nullopt), ScriptExhausted);

  frontend.PushWait(50);
  frontend.PushText("k");
  // An unbounded read passes through the wait to the key behind it: 300 + 50 = 350.
  EXPECT_EQ(frontend.ReadKey(std::nullopt), KeyCode::Char('k'));
  EXPECT_EQ(clock.MsSinceMidnight() - start, 350u);
}

}  // namespace
}  // namespace korvelin::platform

// Built into every test binary (tests/CMakeLists.txt): the break and attention flags are
// process-wide, as signals are, so every test starts with neither raised, whatever the test
// before it left behind.
#include <gtest/gtest.h>

#include "platform/frontend/attention.h"
#include "platform/frontend/break_signal.h"

namespace {

class BreakGuard : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    korvelin::platform::ClearBreak();
    korvelin::platform::TakeAttention();
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new BreakGuard);
  return true;
}();

}  // namespace

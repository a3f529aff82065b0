#pragma once

#include <gtest/gtest.h>

#include "platform/frontend/attention.h"
#include "platform/frontend/break_signal.h"

namespace korvelin::testing {

// The break and attention flags are process-wide, as signals are: every test starts with
// neither raised, whatever the test before it left behind.
class BreakGuard : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    platform::ClearBreak();
    platform::TakeAttention();
  }
};

// Registered once per test binary that includes this header, before any test runs.
inline const bool BreakGuardRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new BreakGuard);
  return true;
}();

}  // namespace korvelin::testing

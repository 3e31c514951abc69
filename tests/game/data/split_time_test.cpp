// The split of a time into hours, minutes, seconds and thousandths.
#include <gtest/gtest.h>

#include <cmath>

#include "game/data/split_time.h"
#include "platform/sys/error.h"

namespace {

using qv::Single;

TEST(SplitTime, OfEveryClockValueMatchesWholeMilliseconds) {
  // Steps of a tenth of a second from 0 to 3600.0, so the last tick is the only one that reaches
  // an hour.
  for (int ticks = 0; ticks <= 36000; ++ticks) {
    Single t = static_cast<Single>(ticks / 10.0);
    qv::Int h;
    Single m, s, ms;
    modRoutine::SplitTime(t, h, m, s, ms);
    // One tick is 100 ms, so the expected parts come from exact integer arithmetic: tick 657 is
    // 65700 ms, giving 1 minute, 5 seconds and 700.
    int whole = ticks * 100;
    ASSERT_EQ(h, whole / 3600000) << ticks;
    ASSERT_EQ(m, whole / 60000 % 60) << ticks;
    ASSERT_EQ(s, whole / 1000 % 60) << ticks;
    ASSERT_EQ(ms, whole % 1000) << ticks;
  }
}

TEST(SplitTime, Examples) {
  struct Case {
    Single t;
    qv::Int h;
    Single m, s, ms;
  } cases[] = {
      {0, 0, 0, 0, 0},          {59.6f, 0, 0, 59, 600}, {37.5f, 0, 0, 37, 500}, {3750, 1, 2, 30, 0},
      {17.0f, 0, 0, 17, 0},     {65.7f, 0, 1, 5, 700},  {62.4996f, 0, 1, 2, 500}, {0.0014f, 0, 0, 0, 1}, {0.0016f, 0, 0, 0, 2},
      {86399.5f, 23, 59, 59, 500},
  };
  for (const Case& c : cases) {
    qv::Int h;
    Single m, s, ms;
    modRoutine::SplitTime(c.t, h, m, s, ms);
    EXPECT_EQ(h, c.h) << c.t;
    EXPECT_EQ(m, c.m) << c.t;
    EXPECT_EQ(s, c.s) << c.t;
    EXPECT_EQ(ms, c.ms) << c.t;
  }
  qv::Int h;
  Single m, s, ms;
  // 3e9 seconds are about 833,333 hours.
  EXPECT_THROW(modRoutine::SplitTime(3e9f, h, m, s, ms), qv::Error);  // hours beyond an Int
  EXPECT_THROW(modRoutine::SplitTime(std::nanf(""), h, m, s, ms), qv::Error);
}

}  // namespace

/*
 * Checks the random number generator against known draws and the clock against a fake one. Both
 * are shared by the whole process, so the tests reset the generator before drawing and take
 * scripted sources and fake clocks out again.
 */
#include <gtest/gtest.h>

#include "platform/sys/clock.h"
#include "platform/sys/random.h"

namespace {

using namespace qv::sys;

TEST(Random, GivesTheLanguageGeneratorSequenceFromPowerOn) {
  ResetRandom();
  // The first draws of the 24-bit generator from its power-on state.
  EXPECT_FLOAT_EQ(Rnd(), 0.7055475f);
  EXPECT_FLOAT_EQ(Rnd(), 0.533424f);
  EXPECT_FLOAT_EQ(Rnd(), 0.5795186f);
  ResetRandom();
  for (int i = 0; i < 10000; ++i) {
    float r = Rnd();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }
}

TEST(Random, SameSeedSameSequenceAndScriptedDraws) {
  ResetRandom();
  Randomize(12345.5);
  float a = Rnd();
  ResetRandom();
  Randomize(12345.5);
  EXPECT_EQ(Rnd(), a);
  SetRandomSource([] { return 0.99f; });
  // 0.99 * 3 is 2.97, which is cut to 2, the highest result below 3.
  EXPECT_EQ(RandomBelow(3), 2);
  SetRandomSource(nullptr);
}

TEST(Clock, FakeClockReplacesTheClockInForce) {
  FakeClock fake(100.0);
  SetClock(&fake);
  EXPECT_EQ(Seconds(), 100.0);
  fake.Advance(0.031);
  EXPECT_DOUBLE_EQ(Seconds(), 100.031);
  // fake is a local variable, so it must not stay in force after the test.
  SetClock(nullptr);
  double a = Seconds();
  EXPECT_GE(Seconds(), a);
}

}  // namespace

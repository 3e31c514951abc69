/*
 * Checks the rules applied to a pick after the scene has been searched, using hand-made hits and
 * no renderer. ApplyPick returns whether the hit is within the limit and leaves the details in the
 * globals PickEdge, PickDist and PathReach, which the tests preset and read back.
 */
#include <gtest/gtest.h>

#include "game/data/mod_declare_var.h"
#include "game/engine/picks.h"

namespace {

using modRoutine::ApplyPick;
using modRoutine::PickFacts;
using qv::game::Vector3;

TEST(PickRules, MissLeavesPathReach) {
  modDeclareVar::PathReach = 123;
  modDeclareVar::PickDist = 9;
  EXPECT_EQ(ApplyPick(std::nullopt, {0, 0, 0}, 10), qv::kFalse);
  EXPECT_EQ(modDeclareVar::PickEdge, -1);
  EXPECT_EQ(modDeclareVar::PickDist, 0);
  EXPECT_EQ(modDeclareVar::PathReach, 123);
}

TEST(PickRules, LimitIsInclusiveAndDistanceIsHorizontal) {
  struct Case {
    Vector3 world;
    float limit;
    qv::Int result;
    float dist;
  } cases[] = {
      {{3, 50, 4}, 5, qv::kTrue, 5},        // exactly at the limit; the height does not count
      {{3, -7, 4}, 4.999f, qv::kFalse, 5},  // just beyond, the distance still kept
      {{0, -30, 0}, 0, qv::kTrue, 0},       // straight below
  };
  for (const auto& c : cases) {
    modDeclareVar::PathReach = 0;
    PickFacts hit{{0, 0, 0}, {1, 0, 0}, c.world};
    // The eye is at (0, 10, 0), so the first two rows measure sqrt(3 * 3 + 4 * 4) = 5.
    EXPECT_EQ(ApplyPick(hit, {0, 10, 0}, c.limit), c.result);
    EXPECT_FLOAT_EQ(modDeclareVar::PickDist, c.dist);
    // A hit sets the reach even when it lies beyond the limit.
    EXPECT_EQ(modDeclareVar::PathReach, 200);
  }
}

TEST(PickRules, EdgeLengthRoundsHalfToEvenAndSaturates) {
  struct Case {
    Vector3 from, to;
    qv::Int edge;
  } cases[] = {
      {{0, 0, 0}, {0, 9, 0}, 0},                    // differs only in Y
      {{0, 0, 0}, {2.5f, 0, 0}, 2},
      {{1, 0, 0}, {1, 3, 3.5f}, 4},
      {{0, 0, 0}, {3, 0, 4}, 5},
      {{-20000, 0, 0}, {20000, 0, 0}, 32767},       // too long for an Int
      {{0, 0, 0}, {0, 0, 1e30f}, 32767},
  };
  // Y is left out: the third row measures 3.5 along Z and rounds to 4.
  for (const auto& c : cases) EXPECT_EQ(modRoutine::PickEdgeOf(c.from, c.to), c.edge);
}

}  // namespace

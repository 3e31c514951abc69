#include <gtest/gtest.h>

#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/race/start_grid.h"

namespace {

namespace dv = modDeclareVar;
using qv::Single;

void ClearPath() {
  for (auto& row : dv::TrackPath) row.fill(0);
}

void SetPoint(int k, double x, double z, Single y) {
  dv::TrackPath[0][k] = static_cast<Single>(x);
  dv::TrackPath[1][k] = y;
  dv::TrackPath[2][k] = static_cast<Single>(z);
}

TEST(StartGrid, SlotsAlternateSidesBehindTheStart) {
  ClearPath();
  modRoutine::SetGridPositions();
  for (int n = 1; n <= 12; ++n) {
    EXPECT_EQ(dv::GridSlot[n].X, -330.0f + 30.0f * static_cast<Single>(n - 1)) << n;
    EXPECT_EQ(dv::GridSlot[n].Z, n % 2 ? -20.0f : 20.0f) << n;
    EXPECT_EQ(dv::GridSlot[n].Y, 0.0f) << n;  // an empty path gives no height
  }
  EXPECT_THROW(modRoutine::GridHeight(0), qv::Error);
  EXPECT_THROW(modRoutine::GridHeight(13), qv::Error);
}

TEST(StartGrid, HeightsOnAStraightComeFromTheFirstPointInTheRing) {
  // Points along +X, point 503 at the origin, each at its own height.
  ClearPath();
  dv::TrackPath[0][0] = 1000;
  for (int k = 1; k <= 1000; ++k) SetPoint(k, k - 503, 0, static_cast<Single>(k) * 0.5f);
  modRoutine::SetGridPositions();
  // Scanning from point 3 up, the first point closer than 160 is 158 behind the slot: for slot 1
  // (-330, -20) that is point 15 at X -488, for slot 12 (0, 20) point 345 at X -158.
  EXPECT_EQ(dv::GridSlot[1].Y, 15 * 0.5f + 0.5f);
  EXPECT_EQ(dv::GridSlot[12].Y, 345 * 0.5f + 0.5f);
  EXPECT_EQ(dv::GridSlot[2].Y, 45 * 0.5f + 0.5f);
}

TEST(StartGrid, HeightsOnACurve) {
  // A circle of radius 250 starting at the origin along +X and turning toward +Z.
  ClearPath();
  const int n = 1571;
  dv::TrackPath[0][0] = n;
  for (int k = 1; k <= n; ++k) {
    double a = (k - 3) / 250.0;
    SetPoint(k, 250 * std::sin(a), 250 * (1 - std::cos(a)), static_cast<Single>(k));
  }
  modRoutine::SetGridPositions();
  // Slot 12 (0, 20): the curve leaves the 60 ring 60 points ahead of the start.
  EXPECT_EQ(dv::GridSlot[12].Y, 63.5f);
  // Slot 1 (-330, -20) lies outside the circle, more than 160 from every point.
  EXPECT_EQ(dv::GridSlot[1].Y, 0.0f);
}

TEST(StartGrid, RingIsStrictAndProbesFollowThePathOrder) {
  dv::GridSlot[12] = {0, 0, 20};
  struct Case {
    const char* what;
    int n;
    std::vector<std::pair<int, double>> points;  // point, distance along X from the slot
    Single expect;
  } cases[] = {
      {"exactly 60 and 160 do not count", 10, {{4, 60}, {5, 160}}, 0},
      {"60.01 counts", 10, {{4, 60.01}}, 4.5f},
      {"159.99 counts", 10, {{6, 159.99}}, 6.5f},
      {"the first in order wins over the nearer to 110", 10, {{4, 155}, {7, 110}}, 4.5f},
      {"point 2 comes after the wrap", 10, {{2, 100}, {9, 300}}, 2.5f},
      {"point 2 loses to a later point before the wrap", 10, {{2, 100}, {9, 100}}, 9.5f},
      {"point N and point 1 are never probed", 10, {{10, 100}, {1, 100}}, 0},
      {"a path of three points probes only point 2", 3, {{3, 100}, {2, 100}}, 2.5f},
  };
  for (const Case& c : cases) {
    ClearPath();
    dv::TrackPath[0][0] = static_cast<Single>(c.n);
    for (int k = 1; k <= c.n; ++k) SetPoint(k, 1000, 20, 0);
    for (auto [k, d] : c.points) SetPoint(k, d, 20, static_cast<Single>(k));
    EXPECT_EQ(modRoutine::GridHeight(12), c.expect) << c.what;
  }
}

}  // namespace

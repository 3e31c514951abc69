// Probes of the track meshes along their paths: the road lies at the ride height under the path,
// the probes of the driving step find it, the walls stop the vehicles, the grid is flat and clear.
#include <gtest/gtest.h>

#include <cmath>

#include "folder_fixture.h"
#include "game/data/mod_declare_var.h"
#include "game/data/track_list.h"
#include "game/race/start_grid.h"
#include "game/race/track_path.h"
#include "ray_caster.h"
#include "tools/gamegen/tracks.h"
#include "tools/gamegen/vehicles.h"

namespace qv::gamegen::test {
namespace {

struct Track {
  qv::game::RaceTrack record;
  std::vector<qv::game::RoadPoint> path;
  qv::rm::XMesh mesh, detail1, detail2;
};

class TrackProbe : public ::testing::TestWithParam<int> {
 protected:
  static Track Load(int i) {
    std::vector<qv::game::RaceTrack> list = qv::game::DecodeTrackList(FindFile("TrackCount.trk")->bytes);
    Track t;
    t.record = list[size_t(i)];
    std::string dir = "Road&Track\\" + t.record.Folder;
    t.path = qv::game::DecodeRoadFile(FindFile(dir + t.record.RoadFile)->bytes).Points;
    t.mesh = Parse(FindMesh("RACE", t.record.MeshFile)->bytes, t.record.MeshFile);
    t.detail1 = Parse(FindFile(dir + "Sfondi\\I-Serie.X")->bytes, "I-Serie.X");
    t.detail2 = Parse(FindFile(dir + "Sfondi\\II-Serie.X")->bytes, "II-Serie.X");
    return t;
  }
};

V3 P(const qv::game::RoadPoint& p) { return {p.X, p.Y, p.Z}; }

TEST_P(TrackProbe, RoadLiesAtTheRideHeightAndTheProbesFindIt) {
  Track t = Load(GetParam());
  SCOPED_TRACE(t.record.NameRace);
  RayCaster rc;
  rc.Add(t.mesh);
  rc.Add(t.detail1);
  rc.Add(t.detail2);
  const size_t n = t.path.size();
  for (int k = 0; k < 100; ++k) {
    size_t i = 2 + (n - 4) * size_t(k) / 100;
    const auto& p = t.path[i];
    V3 at = P(p);
    // Dropped straight down: the road, kRideHeight below.
    auto down = rc.Cast(at, {0, -1, 0}, 40);
    ASSERT_TRUE(down.has_value()) << "point " << i + 1;
    EXPECT_NEAR(down->t, kRideHeight, 1.0) << "point " << i + 1;
    EXPECT_EQ(down->mesh, 0u) << "scenery over the road at point " << i + 1;
    // The ground-ahead probe (about 10 degrees below the vehicle's nose, which follows the path's
    // slope) finds ground within 34 and may pitch on it.
    V3 fwd = Unit({p.DirX, 0, p.DirZ});
    V3 dir = Unit(Unit({p.DirX, p.DirY, p.DirZ}) + V3{0, -0.174, 0});
    auto ahead = rc.Cast(at, dir, 60);
    ASSERT_TRUE(ahead.has_value()) << "point " << i + 1;
    double horiz = ahead->t * std::hypot(dir.x, dir.z);
    EXPECT_LE(horiz, 34.0) << "point " << i + 1;
    EXPECT_GT(PickEdge(rc.MeshOf(*ahead), ahead->face), 1) << "point " << i + 1;
    // Sideways from the edge of the lanes: a wall within reach on both sides.
    V3 right{fwd.z, 0, -fwd.x};
    for (double side : {-1.0, 1.0}) {
      // From a vehicle's frame in the outer lane, at the ride height over the banked road there.
      V3 from = at + right * (35.0 * side);
      auto road = rc.Cast(from + V3{0, 10, 0}, {0, -1, 0}, 40);
      ASSERT_TRUE(road.has_value());
      from.y += 10 - road->t + kRideHeight;
      EXPECT_NEAR(road->t - 10, kRideHeight, 1.5) << "lane height at point " << i + 1;
      auto wall = rc.Cast(from, right * side, 40);
      ASSERT_TRUE(wall.has_value()) << "side " << side << " point " << i + 1;
      EXPECT_NEAR(wall->t, kWallInner - 35.0, 1.5) << "side " << side << " point " << i + 1;
      EXPECT_EQ(PickEdge(rc.MeshOf(*wall), wall->face), 0);
    }
  }
}

TEST_P(TrackProbe, GridIsFlatAndClear) {
  Track t = Load(GetParam());
  SCOPED_TRACE(t.record.NameRace);
  RayCaster rc;
  rc.Add(t.mesh);
  rc.Add(t.detail1);
  rc.Add(t.detail2);
  for (double x = -330; x <= 160; x += 10)
    for (double z = -20; z <= 20; z += 10) {
      auto hit = rc.Cast({x, 60, z}, {0, -1, 0}, 100);
      ASSERT_TRUE(hit.has_value()) << x << "," << z;
      EXPECT_NEAR(60 - hit->t, -kRideHeight, 1e-3) << x << "," << z;
      EXPECT_EQ(hit->mesh, 0u);
    }
  // On the flat start the ground-ahead probe of a 640 x 480 screen (pixel row 351, about 10
  // degrees down) finds the road within its reach of 30 and beyond the 14 that lifts the nose.
  for (double x = -330; x <= 0; x += 30) {
    auto ahead = rc.Cast({x, 0, 20}, Unit({1, -111.5 / 640.0, 0}), 60);
    ASSERT_TRUE(ahead.has_value());
    double horiz = ahead->t * Unit({1, -111.5 / 640.0, 0}).x;
    EXPECT_LT(horiz, 30.0);
    EXPECT_GT(horiz, 14.0);
  }
  // The grid heights the race computes from the path: the path's height at the start + 0.5,
  // or 0 where a slot has no path point in its ring (behind the start of a point-to-point road).
  modRoutine::LoadTrackPathFrom(qv::sys::ResolvePath(GameDir(), "Road&Track\\" + t.record.Folder), t.record.RoadFile);
  modRoutine::SetGridPositions();
  for (int s = 1; s <= 12; ++s) {
    float y = modDeclareVar::GridSlot[size_t(s)].Y;
    EXPECT_TRUE(y == 0.5f || (t.record.TypeTrack != 0 && y == 0.0f)) << "slot " << s << " " << y;
  }
}

TEST_P(TrackProbe, SceneryKeepsOffTheRoad) {
  Track t = Load(GetParam());
  SCOPED_TRACE(t.record.NameRace);
  for (const qv::rm::XMesh* m : {&t.detail1, &t.detail2}) {
    EXPECT_FALSE(m->faces.empty());
    for (const auto& v : m->vertices) {
      double nearest = 1e9;
      for (size_t i = 0; i < t.path.size(); i += 4)
        nearest = std::min(nearest, std::hypot(double(v.x) - t.path[i].X, double(v.z) - t.path[i].Z));
      ASSERT_GT(nearest, kWallInner + kWallThickness + 3) << v.x << "," << v.z;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllTracks, TrackProbe, ::testing::Range(0, 19));

// A vehicle's path point trails it by up to 200 and a point-to-point race is finished 100 points
// before the path's end, so the vehicle crosses the finish some 100 units past the last point:
// the road runs on there, and further on a wall that the probes read as a wall closes it.
struct Roads : TrackProbe {
  using TrackProbe::Load;
};
TEST(PointToPointRoads, RunOnPastTheirFinishAndAreClosedByAWall) {
  const size_t tracks = qv::game::DecodeTrackList(FindFile("TrackCount.trk")->bytes).size();
  int roads = 0;
  for (size_t i = 0; i < tracks; ++i) {
    Track t = Roads::Load(int(i));
    if (t.record.TypeTrack == 0) continue;
    ++roads;
    SCOPED_TRACE(t.record.NameRace);
    RayCaster rc;
    rc.Add(t.mesh);
    rc.Add(t.detail1);
    rc.Add(t.detail2);
    const auto& last = t.path.back();
    const V3 fwd = Unit({last.DirX, 0, last.DirZ});
    for (double ahead = 0; ahead <= 200; ahead += 20) {
      auto down = rc.Cast(P(last) + fwd * ahead + V3{0, 20, 0}, {0, -1, 0}, 80);
      ASSERT_TRUE(down.has_value()) << ahead << " past the end";
      EXPECT_EQ(down->mesh, 0u) << ahead << " past the end";
      EXPECT_GT(PickEdge(rc.MeshOf(*down), down->face), 1) << "road " << ahead << " past the end";
    }
    V3 from = P(last) + fwd * 240 + V3{0, 40, 0};
    auto road = rc.Cast(from, {0, -1, 0}, 120);
    ASSERT_TRUE(road.has_value());
    from.y += kRideHeight - road->t;
    auto wall = rc.Cast(from, fwd, 200);
    ASSERT_TRUE(wall.has_value()) << "the road is closed";
    EXPECT_EQ(PickEdge(rc.MeshOf(*wall), wall->face), 0) << "by a wall";
  }
  EXPECT_GT(roads, 0);
}

}  // namespace
}  // namespace qv::gamegen::test

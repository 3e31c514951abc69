// Vehicle meshes at the game's scales: bodies span the zones the dents rely on, wheels and
// riders reach the road, and the probes cast from inside the player's vehicle leave it unseen.
#include <gtest/gtest.h>

#include <algorithm>

#include "folder_fixture.h"
#include "game/data/vehicle_setup.h"
#include "ray_caster.h"
#include "tools/gamegen/default_data.h"
#include "tools/gamegen/vehicles.h"

namespace qv::gamegen::test {
namespace {

using qv::game::VehicleRec;

struct Box {
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9, z0 = 1e9, z1 = -1e9;
};

Box Bounds(const qv::rm::XMesh& m, double scale, V3 offset) {
  Box b;
  for (const auto& v : m.vertices) {
    double x = v.x * scale + offset.x, y = v.y * scale + offset.y, z = v.z * scale + offset.z;
    b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
    b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    b.z0 = std::min(b.z0, z), b.z1 = std::max(b.z1, z);
  }
  return b;
}

qv::game::VehicleSetupFile Table() { return qv::game::DecodeVehicleSetup(FindFile("SetUpCar.cfg")->bytes); }

std::string Dir(const VehicleRec& v) { return (v.Kind == 0 ? "Car\\" : "Moto\\") + v.Files.Dir; }

qv::rm::XMesh Body(const VehicleRec& v) { return Parse(FindMesh("CAR", v.Files.MeshFile)->bytes, v.Files.MeshFile); }
qv::rm::XMesh Part(const VehicleRec& v, const std::string& name) { return Parse(FindFile(Dir(v) + name)->bytes, name); }

const V3 kBodyMove{0, -2, -1};

TEST(VehicleMeshes, CarBodiesSpanTheDentZonesAndStandOnTheRoad) {
  qv::game::VehicleSetupFile t = Table();
  std::vector<int> cars;
  for (int i = 0; i <= t.MaxCar; ++i) cars.push_back(i);
  cars.push_back(qv::game::kItalianPolice);
  cars.push_back(qv::game::kUsaPolice);
  for (int i : cars) {
    const VehicleRec& v = t.Records[size_t(i)];
    SCOPED_TRACE(v.Files.MeshFile);
    Box b = Bounds(Body(v), 30, kBodyMove);
    EXPECT_NEAR(b.z0, -29, 0.2);
    EXPECT_NEAR(b.z1, 7, 0.2);
    EXPECT_LE(b.x1, 8.0);
    EXPECT_GE(b.x0, -8.0);
    EXPECT_GT(b.y0, -kRideHeight);  // clear of the road
    EXPECT_LT(b.y0, -2.5);
    EXPECT_GT(b.y1, 1.0);
    // The wheels, at their pivots and scale 30, touch the road 5 units below the frame.
    for (auto [file, at] : {std::pair{&v.Files.Wheel1File, 0}, {&v.Files.Wheel2File, 3}, {&v.Files.Wheel3File, 6}}) {
      V3 pos{v.WheelPos[size_t(at)], v.WheelPos[size_t(at) + 1], v.WheelPos[size_t(at) + 2]};
      Box w = Bounds(Part(v, *file), 30, pos);
      EXPECT_NEAR(w.y0, -kRideHeight, 0.2) << *file;
    }
  }
}

TEST(VehicleMeshes, MotorbikesAndRidersReachTheRoad) {
  qv::game::VehicleSetupFile t = Table();
  for (int i = 0; i <= t.MaxMoto; ++i) {
    const VehicleRec& v = t.Records[size_t(qv::game::kFirstMoto + i)];
    SCOPED_TRACE(v.Files.MeshFile);
    for (auto [file, at] : {std::pair{&v.Files.Wheel1File, 0}, {&v.Files.Wheel3File, 6}}) {
      V3 pos{v.WheelPos[size_t(at)], v.WheelPos[size_t(at) + 1], v.WheelPos[size_t(at) + 2]};
      EXPECT_NEAR(Bounds(Part(v, *file), 35, pos).y0, -kRideHeight, 0.2) << *file;
    }
    // In a full wheelie the driving step turns the bike nose up by 0.35 about a point 15 behind
    // the frame: the rear tyre stays on the road, neither sunk into it nor lifted off.
    {
      const auto wheel = Part(v, v.Files.Wheel3File);
      double lowest = 1e9;
      const double c = std::cos(0.35), s = std::sin(0.35);
      for (const auto& p : wheel.vertices) {
        const double y = p.y * 35 + v.WheelPos[7], z = p.z * 35 + v.WheelPos[8] + 15;
        lowest = std::min(lowest, z * s + y * c);
      }
      EXPECT_NEAR(lowest, -kRideHeight, 0.5) << "the rear tyre in a wheelie";
    }
    // A leg put down reaches the road from its pivot at height 0.9.
    EXPECT_NEAR(Bounds(Part(v, "GambGiuS.X"), 30, {-2, 0.9, -12}).y0, -kRideHeight, 0.3);
    EXPECT_NEAR(Bounds(Part(v, "GambGiuD.X"), 30, {2.1, 0.9, -12}).y0, -kRideHeight, 0.3);
    // A leg on the peg stays clear of it.
    EXPECT_GT(Bounds(Part(v, "GambaS.X"), 30, {-2.4, 0.9, -11}).y0, -kRideHeight + 0.5);
    Box torso = Bounds(Part(v, "Corpo1.X"), 30, {0.08, 1, -12.5});
    (void)torso;
    EXPECT_GT(Bounds(Part(v, "Corpo1.X"), 30 * 0.6, {0.08, 1, -12.5}).y1, 4.0);
  }
}

// The probe directions of the driving step in the body frame (640 x 480, field 0.5).
struct Probe {
  const char* name;
  V3 dir;
};
std::vector<Probe> CarProbes() {
  return {{"ground ahead", Unit({0, -0.174, 1})}, {"left wall", Unit({-0.497, -0.098, 1})}, {"right wall", Unit({0.497, -0.098, 1})},
          {"left roll", Unit({-0.497, -0.248, 1})}, {"right roll", Unit({0.497, -0.248, 1})}, {"ground behind", Unit({0, -0.174, -1})}};
}

TEST(VehicleMeshes, ProbesFromInsideThePlayersCarSeeNoFrontFace) {
  qv::game::VehicleSetupFile t = Table();
  for (int i = 0; i <= t.MaxCar; ++i) {
    const VehicleRec& v = t.Records[size_t(i)];
    SCOPED_TRACE(v.Files.MeshFile);
    qv::rm::XMesh body = Body(v);
    qv::rm::XMesh w1 = Part(v, v.Files.Wheel1File), w2 = Part(v, v.Files.Wheel2File), w3 = Part(v, v.Files.Wheel3File);
    RayCaster rc;
    rc.Add(body, {30, 30, 30}, kBodyMove);
    rc.Add(w1, {30, 30, 30}, {v.WheelPos[0], v.WheelPos[1], v.WheelPos[2]});
    rc.Add(w2, {30, 30, 30}, {v.WheelPos[3], v.WheelPos[4], v.WheelPos[5]});
    rc.Add(w3, {30, 30, 30}, {v.WheelPos[6], v.WheelPos[7], v.WheelPos[8]});
    for (const Probe& p : CarProbes()) {
      EXPECT_FALSE(rc.Cast({0, 0, 0}, p.dir, 35).has_value()) << p.name;
      // And the hull is closed around the frame: the ray leaves through a back face.
      if (std::string(p.name) == "ground ahead") {
        EXPECT_TRUE(rc.Cast({0, 0, 0}, p.dir, 35, false).has_value());
      }
    }
  }
}

TEST(VehicleMeshes, ProbesFromThePlayersMotorbikeSeeNothingAhead) {
  qv::game::VehicleSetupFile t = Table();
  for (int i = 0; i <= t.MaxMoto; ++i) {
    const VehicleRec& v = t.Records[size_t(qv::game::kFirstMoto + i)];
    SCOPED_TRACE(v.Files.MeshFile);
    qv::rm::XMesh body = Body(v), w1 = Part(v, v.Files.Wheel1File), w3 = Part(v, v.Files.Wheel3File);
    RayCaster rc;
    rc.Add(body, {30, 30, 30}, kBodyMove);
    rc.Add(w1, {35, 35, 35}, {v.WheelPos[0], v.WheelPos[1], v.WheelPos[2]});
    rc.Add(w3, {35, 35, 35}, {v.WheelPos[6], v.WheelPos[7], v.WheelPos[8]});
    for (V3 d : {Unit({0, -0.174, 1}), Unit({-0.115, -0.098, 1}), Unit({0.115, -0.098, 1})})
      EXPECT_FALSE(rc.Cast({0, 0, 0}, d, 35, false).has_value());
  }
}

TEST(VehicleMeshes, HelicopterRotorsSitOnTheirPivots) {
  qv::game::VehicleSetupFile t = Table();
  const VehicleRec& h = t.Records[qv::game::kHelicopter];
  Box body = Bounds(Body(h), 30, kBodyMove);
  Box mainRotor = Bounds(Part(h, h.Files.Wheel1File), 30, {h.WheelPos[0], h.WheelPos[1], h.WheelPos[2]});
  Box tail = Bounds(Part(h, h.Files.Wheel3File), 30, {h.WheelPos[6], h.WheelPos[7], h.WheelPos[8]});
  EXPECT_GE(mainRotor.y0, body.y1 - 0.8);   // on top of the mast
  EXPECT_LT(tail.z1, body.z0 + 6);          // at the end of the boom
  EXPECT_GT(mainRotor.x1 - mainRotor.x0, 30.0);
}

}  // namespace
}  // namespace qv::gamegen::test

namespace qv::gamegen::test {
namespace {

TEST(EffectMeshes, ShadowAndMarksFitTheBodiesAtTheGamesScales) {
  // shadow.x: scaled by (34, 40, 60) and moved by (0, -5.1, -10) under the player's car.
  qv::rm::XMesh shadow = Parse(FindFile("Car\\shadow.x")->bytes, "shadow.x");
  double z0 = 1e9, z1 = -1e9, x1 = 0;
  for (const auto& v : shadow.vertices) {
    z0 = std::min(z0, v.z * 60.0 - 10), z1 = std::max(z1, v.z * 60.0 - 10), x1 = std::max(x1, double(v.x) * 34.0);
    EXPECT_NEAR(v.y * 40.0 - 5.1, -5.1, 1e-6);
  }
  EXPECT_NEAR(z0, -28, 1.0);
  EXPECT_NEAR(z1, 8, 1.0);
  EXPECT_NEAR(x1, 7.5, 0.5);
  // SKID.X at scale 25: two strips about 10 apart, 5 long, lying flat and facing up.
  for (const char* kind : {"Car\\", "Moto\\"}) {
    qv::rm::XMesh skid = Parse(FindFile(std::string(kind) + "SKID.X")->bytes, "SKID.X");
    ASSERT_EQ(skid.faces.size(), 2u);
    for (const auto& f : skid.faces) {
      const auto &a = skid.vertices[f[0]], &b = skid.vertices[f[1]], &c = skid.vertices[f[2]];
      V3 n = Cross(V3{b.x - a.x, b.y - a.y, b.z - a.z}, V3{c.x - a.x, c.y - a.y, c.z - a.z});
      EXPECT_GT(n.y, 0.0);
    }
    double zs0 = 1e9, zs1 = -1e9;
    for (const auto& v : skid.vertices) zs0 = std::min(zs0, v.z * 25.0), zs1 = std::max(zs1, v.z * 25.0);
    EXPECT_NEAR(zs1 - zs0, 5.0, 0.01);
  }
}

}  // namespace
}  // namespace qv::gamegen::test

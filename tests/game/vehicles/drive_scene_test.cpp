// The car driven on the real scene of the default game folder by the scripted driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "game/data/mod_declare_var.h"
#include "game/vehicles/move_car.h"
#include "support/race_harness.h"
#include "support/scripted_driver.h"

namespace {

using namespace modDeclareVar;

TEST(DriveScene, Probe) {
  for (int race : {6, 12, 14, 3, 15, 16, 0}) {
    qv::test::RaceHarness h({.scene = true, .race = race, .laps = 3});
    qv::test::ScriptedDriver d;
    int resets = 0, ww = 0, air = 0;
    h.beforeTick = [&](long) { d.Tick(); };
    ASSERT_TRUE(h.Load());
    const int n = static_cast<int>(TrackPath[0][0]);
    const bool circuit = Races[race].TypeTrack == 0;
    Single lastX = PosX[0], lastZ = PosZ[0];
    while (!h.Ended() && h.ticks < 8000) {
      h.RunTicks(1);
      if (h.Ended()) break;
      const float jump = std::hypot(PosX[0] - lastX, PosZ[0] - lastZ);
      if (jump > 80) ++resets;
      lastX = PosX[0], lastZ = PosZ[0];
      ww += WrongWay == 1;
      air += MoveCar::Car.InAir;
    }
    std::printf("race %d %s n=%d ticks=%ld budget=%d end=%d laps=%d t=(%g %g %g) resets=%d ww=%d air=%d\n", race,
                circuit ? "circ" : "p2p", n, h.ticks, (circuit ? 3 : 1) * n / 2, RaceResults[0].NLap, LapsDone[0],
                RaceResults[0].Laps[1].S, RaceResults[0].Laps[2].S, RaceResults[0].Laps[3].S, resets, ww, air);
  }
}

}  // namespace

/*
 * Drives races 11 and 3 with the scripted driver for up to 400 ticks each and prints the car's
 * path index, step, air state, pose and steering for reading by eye; its one assertion is that the
 * race loads.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "game/data/mod_declare_var.h"
#include "game/engine/picks.h"
#include "game/vehicles/move_car.h"
#include "platform/rm/scene.h"
#include "support/race_harness.h"
#include "support/scripted_driver.h"
using namespace modDeclareVar;
TEST(Dbg, Air) {
  for (int race : {11, 3}) {
    qv::test::RaceHarness h({.scene = true, .race = race, .laps = 3});
    qv::test::ScriptedDriver d;
    h.beforeTick = [&](long) { d.Tick(); };
    ASSERT_TRUE(h.Load());
    for (int t = 0; t < 400; ++t) {
      h.RunTicks(1);
      // && binds before ||, so an airborne tick prints at any t, while a grounded one prints at
      // 84, 88, 92 and so on.
      if (t > 80 && t % 4 == 0 || MoveCar::Car.InAir) std::printf("race %d t=%d idx=%d step=%.1f air=%d ga=%d pos (%.1f %.2f %.1f) dir (%.2f %.2f %.2f) path y=%.2f steer=%.1f\n", race, t, MoveCar::Car.PathIndex, MoveCar::Car.Step, MoveCar::Car.InAir, MoveCar::Car.GroundAhead,
        PosX[0], PosY[0], PosZ[0], DirX[0], DirY[0], DirZ[0], TrackPath[1][MoveCar::Car.PathIndex], MoveCar::Car.Steer);
      if (MoveCar::Car.InAir && t > 150) break;
    }
  }
}

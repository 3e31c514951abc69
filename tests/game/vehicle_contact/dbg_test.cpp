/*
 * Runs the same scripted drive with the MakeEffects seam kept, then emptied, and prints both
 * outcomes to stderr; only loading is asserted.
 */
#include <gtest/gtest.h>
#include "game/data/mod_declare_var.h"
#include "game/vehicles/move_car.h"
#include "support/race_harness.h"
#include "support/scripted_driver.h"
using namespace modDeclareVar;
TEST(Dbg, Drive) {
  for (bool fx : {true, false}) {
    qv::test::RaceHarness h({.scene = true, .race = 3});
    if (!fx) h.seams.MakeEffects = {};
    qv::test::ScriptedDriver d;
    h.beforeTick = [&](long) { d.Tick(); };
    ASSERT_TRUE(h.Load());
    int air = 0;
    // Ticks run singly because RunTicks(200) would leave only the final InAir to read.
    for (int i = 0; i < 200; ++i) { h.RunTicks(1); air += MoveCar::Car.InAir; }
    fprintf(stderr, "fx %d air %d pos %g %g %g\n", fx, air, PosX[0], PosY[0], PosZ[0]);
  }
}

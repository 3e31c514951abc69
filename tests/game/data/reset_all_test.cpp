/*
 * Gives a sample of the shared race variables non-zero values, calls ResetAll once, and checks
 * which of them go back to zero and which keep what they had.
 */
#include <gtest/gtest.h>

#include "game/data/mod_declare_var.h"

namespace {

namespace dv = modDeclareVar;

TEST(ResetAll, ClearsTheRaceButKeepsF12PResultsAndOptions) {
  dv::KeyF12 = 1;
  dv::KeyP = 1;
  for (qv::Int* k : {&dv::KeyLeft, &dv::KeyUp, &dv::KeyEsc, &dv::KeyF1, &dv::KeyF3, &dv::KeyS}) *k = 1;
  dv::RaceResults[0].Position = 2;
  dv::TrackPath[0][0] = 100;
  dv::RaceProgress[1][0] = 900;
  dv::Pilots[3].Speed = 5;
  dv::PosX[10] = 3;
  dv::EndRaceFlag = -1;
  dv::ScreenW = 640;
  dv::WrongWay = 1;
  dv::PathReach = 150;
  dv::CurRace = 4;

  dv::ResetAll();

  EXPECT_EQ(dv::KeyF12, 1);
  EXPECT_EQ(dv::KeyP, 1);
  for (qv::Int k : {dv::KeyLeft, dv::KeyUp, dv::KeyEsc, dv::KeyF1, dv::KeyF3, dv::KeyS}) EXPECT_EQ(k, 0);
  EXPECT_EQ(dv::RaceResults[0].Position, 2);
  EXPECT_EQ(dv::TrackPath[0][0], 0);
  EXPECT_EQ(dv::RaceProgress[1][0], 0);
  EXPECT_EQ(dv::Pilots[3].Speed, 0);
  EXPECT_EQ(dv::PosX[10], 0);
  EXPECT_EQ(dv::EndRaceFlag, 0);
  EXPECT_EQ(dv::ScreenW, 0);
  EXPECT_EQ(dv::WrongWay, 0);
  // PathReach and CurRace keep their values too, so a caller that needs them cleared must do it
  // separately.
  EXPECT_EQ(dv::PathReach, 150);
  EXPECT_EQ(dv::CurRace, 4);
}

}  // namespace

/*
 * Checks the overlay's layout and state rules through direct calls, without making a display or a
 * surface. The layout tests pass numbers in and compare the pixels that come back. The HudState
 * tests fill globals of modDeclareVar, call an overlay function, then read its result and the
 * globals it changed. The countdown and the checkpoint message carry their progress from call to
 * call in such globals, so the fixture resets them before each test.
 */
#include <gtest/gtest.h>

#include "game/data/mod_declare_var.h"
#include "game/engine/frame_render.h"

namespace {

using namespace modBackGround;
namespace dv = modDeclareVar;

TEST(OverlayLayout, FixedPositionsByScreenHeight) {
  EXPECT_EQ(GaugesTop(480), 390);
  EXPECT_EQ(MapTop(480), 10);
  struct {
    qv::Long h, hidden;
  } rows[] = {{480, 24}, {600, 30}, {768, 38}, {1024, 51}};
  // The hidden part is a twentieth of the height rounded to a whole row: 768 / 20 = 38.4 gives 38,
  // and 1024 / 20 = 51.2 gives 51.
  for (auto r : rows) EXPECT_EQ(MirrorRowsHidden(r.h), r.hidden) << r.h;
}

TEST(OverlayLayout, NeedleEnds) {
  const qv::Int gy = 390;
  // The three points lie on a circle of radius 30 around (42, 430). The value divided by 100 is
  // the angle in radians, so 157.08 is a quarter turn from left to up.
  EXPECT_EQ(SpeedNeedleEnd(gy, 0), (PixelPoint{12, 430}));         // left
  EXPECT_EQ(SpeedNeedleEnd(gy, 157.08f), (PixelPoint{42, 400}));   // up
  EXPECT_EQ(SpeedNeedleEnd(gy, 314.16f), (PixelPoint{72, 430}));   // right
  EXPECT_EQ(RevsNeedleEnd(gy, 0), (PixelPoint{82, 410}));
  // This needle turns around (97, 410) with radius 15 and makes its quarter turn at 62.83, which
  // is 1.57 radians after dividing by 40.
  EXPECT_EQ(RevsNeedleEnd(gy, 62.83f), (PixelPoint{97, 395}));
}

TEST(OverlayLayout, DigitCellsAtScaleSevenTenths) {
  // A cell is 26 * 0.7 = 18.2 wide, and its left edge is rounded from the unrounded step: 100 + 3
  // * 18.2 = 154.6 gives 155. Adding up widths already rounded to 18 would give 154.
  const qv::Long lefts[] = {100, 118, 136, 155, 173};
  for (int i = 0; i < 5; ++i) {
    PixelRect c = DigitCell(100, 7, 0.7f, i);
    EXPECT_EQ(c.Left, lefts[i]);
    EXPECT_EQ(c.Top, 7);
    EXPECT_EQ(c.Width, 18);
    EXPECT_EQ(c.Height, 25);
  }
  EXPECT_EQ(DigitCell(10, 0, 1, 3), (PixelRect{88, 0, 26, 36}));
  EXPECT_EQ(DigitGlyph(','), 10);
  EXPECT_EQ(DigitGlyph('/'), 11);
  EXPECT_EQ(DigitGlyph(':'), 12);
  EXPECT_EQ(DigitGlyph('%'), 13);
  EXPECT_EQ(DigitGlyph('7'), 7);
  EXPECT_EQ(DigitGlyph('.'), -1);
  EXPECT_EQ(DigitGlyph('-'), -1);
}

class HudState : public ::testing::Test {
 protected:
  void SetUp() override {
    dv::Races.assign(1, {});
    dv::CurRace = 0;
    dv::Races[0].HudLeft = 20;
    dv::Races[0].HudTop = 50;
    dv::Races[0].HudDiv = 4;
    dv::ScreenW = 640;
    dv::ScreenH = 480;
    dv::ScreenRect = {0, 0, 639, 479};
    dv::TypeRace = 1;
    dv::TypeEndRace = -1;
    dv::EndRaceFlag = 0;
    dv::KeyEsc = 0;
    dv::TimeTrial = {};
    LastClockSecond = -1;
    CheckMessageFrames = 0;
    qv::SetDecimalSeparator(',');
  }
  void TearDown() override {
    qv::SetDecimalSeparator('.');
    dv::Races.clear();
    dv::TypeRace = 0;
    dv::TypeEndRace = -1;
    dv::KeyEsc = 0;
    dv::TimeTrial = {};
  }
};

TEST_F(HudState, MapSquaresAtTheRoundedPositions) {
  dv::PosX[0] = 10;  // 2.5 down the map
  dv::PosZ[0] = 6;   // 1.5 across
  dv::PosX[1] = -40;
  dv::PosZ[1] = 100;
  // Oy = 480 - 200 - 50 = 230.
  EXPECT_EQ(MapSquare(0, 480), (PixelRect{18, 230, 6, 6}));  // CLng(18.5) = 18, CLng(229.5) = 230
  // -40 / 4 = -10 and 100 / 4 = 25. Half of the 4-pixel square comes off each: 20 + 25 - 2 = 43
  // and 230 - 10 - 2 = 218.
  EXPECT_EQ(MapSquare(1, 480), (PixelRect{43, 218, 4, 4}));
}

TEST_F(HudState, DigitPanelTextsUnderACommaLocale) {
  dv::HudSpeed = 87.456f;
  dv::HudGear = 0;
  dv::RacePos[0] = 1;
  dv::LastOpp = -1;
  dv::LapsDone[0] = 2;
  dv::NLap = 3;
  dv::MaxDamage = 1;
  dv::Damage = 3;
  dv::HudDistance = 1250;
  auto f = DigitPanelFields(0, 1, 2, 30);
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0].Text, "87,46");
  EXPECT_EQ(f[0].Y, 479 - 18 - 110);
  EXPECT_EQ(f[1].Text, "-1");  // the minus sign leaves an empty cell before the 1
  EXPECT_EQ(f[2].Text, "1/1");
  EXPECT_EQ(f[3].Text, "2/3");
  EXPECT_EQ(f[4].Text, "0:1:2:30");
  EXPECT_EQ(f[4].X, 300);
  EXPECT_EQ(f[4].Scale, 0.7f);
  EXPECT_EQ(f[5].Text, "300%");
  EXPECT_EQ(f[6].Text, "1,25");
  dv::MaxDamage = 0;
  // Damage is shown as a share of MaxDamage, so a zero maximum raises an error instead of giving a
  // text.
  EXPECT_THROW(DigitPanelFields(0, 0, 0, 0), qv::Error);
}

TEST_F(HudState, ThePositionCountsTheNetworkRacersOnLineUpToTen) {
  struct Case {
    int lastOpp, netSlots;
    const char* text;
  } cases[] = {{-1, 0, "1/1"}, {3, 0, "1/5"}, {9, 0, "1/11"}, {-1, 2, "1/3"}, {3, 2, "1/7"}, {9, 2, "1/10"}};
  // Offline the total is LastOpp + 2, so 9 gives 11. Two network slots add 2, so 3 gives 7, but
  // the sum of 13 for the last row is held to 10.
  dv::RacePos[0] = 1;
  dv::MaxDamage = 1;
  for (const auto& c : cases) {
    dv::LastOpp = static_cast<qv::Int>(c.lastOpp);
    dv::NetSlots = static_cast<qv::Int>(c.netSlots);
    EXPECT_EQ(DigitPanelFields(0, 0, 0, 0)[2].Text, c.text) << c.lastOpp << " " << c.netSlots;
  }
  dv::NetSlots = 0;
}

TEST_F(HudState, CountdownTable) {
  struct Case {
    float leftM, leftS, lastSecond, s;
    float wantM, wantS;
    bool timedOut;
  } cases[] = {
      {0, 1, 5, 6, 0, 0, true},      // the last second runs out
      {2, 1, 5, 6, 1, 60, false},    // a minute taken, 60 shown
      {2, 30, 5, 5, 2, 30, false},   // same second: nothing changes
      {2, 30, -1, 0, 2, 29, false},  // the first frame after the reset takes a second
  };
  for (const auto& c : cases) {
    // A row that times out leaves TypeEndRace at 3, which would stop the countdown in the rows
    // after it.
    SetUp();
    dv::TimeTrial.LeftM = c.leftM;
    dv::TimeTrial.LeftS = c.leftS;
    dv::TimeTrial.ShowCheck = qv::kTrue;
    LastClockSecond = c.lastSecond;
    EXPECT_TRUE(RunCountdown(c.s));
    EXPECT_EQ(dv::TimeTrial.LeftM, c.wantM);
    EXPECT_EQ(dv::TimeTrial.LeftS, c.wantS);
    EXPECT_EQ(LastClockSecond, c.s);
    EXPECT_EQ(dv::TimeTrial.TimedOut != 0, c.timedOut);
    EXPECT_EQ(dv::TypeEndRace, c.timedOut ? 3 : -1);
    EXPECT_EQ(dv::KeyEsc, c.timedOut ? 1 : 0);
    EXPECT_EQ(dv::TimeTrial.ShowCheck != 0, !c.timedOut);
  }
  SetUp();
  dv::TimeTrial.LeftM = 1;
  dv::TimeTrial.LeftS = 60;
  EXPECT_TRUE(RunCountdown(3));
  EXPECT_EQ(CountdownText(), "0:1:59");
}

TEST_F(HudState, NoCountdownOnceTheRaceIsFinishedOrEnding) {
  for (int which = 0; which < 3; ++which) {
    SetUp();
    dv::TimeTrial.LeftM = 0;
    dv::TimeTrial.LeftS = 1;
    if (which == 0) dv::TypeEndRace = 1;
    if (which == 1) dv::EndRaceFlag = 1;
    if (which == 2) dv::TypeRace = 0;
    EXPECT_FALSE(RunCountdown(7));
    EXPECT_EQ(dv::TimeTrial.LeftS, 1);
    EXPECT_EQ(dv::TimeTrial.TimedOut, 0);
    EXPECT_EQ(dv::KeyEsc, 0);
    EXPECT_NE(dv::TypeEndRace, 3);
  }
  // TearDown does not restore this flag, so it is cleared here.
  dv::EndRaceFlag = 0;
}

TEST_F(HudState, CheckpointMessageRunsTwentyFramesAndRewindsTheLap) {
  dv::TimeTrial.NCheck = 3;
  dv::TimeTrial.CurCheck = 3;  // the last checkpoint of the lap just passed
  dv::TimeTrial.ShowCheck = qv::kTrue;
  dv::TimeTrial.Checks[2].Bonus = 7.5f;
  int frames = 0;
  while (dv::TimeTrial.ShowCheck) {
    // The result is a zero-based index: CurCheck 3 gives entry 2 of Checks, whose bonus the
    // message names.
    EXPECT_EQ(StepCheckMessage(), 2);
    ++frames;
    // Ends the loop if the message never switches itself off.
    ASSERT_LE(frames, 20);
  }
  EXPECT_EQ(frames, 20);
  EXPECT_EQ(CheckMessageFrames, 0);
  EXPECT_EQ(dv::TimeTrial.CurCheck, 0);
  EXPECT_EQ(CheckMessageText(2), "Check Point + 7,5 sec.");
  // CurCheck 0 names the lap's last checkpoint.
  dv::TimeTrial.ShowCheck = qv::kTrue;
  EXPECT_EQ(StepCheckMessage(), 2);
}

}  // namespace

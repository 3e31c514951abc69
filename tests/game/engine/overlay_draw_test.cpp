#include <gtest/gtest.h>

#include <memory>

#include "game/data/mod_declare_var.h"
#include "game/engine/frame_render.h"
#include "platform/draw/canvas.h"
#include "platform/draw/surface.h"

namespace {

using namespace modBackGround;
namespace dv = modDeclareVar;
using qv::draw::Canvas;
using qv::draw::Image;
using qv::draw::RGB;

// Glyph g is a solid block of its own colour, so that a cell shows which glyph went into it.
uint32_t GlyphPixel(int g) { return 0xFF000000u | uint32_t(0x10 + g) << 16 | 0x0080u; }

class OverlayDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    dd = qv::draw::DirectDraw::Create(qv::draw::DirectDraw::Backend::kHeadless);
    dd->SetDisplayMode(640, 480, 16);
    primary = dd->CreatePrimary();
    dv::ddsBack = primary->GetAttachedSurface();
    dv::ddsMirror = dd->CreateSurface(200, 100);
    Image& m = dv::ddsMirror->GetDC().image();
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) m.At(x, y) = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    dv::ddsMirror->ReleaseDC();
    dv::ddsStrum = dd->CreateSurface(116, 80);
    dv::ddsStrum->SetSrcColorKey(0, 0);
    dv::ddsStrum->GetDC().SetPixel(5, 6, RGB(0, 0, 255));
    dv::ddsStrum->ReleaseDC();
    dv::ddsMap = dd->CreateSurface(200, 270);
    dv::ddsMap->SetSrcColorKey(0, 0);
    dv::ddsMap->GetDC().SetPixel(100, 100, RGB(0, 255, 0));
    dv::ddsMap->ReleaseDC();
    for (int g = 0; g < 14; ++g) picDig[g] = std::make_shared<Canvas>(26, 36, GlyphPixel(g));

    dv::ScreenW = 640;
    dv::ScreenH = 480;
    dv::ScreenRect = {0, 0, 639, 479};
    dv::Races.assign(1, {});
    dv::CurRace = 0;
    dv::Races[0].HudLeft = 20;
    dv::Races[0].HudTop = 50;
    dv::Races[0].HudDiv = 4;
    dv::ShowStrum = {};
    dv::MirrorMode = 0;
    dv::TypeRace = 0;
    dv::TypeEndRace = -1;
    dv::EndRaceFlag = 0;
    dv::KeyEsc = 0;
    dv::TimeTrial = {};
    dv::HudSpeed = 0;
    dv::HudRpm = 0;
    dv::HudGear = 2;
    dv::HudClock = 0;
    dv::HudDistance = 0;
    dv::RacePos[0] = 1;
    dv::LastOpp = -1;
    dv::LapsDone[0] = 0;
    dv::NLap = 3;
    dv::MaxDamage = 1;
    dv::Damage = 0;
    dv::PosX = {};
    dv::PosZ = {};
    LastClockSecond = -1;
    CheckMessageFrames = 0;
    qv::SetDecimalSeparator(',');
  }
  void TearDown() override {
    qv::SetDecimalSeparator('.');
    dv::ddsBack.reset();
    dv::ddsMirror.reset();
    dv::ddsStrum.reset();
    dv::ddsMap.reset();
    picDig = {};
    dv::Races.clear();
    dv::TimeTrial = {};
    dv::TypeRace = 0;
    dv::TypeEndRace = -1;
    dv::KeyEsc = 0;
    dv::ShowStrum = {};
  }
  uint32_t At(int x, int y) const { return dv::ddsBack->overlay().At(x, y); }
  bool Drawn(int x, int y) const { return (At(x, y) >> 24) != 0; }
  // Whether the rectangle holds glyph g's colour everywhere.
  bool Cell(int left, int top, int w, int h, int g) const {
    for (int y = top; y < top + h; ++y)
      for (int x = left; x < left + w; ++x)
        if (At(x, y) != GlyphPixel(g)) return false;
    return true;
  }
  bool Untouched(int left, int top, int w, int h) const {
    for (int y = top; y < top + h; ++y)
      for (int x = left; x < left + w; ++x)
        if (Drawn(x, y)) return false;
    return true;
  }

  std::shared_ptr<qv::draw::DirectDraw> dd;
  std::shared_ptr<qv::draw::Surface> primary;
};

TEST_F(OverlayDraw, MirrorImageShowsRows24To99AtTheTopRight) {
  dv::MirrorMode = 1;
  DrawOverlay();
  EXPECT_EQ(At(440, 20), 0xFF000000u | 24u << 8 | 0u);
  EXPECT_EQ(At(639, 95), 0xFF000000u | 99u << 8 | 199u);
  EXPECT_FALSE(Drawn(440, 96));
  EXPECT_FALSE(Drawn(439, 20));
  EXPECT_FALSE(Drawn(440, 19));
}

TEST_F(OverlayDraw, GaugesAndNeedles) {
  dv::ShowStrum[0] = 1;
  dv::HudSpeed = 0;        // speed needle left
  dv::HudRpm = 62.83f;     // revs needle up
  DrawOverlay();
  EXPECT_EQ(At(5, 396), 0xFF0000FFu);   // the gauges' picture at y 390
  EXPECT_FALSE(Drawn(6, 396));          // black is its colour key
  const uint32_t white = 0xFFFFFFFFu;
  for (int x = 12; x < 42; ++x) EXPECT_EQ(At(x, 430), white) << x;
  EXPECT_FALSE(Drawn(42, 430));         // the line stops short of the centre
  for (int y = 395; y < 410; ++y) EXPECT_EQ(At(97, y), white) << y;
  EXPECT_FALSE(Drawn(97, 410));
}

TEST_F(OverlayDraw, RaceMapSquaresClippedToTheBackBuffer) {
  dv::ShowStrum[1] = 1;
  dv::LastOpp = 0;  // the player and one other racer
  dv::PosX[0] = 10;
  dv::PosZ[0] = 6;
  dv::PosX[1] = -40;
  dv::PosZ[1] = -100;  // off the left edge: only its last column would show
  DrawOverlay();
  EXPECT_EQ(At(100, 110), 0xFF00FF00u);  // the map at y 10
  const uint32_t red = 0xFFFF0000u;
  for (int y = 230; y < 236; ++y)
    for (int x = 18; x < 24; ++x) EXPECT_EQ(At(x, y), red) << x << "," << y;
  EXPECT_FALSE(Drawn(24, 230));
  EXPECT_FALSE(Drawn(18, 236));
  // Racer 1 at (CLng(-25 + 20 - 2), CLng(-10 + 230 - 2)) = (-7, 218): nothing on screen.
  EXPECT_TRUE(Untouched(0, 218, 4, 4));
}

TEST_F(OverlayDraw, OnLineTheMapShowsTheNetworkRacersAndTheOpponentsAfterThem) {
  dv::ShowStrum[1] = 1;
  dv::LastOpp = -1;
  dv::NetSlots = 2;
  // Each racer's square apart from the others on the map.
  for (int r = 0; r <= 10; ++r) dv::PosX[size_t(r)] = 10, dv::PosZ[size_t(r)] = 6 + 12.0f * dv::Races[0].HudDiv * float(r);
  DrawOverlay();
  auto shown = [&](int r) {
    const auto q = modBackGround::MapSquare(r, 480);
    return At(int(q.Left + 1), int(q.Top + 1)) == 0xFFFF0000u;
  };
  EXPECT_TRUE(shown(1));
  EXPECT_TRUE(shown(2));
  EXPECT_FALSE(shown(3));
  dv::NetSlots = 0;
}

TEST_F(OverlayDraw, MapSkippedWhenItsDivisorIsZero) {
  dv::ShowStrum[1] = 1;
  dv::Races[0].HudDiv = 0;
  EXPECT_NO_THROW(DrawOverlay());
  EXPECT_TRUE(Untouched(0, 0, 640, 480));
}

TEST_F(OverlayDraw, DigitPanelCells) {
  dv::ShowStrum[2] = 1;
  dv::HudGear = 0;  // shows "-1"
  dv::HudSpeed = 5;
  DrawOverlay();
  const int B = 479 - 18;
  // Position "1/1" at (10, 10), scale 1.
  EXPECT_TRUE(Cell(10, 10, 26, 36, 1));
  EXPECT_TRUE(Cell(36, 10, 26, 36, 11));
  EXPECT_TRUE(Cell(62, 10, 26, 36, 1));
  // Gear: the minus sign leaves its cell empty.
  EXPECT_TRUE(Untouched(86, B - 30, 26, 36));
  EXPECT_TRUE(Cell(112, B - 30, 26, 36, 1));
  // Speed "5,00": the decimal mark under a comma locale.
  EXPECT_TRUE(Cell(10, B - 110, 26, 36, 5));
  EXPECT_TRUE(Cell(36, B - 110, 26, 36, 10));
  // Damage "0%" at scale 0.7: 18 x 25 glyphs 18.2 apart.
  EXPECT_TRUE(Cell(150, B - 50, 18, 25, 0));
  EXPECT_TRUE(Cell(168, B - 50, 18, 25, 13));
  EXPECT_TRUE(Untouched(186, B - 50, 2, 25));
  // Not a time trial: no countdown at (300, 10).
  EXPECT_TRUE(Untouched(300, 10, 100, 36));
}

TEST_F(OverlayDraw, CountdownRunsWithThePanelOffAndIsDrawnOnlyWithIt) {
  dv::TypeRace = 1;
  dv::TimeTrial.LeftM = 0;
  dv::TimeTrial.LeftS = 1;
  dv::ShowStrum[2] = 0;
  DrawOverlay();  // first frame after the reset: one second off, the time is out
  EXPECT_EQ(dv::TypeEndRace, 3);
  EXPECT_EQ(dv::KeyEsc, 1);
  EXPECT_NE(dv::TimeTrial.TimedOut, 0);
  EXPECT_TRUE(Untouched(0, 0, 640, 480));

  SetUp();
  dv::TypeRace = 1;
  dv::TimeTrial.LeftM = 2;
  dv::TimeTrial.LeftS = 1;
  dv::ShowStrum[2] = 1;
  DrawOverlay();
  // "0:1:60" at (300, 10), scale 1.
  const int glyphs[] = {0, 12, 1, 12, 6, 0};
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(Cell(300 + 26 * i, 10, 26, 36, glyphs[i])) << i;
}

TEST_F(OverlayDraw, FinishThenCountdownKeepsTheFinish) {
  dv::TypeRace = 1;
  dv::TimeTrial.LeftM = 0;
  dv::TimeTrial.LeftS = 1;
  dv::TypeEndRace = 1;  // the player crossed the line on this tick
  dv::ShowStrum[2] = 1;
  DrawOverlay();
  EXPECT_EQ(dv::TypeEndRace, 1);
  EXPECT_EQ(dv::KeyEsc, 0);
  EXPECT_EQ(dv::TimeTrial.TimedOut, 0);
  EXPECT_EQ(dv::TimeTrial.LeftS, 1);
  // The time left stays shown: "0:0:1".
  EXPECT_TRUE(Cell(300 + 26 * 4, 10, 26, 36, 1));
}

TEST_F(OverlayDraw, CheckpointMessageWithEveryPanelOff) {
  dv::TimeTrial.ShowCheck = qv::kTrue;
  dv::TimeTrial.NCheck = 2;
  dv::TimeTrial.CurCheck = 1;
  dv::TimeTrial.Checks[0].Bonus = 5;
  DrawOverlay();
  EXPECT_EQ(CheckMessageFrames, 1);
  int red = 0;
  for (int y = 95; y < 140; ++y)
    for (int x = 0; x < 640; ++x)
      if (At(x, y) == 0xFFFF0000u) {
        ++red;
        EXPECT_GE(x, 190);
      }
  EXPECT_GT(red, 50);
  EXPECT_TRUE(Untouched(0, 0, 640, 95));
}

}  // namespace

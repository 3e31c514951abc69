// The race tick through the harness: its order, the governor, views, function keys, the nested
// loops, the end conditions, the end screen and the end path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "game/data/mod_declare_var.h"
#include "game/race/joystick.h"
#include "game/race/race_books.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
using Log = std::vector<std::string>;
using qv::test::DownAtFlip;
using qv::test::DownAtTick;
using qv::test::RaceHarness;
using qv::test::UpAtFlip;
using qv::test::UpAtTick;

constexpr int kEsc = 27, kP = 80, kF2 = 113, kF3 = 114, kF12 = 123, kPgUp = 33, kPgDn = 34;

// The log entries from the n-th "mark" on (the tick's first call is recorded by the harness).
Log Since(const Log& log, size_t from) { return Log(log.begin() + static_cast<long>(from), log.end()); }

size_t CountOf(const Log& log, const std::string& s) { return static_cast<size_t>(std::count(log.begin(), log.end(), s)); }

class RaceTick : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.Load()); }
  // Runs one tick and returns what it asked of the platform.
  Log Tick() {
    const size_t from = h.platform().log.size();
    h.RunTicks(1);
    return Since(h.platform().log, from);
  }
  RaceHarness h;
};

TEST_F(RaceTick, OneTickMovesViewsRendersFlipsThenShowsTheStartLightsOnce) {
  Log first = Tick();
  // Mover, view, render, flip come before the start lights.
  const Log head(first.begin(), first.begin() + 9);
  EXPECT_EQ(head, (Log{"SetCameraPose", "SetRacerPose(0)", "PlaceBackground(450)", "SetShadowPlane(0.3000002)", "SetCameraPose", "SetBackClip(3000)", "RenderFrame(0)",
                       "Flip", "SetBackClip(35)"}));
  // 52 flips of the lights: 21 frames of light 0, 21 of light 1, 10 of light 2 (the 11th drawn,
  // not shown).
  Log pictures = h.platform().Calls("DrawPicture");
  ASSERT_EQ(pictures.size(), 53u);
  EXPECT_EQ(std::count(pictures.begin(), pictures.end(), "DrawPicture(Semaforo,0,224,10)"), 21);
  EXPECT_EQ(std::count(pictures.begin(), pictures.end(), "DrawPicture(Semaforo,1,224,10)"), 21);
  EXPECT_EQ(std::count(pictures.begin(), pictures.end(), "DrawPicture(Semaforo,2,224,10)"), 11);
  EXPECT_EQ(CountOf(first, "Flip"), 1u + 52u);
  EXPECT_EQ(CountOf(first, "DrawText(170,100,Turbo = key [CTRL])"), 53u);
  EXPECT_EQ(first.back(), "SetBackClip(35)");
  EXPECT_EQ(h.window().StartLights, 0);
  // Later ticks: no lights, and nothing else.
  EXPECT_EQ(Tick(), (Log{"SetCameraPose", "SetRacerPose(0)", "PlaceBackground(450)", "SetShadowPlane(0.3000002)", "SetCameraPose", "SetBackClip(3000)", "RenderFrame(0)",
                         "Flip", "SetBackClip(35)"}));
  EXPECT_EQ(h.trace.back().HudClock, 0.2f) << "the race clock adds 0.1 s a tick";
}

TEST_F(RaceTick, NestedLoopsFlipAtMostSixtyTimesASecond) {
  const double start = h.clock().Seconds();
  h.RunTicks(1);
  // The first frame goes at once, each later one 1/60 s after the one before.
  EXPECT_NEAR(h.clock().Seconds() - start, 0.031 + 51 / 60.0, 1e-9);
}

TEST_F(RaceTick, PageKeysStepTheViewOncePerTickWithinZeroToSeven) {
  h.platform().script = {DownAtTick(kPgUp, 2), UpAtTick(kPgUp, 5)};
  h.RunTicks(4);
  EXPECT_EQ(h.window().View, 4);
  EXPECT_EQ(h.window().ExtView, 1);
  h.platform().script = {DownAtTick(kPgUp, 6)};
  h.RunTicks(10);
  EXPECT_EQ(h.window().View, 7);
  h.platform().script = {UpAtTick(kPgUp, 15), DownAtTick(kPgDn, 15)};
  h.RunTicks(10);
  EXPECT_EQ(h.window().View, 0);
  EXPECT_EQ(h.window().ExtView, 0);
}

TEST_F(RaceTick, ViewsMoveInTheCamerasAxesThenTurn) {
  // Player facing +X at the origin: view 4 moves 40 ahead and 10 up, then looks back.
  h.beforeTick = [](long) {
    PosX[0] = PosY[0] = PosZ[0] = 0;
    DirX[0] = 1;
    DirY[0] = DirZ[0] = 0;
  };
  h.window().View = 4;
  h.RunTicks(2);
  const auto& cam = h.platform().camera;
  EXPECT_NEAR(cam.Pos.X, 40, 1e-4);
  EXPECT_NEAR(cam.Pos.Y, 10, 1e-4);
  EXPECT_NEAR(cam.Pos.Z, 0, 1e-4);
  EXPECT_NEAR(cam.Front.X, std::cos(3.14f), 1e-4);
  EXPECT_NEAR(cam.Front.Z, -std::sin(3.14f), 1e-4);
  // View 6: 50 to the left, then a quarter turn right (positive about Y).
  h.window().View = 6;
  h.RunTicks(1);
  EXPECT_NEAR(cam.Pos.X, -8, 1e-4);
  EXPECT_NEAR(cam.Pos.Z, 50, 1e-4);
  EXPECT_NEAR(cam.Front.Z, -1, 1e-3);
}

// A minute of ticks at `rate` a second: the interval never moves from 31 ms, while the ticks of
// each second are still counted and the count starts again every second.
TEST(RaceGovernor, AMinuteAtThirtyTwoOrFourteenTicksASecondKeepsThirtyOneMilliseconds) {
  for (int rate : {32, 14}) {
    SCOPED_TRACE(rate);
    RaceHarness h;
    ASSERT_TRUE(h.Load());
    h.RunTicks(1);  // the start lights
    const double base = 5000;
    h.clock().Set(base);
    h.window().LastSecond = base;
    h.window().TickCount = 0;
    const long first = h.ticks + 1;
    qv::Int maxCount = 0;
    h.beforeTick = [&](long t) {
      h.clock().Set(base + static_cast<double>(t - first + 1) / rate);
      maxCount = std::max(maxCount, h.window().TickCount);
    };
    int otherIntervals = 0;
    for (int k = 0; k < 60 * rate; ++k) {
      ASSERT_EQ(h.RunTicks(1), 1);
      if (h.window().TimerGame.Interval != 31) ++otherIntervals;
    }
    EXPECT_EQ(otherIntervals, 0);
    EXPECT_EQ(maxCount, rate - 1) << "the count starts again each second";
    EXPECT_DOUBLE_EQ(h.window().LastSecond, base + 60.0);
    EXPECT_EQ(h.window().TickCount, 0);
  }
}

TEST_F(RaceTick, F12WritesOneNumberedShotPerTickWhileHeld) {
  CurRace = 0;
  const qv::Int panelWidth = h.window().PicCameraWidth, panelHeight = h.window().PicCameraHeight;
  h.platform().script = {DownAtTick(kF12, 3), UpAtTick(kF12, 6)};
  h.RunTicks(8);
  EXPECT_EQ(h.platform().shots, (std::vector<std::string>{"Race0Img00000.bmp", "Race0Img00001.bmp", "Race0Img00002.bmp"}));
  // The camera panel keeps its own size: it and its mouse area do not grow to the screen.
  EXPECT_EQ(h.window().PicCameraWidth, panelWidth);
  EXPECT_EQ(h.window().PicCameraHeight, panelHeight);
  EXPECT_LT(panelHeight, 480);
  EXPECT_EQ(qv::race::ScreenshotName(12, 123456), "Race12Img123456.bmp");
  // A new race on the track numbers its shots from 00000 again.
  h.platform().script = {DownAtTick(kEsc, h.ticks + 1)};
  h.RunTicks(1);
  ASSERT_TRUE(h.Ended());
  ASSERT_TRUE(h.Load());
  h.platform().script = {DownAtTick(kF12, 2), UpAtTick(kF12, 3)};
  h.RunTicks(3);
  EXPECT_EQ(h.platform().shots.back(), "Race0Img00000.bmp");
  EXPECT_EQ(h.platform().shots.size(), 4u);
}

TEST_F(RaceTick, AShotThatCannotBeWrittenStopsTheShotsNotTheRace) {
  h.platform().failShots = true;
  h.platform().script = {DownAtTick(kF12, 2)};
  h.RunTicks(5);
  EXPECT_EQ(h.platform().Calls("SaveBackBuffer").size(), 1u);
  EXPECT_FALSE(h.Ended());
  EXPECT_EQ(h.ticks, 5);
}

TEST_F(RaceTick, F2TogglesTheMirrorOncePerPress) {
  h.platform().script = {DownAtTick(kF2, 2), DownAtTick(kF2, 4), UpAtTick(kF2, 4)};
  h.RunTicks(5);
  EXPECT_EQ(h.platform().Calls("ToggleMirror").size(), 1u) << "a key-up before the tick clears the press";
  EXPECT_EQ(KeyF2, 0);
}

TEST_F(RaceTick, TheListenerIsLeftAloneWithoutNetworkRacers) {
  h.RunTicks(3);
  EXPECT_TRUE(h.platform().Calls("PlaceListener").empty());
  EXPECT_TRUE(h.platform().Calls("CommitListener").empty());
}

TEST_F(RaceTick, PoliceBlockPanelShowsForFiveSecondsAndEndsTheRaceAtTheLimit) {
  Police.Blocks = 1;
  Police.MaxBlocks = 3;
  h.platform().script = {DownAtTick(kF3, 2), UpAtTick(kF3, 3)};
  h.RunTicks(2);
  EXPECT_EQ(h.platform().Calls("DrawFinesPanel"), (Log{"DrawFinesPanel(2 - Remaining|1 - Current|3 - Max Block)"}));
  EXPECT_EQ(h.platform().Calls("BlendFinesPanel"), (Log{"BlendFinesPanel(170,50,196)"}));
  // Shown while 5 s have not passed, and in the tick that finds them passed.
  const double shown = h.window().FinesShownAt;
  long last = 0;
  h.beforeTick = [&](long t) {
    if (h.clock().Seconds() - shown <= 5) last = t + 1;
  };
  h.RunTicks(300);
  h.beforeTick = nullptr;
  EXPECT_EQ(h.window().FinesShownAt, 0);
  EXPECT_EQ(static_cast<long>(h.platform().Calls("BlendFinesPanel").size()), last - 1);
  EXPECT_FALSE(h.Ended());

  // A block that reaches the limit ends the race as disqualified, whatever the books say.
  Police.Blocks = 3;
  h.platform().script = {DownAtTick(kF3, h.ticks + 1)};
  h.RunTicks(2);
  EXPECT_TRUE(h.Ended());
  EXPECT_EQ(h.platform().Calls("DrawText(240,200,You Squalified!)").size(), 721u);
}

TEST_F(RaceTick, PauseLowersTheEffectsAndLeavesOnPOrEsc) {
  auto& vol = h.platform().volumes;
  vol[qv::race::MediaPlayer::kTurbo] = -100;
  vol[qv::race::MediaPlayer::kSiren3] = -200;
  h.RunTicks(1);
  const long flipsBefore = h.platform().flips;
  h.platform().script = {DownAtTick(kP, 2), UpAtTick(kP, 2), DownAtTick(kP, 3), UpAtFlip(kP, flipsBefore + 2),
                         DownAtFlip(kP, flipsBefore + 10)};
  h.RunTicks(2);
  // A tap between ticks is not seen; the pause shows 8 frames before P comes down again.
  EXPECT_EQ(h.trace.back().flips - flipsBefore, 1 + 1 + 8);
  EXPECT_EQ(CountOf(h.platform().log, "DrawText(170,150,Pause Game)"), 8u);
  EXPECT_EQ(CountOf(h.platform().log, "SetMediaVolume(0,-9640)"), 1u);
  EXPECT_EQ(vol[qv::race::MediaPlayer::kTurbo], -100);
  EXPECT_EQ(vol[qv::race::MediaPlayer::kSiren3], -200);
  EXPECT_EQ(h.platform().log.back(), "SetBackClip(35)");
  EXPECT_FALSE(h.Ended());

  // Esc inside the pause ends the race in that tick.
  h.platform().script = {DownAtTick(kP, h.ticks + 1), DownAtFlip(kEsc, h.platform().flips + 5)};
  h.RunTicks(1);
  EXPECT_TRUE(h.Ended());
  EXPECT_EQ(CountOf(h.platform().log, "DrawText(240,200,ABORT RACE!)"), 721u);
}

TEST(RaceEnd, TheCloseBoxEndsTheRaceAsEscDoes) {
  RaceHarness h;
  ASSERT_TRUE(h.Load());
  h.platform().script = {qv::test::CloseAtTick(4)};
  h.RunTicks(10);
  EXPECT_EQ(h.ticks, 4);
  EXPECT_EQ(CountOf(h.platform().log, "DrawText(240,200,ABORT RACE!)"), 721u);
}

TEST(RaceHarness, TheScriptedStickIsWhatTheDrivingStepReads) {
  RaceHarness h;
  ASSERT_TRUE(h.Load());
  std::vector<qv::Long> xs;
  h.beforeTick = [&](long) {
    qv::Long x = 0, y = 0, spare = 0, buttons = 0;
    modRoutine::ReadJoystick(0, x, y, spare, buttons);
    xs.push_back(x);
  };
  h.platform().script = {qv::test::JoyAtTick(65535, 0, 1, 3)};
  h.RunTicks(4);
  EXPECT_EQ(xs, (std::vector<qv::Long>{0, 0, 65, 65})) << "no stick reads as 0 until it is plugged in";
}

TEST(RaceEnd, EscDuringTheStartLightsEndsTheRaceOnTheNextTick) {
  RaceHarness h;
  ASSERT_TRUE(h.Load());
  h.platform().script = {DownAtFlip(kEsc, 10), UpAtFlip(kEsc, 12)};
  h.RunTicks(1);
  EXPECT_FALSE(h.Ended());
  EXPECT_EQ(h.platform().flips, 53) << "all three lights are shown";
  EXPECT_EQ(TypeEndRace, 4);
  h.RunTicks(1);
  EXPECT_TRUE(h.Ended());
}

TEST(RaceEnd, TheEndPathShowsTheScreenStopsTheEffectsAndHandsBack) {
  RaceHarness h;
  Log order;
  h.seams.ViewMap = [&](qv::Int race) { order.push_back("ViewMap(" + std::to_string(race) + ") type " + std::to_string(TypeEndRace)); };
  h.seams.ShowRaceTime = [&] { order.push_back("ShowRaceTime"); };
  h.seams.InitCarSelect = [&] { order.push_back("InitCarSelect"); };
  h.seams.SetPropCar = [&] { order.push_back("SetPropCar"); };
  h.seams.TimerView = [&](bool on) { order.push_back(on ? "TimerView on" : "TimerView off"); };
  ASSERT_TRUE(h.Load());
  h.platform().script = {DownAtTick(kEsc, 5)};
  h.RunTicks(10);
  EXPECT_EQ(h.ticks, 5);
  ASSERT_TRUE(h.Ended());
  // 720 frames shown of 721 drawn.
  // The Esc tick still renders and flips its own frame.
  EXPECT_EQ(h.platform().flips, 53 + 4 + 720);
  EXPECT_EQ(CountOf(h.platform().log, "DrawText(280,100,END RACE)"), 721u);
  EXPECT_TRUE(h.platform().Calls("DrawText(270,150").empty()) << "no damage line without the damage limit";
  Log tail(h.platform().log.end() - 12, h.platform().log.end());
  EXPECT_EQ(tail, (Log{"StopAndRewind(1)", "StopAndRewind(2)", "StopAndRewind(3)", "StopAndRewind(4)", "StopAndRewind(5)",
                       "StopAndRewind(6)", "StopAndRewind(7)", "StopAndRewind(0)", "CloseDirectX", "ShowMouseCursor(1)",
                       "SetMediaVolume(8,-1000)", "ChangeMusic(0)"}));
  EXPECT_EQ(order, (Log{"ViewMap(0) type 4", "InitCarSelect", "SetPropCar", "TimerView on"})) << "no records window";
  EXPECT_EQ(TypeEndRace, -1);
  EXPECT_FALSE(h.window().TimerGame.Enabled);
  EXPECT_EQ(KeyEsc, 0);
}

TEST(RaceEnd, EscDuringTheEndScreenCutsItShortAndKeepsTheType) {
  RaceHarness h;
  qv::Int seen = 0;
  h.seams.ViewMap = [&](qv::Int) { seen = TypeEndRace; };
  ASSERT_TRUE(h.Load());
  h.RunTicks(1);
  Damage = 50;
  MaxDamage = 50;
  DamageEnd = -1;
  const long before = h.platform().flips;
  h.platform().script = {DownAtFlip(kEsc, before + 1 + 30)};
  h.RunTicks(1);
  EXPECT_TRUE(h.Ended());
  EXPECT_EQ(h.platform().flips - before, 1 + 30);
  EXPECT_EQ(seen, -1) << "the damage end, not the Esc";
  EXPECT_EQ(CountOf(h.platform().log, "DrawText(270,150,Damage:100%)"), 31u);
  EXPECT_TRUE(h.platform().Calls("DrawText(240,200").empty()) << "a damage end shows no result line";
}

TEST(RaceEnd, TheEndScreenOrbitsThePlayer) {
  RaceHarness h;
  ASSERT_TRUE(h.Load());
  PosX[0] = 10;
  PosY[0] = 5;
  PosZ[0] = 0;
  DirX[0] = 0;
  DirY[0] = 0;
  DirZ[0] = 1;
  h.platform().script = {DownAtFlip(kEsc, h.platform().flips + 100)};
  h.window().EndRace(1);
  // 101 frames drawn, each turned 0.01 further.
  EXPECT_NEAR(std::atan2(DirX[0], DirZ[0]), 1.01, 1e-3);
  EXPECT_FLOAT_EQ(PosX[0], 10);
  const auto& cam = h.platform().camera;
  EXPECT_NEAR(cam.Pos.X, 10 - 120 * std::sin(1.01), 1e-2);
  EXPECT_NEAR(cam.Pos.Y, 15, 1e-3);
}

TEST(RaceEnd, AFinishedTimeTrialPaysTheTimeLeft) {
  struct Case {
    int typeRace;
    qv::Int type;
    qv::Single money, paid;
  } cases[] = {{1, 1, 1000, 1300}, {0, 1, 1000, 1000}, {1, 3, 1000, 1000}, {1, 1, 41000, 41300}};
  for (const auto& c : cases) {
    RaceHarness h({.typeRace = c.typeRace});
    ASSERT_TRUE(h.Load());
    Money = c.money;
    TimeTrial.LeftH = 0;
    TimeTrial.LeftM = 0;
    TimeTrial.LeftS = 30;
    h.platform().script = {DownAtFlip(kEsc, h.platform().flips + 1)};
    h.window().EndRace(c.type);
    EXPECT_EQ(Money, c.paid);
    EXPECT_EQ(TypeEndRace, c.type);
    if (c.typeRace == 1 && c.type == 1) {
      const Log texts = h.platform().Calls("DrawText(240");
      EXPECT_EQ(texts[0], "DrawText(240,240,EXTRA TIME: 00:00:30)");
      EXPECT_EQ(texts[1], "DrawText(240,280,EXTRA SEC.: 30 x \x80" "10,00)");
      EXPECT_EQ(texts[2], "DrawText(240,320,YOU WIN \x80" "300.00)");
      EXPECT_EQ(texts[3], c.money > 32767 ? "DrawText(240,360,YOUR MONEY \x80" "41,300.00)"
                                          : "DrawText(240,360,YOUR MONEY \x80" "1,300.00)");
    }
  }
}

TEST(RaceEnd, ALapFinishEndsWithTheRecordsWindow) {
  RaceHarness h;
  Log order;
  h.seams.ShowRaceTime = [&] { order.push_back("ShowRaceTime"); };
  ASSERT_TRUE(h.Load());
  // The driving step's books: 10 m a tick, the lap base moves on at tick 150.
  h.beforeTick = [](long t) {
    RaceProgress[0][0] = static_cast<qv::Long>(t * 10);
    if (t >= 150) RaceProgress[1][0] = 200;
  };
  h.RunUntilEnd(400);
  ASSERT_TRUE(h.Ended());
  EXPECT_EQ(h.ticks, 151);
  EXPECT_EQ(h.trace[149].TypeEndRace, 1);
  EXPECT_EQ(CountOf(h.platform().log, "DrawText(290,200,WOOW!!)"), 721u);
  EXPECT_EQ(order, (Log{"ShowRaceTime"}));
  EXPECT_EQ(RaceResults[0].Distance, 1490);
}

// Each way a race ends, as the other parts of the game request it between ticks, and the line
// the end screen shows for it.
TEST(RaceEnd, EachEndConditionShowsItsLine) {
  struct Case {
    const char* name;
    std::function<void()> request;
    const char* line;  // nullptr: no result line
  } cases[] = {
      {"wrong-way jump", [] { WrongWay = 1; KeyEsc = 1; }, "DrawText(240,200,You Squalified!)"},
      {"time out", [] { TypeEndRace = 3; KeyEsc = 1; }, "DrawText(240,200,OUT OF TIME!)"},
      {"damage limit", [] { Damage = MaxDamage; DamageEnd = -1; }, nullptr},
      {"short finish", [] { RaceProgress[0][0] = 500; RaceProgress[1][0] = 200; }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceHarness h;
    ASSERT_TRUE(h.Load());
    h.beforeTick = [&](long t) {
      if (t == 20) c.request();
    };
    h.RunUntilEnd(50);
    ASSERT_TRUE(h.Ended());
    EXPECT_LE(h.ticks, 21);
    EXPECT_EQ(CountOf(h.platform().log, "DrawText(280,100,END RACE)"), 721u);
    const auto lines = h.platform().Calls("DrawText(240,200");
    if (c.line) {
      EXPECT_EQ(lines.size(), 721u);
      EXPECT_EQ(lines.front(), c.line);
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_EQ(TypeEndRace, -1);
    DamageEnd = 0;
  }
}

TEST(RaceEnd, AFailedFrameEndsTheRaceWithoutDrawingAgain) {
  RaceHarness h;
  ASSERT_TRUE(h.Load());
  h.RunTicks(3);
  h.platform().failOn = "RenderFrame(0)";
  h.RunTicks(5);
  ASSERT_TRUE(h.Ended());
  const Log& log = h.platform().log;
  const auto failed = std::find(log.rbegin(), log.rend(), "RenderFrame(0)");
  const Log after(failed.base(), log.end());
  for (const auto& l : after) {
    EXPECT_NE(l, "Flip");
    EXPECT_NE(l, "RenderScene");
    EXPECT_EQ(l.rfind("DrawText", 0), std::string::npos) << l;
  }
  EXPECT_EQ(h.platform().Calls("ShowMessage").size(), 1u);
  EXPECT_EQ(TypeEndRace, -1);
}

// The race books' first error of the race is shown in the race window's critical box, once;
// after the race nothing points at the window any more.
TEST(RaceEnd, TheRaceBooksFirstErrorIsShownInTheRaceWindowsBox) {
  RaceHarness h;
  ASSERT_TRUE(h.Load());
  h.beforeTick = [](long t) {
    RaceProgress[0][0] = 5000;
    // A clock whose hours do not fit an Int: the finish cannot split the lap time.
    if (t == 3) modRoutine::RaceBooks.ClockBaseMicros = int64_t{40000} * 3600 * 1000000;
    if (t == 4) RaceProgress[1][0] = 1000;
  };
  h.RunTicks(10);
  EXPECT_EQ(h.platform().Calls("ShowMessage"), (Log{"ShowMessage(Overflow - error n. 6)"}));
  h.window().Form_KeyDown(kEsc, 0);
  h.RunTicks(3);
  ASSERT_TRUE(h.Ended());
  EXPECT_FALSE(modRoutine::RaceErrorReport);
}

TEST(RaceEnd, AFailureInsideTheStartLightsEndsTheRace) {
  RaceHarness h;
  ASSERT_TRUE(h.Load());
  h.platform().failOn = "DrawPicture";
  h.platform().failAfter = 5;
  h.RunTicks(3);
  EXPECT_TRUE(h.Ended());
  EXPECT_EQ(h.ticks, 1);
  EXPECT_EQ(h.platform().flips, 1 + 4);
}

TEST(RaceHarness, TheSameScriptGivesTheSameRace) {
  auto run = [] {
    RaceHarness h({}, 7);
    EXPECT_TRUE(h.Load());
    h.platform().script = {DownAtTick(kPgUp, 3), UpAtTick(kPgUp, 6), DownAtTick(kP, 40), UpAtFlip(kP, 200),
                           DownAtFlip(kP, 230), DownAtTick(kF12, 50), UpAtTick(kF12, 52), DownAtTick(kEsc, 120)};
    h.beforeTick = [](long t) { RaceProgress[0][0] = static_cast<qv::Long>(t * 3); };
    h.RunUntilEnd(500);
    return std::make_pair(h.trace, h.platform().log);
  };
  const auto a = run();
  const auto b = run();
  EXPECT_EQ(a.first.size(), 120u);
  EXPECT_TRUE(a.first == b.first);
  EXPECT_TRUE(a.second == b.second);
}

}  // namespace

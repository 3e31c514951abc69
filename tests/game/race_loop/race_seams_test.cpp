// The race window's seams: the program and the harness take them from one builder; a seam that
// fails ends only its race, with one message, and the start window always gets control back;
// the platform calls that race code makes through the race platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "game/data/mod_declare_var.h"
#include "game/engine_race_platform.h"
#include "game/frontend/music.h"
#include "game/seam_builder.h"
#include "platform/draw/message_box.h"
#include "platform/rm/scene.h"
#include "platform/sys/error.h"
#include "platform/sys/numeric.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
using Log = std::vector<std::string>;
using qv::test::RaceHarness;

// Compares what the shared builder returns with what a fresh harness holds. A std::function
// converts to true only when it has a target, so a seam left empty fails here.
TEST(RaceSeams, TheHarnessRacesWithTheProgramsSeams) {
  qv::sys::FakeClock clock(0);
  qv::test::FakeRacePlatform platform(clock);
  qv::game::SetUpSound sound;
  const auto built = qv::seams::BuildRaceSeams(platform, sound);
  RaceHarness h;
  EXPECT_TRUE(built.PlaceJpegControl && built.ReleaseJpegControl);
  EXPECT_TRUE(built.PlaceRacersOnGrid && built.MoveMyCar && built.MoveMyMoto) << "the player's start and step";
  EXPECT_TRUE(h.seams.PlaceJpegControl && h.seams.ReleaseJpegControl);
}

// What the start window would see of a race that a seam ended.
struct Outcome {
  Log order;
  // Taken inside ViewMap, because TypeEndRace is back at -1 once the race has handed over.
  qv::Int typeAtViewMap = 0;
};

// Replaces four hand-back seams with recorders. They hold o by reference, so it must live as long
// as they can be called, and a test that wants its own version of one must install it after this
// call.
void WatchHandBack(RaceHarness& h, Outcome& o) {
  h.seams.ViewMap = [&](qv::Int) {
    o.typeAtViewMap = TypeEndRace;
    o.order.push_back("ViewMap");
  };
  h.seams.InitCarSelect = [&] { o.order.push_back("InitCarSelect"); };
  h.seams.SetPropCar = [&] { o.order.push_back("SetPropCar"); };
  h.seams.TimerView = [&](bool) { o.order.push_back("TimerView"); };
}

// Gathers boxes from both log names, the ShowMessage entries first and then the MsgBox ones, so
// the result is not in order of time.
Log Boxes(RaceHarness& h) {
  Log out = h.platform().Calls("ShowMessage");
  for (const auto& m : h.platform().Calls("MsgBox")) out.push_back(m);
  return out;
}

struct FailingSeam {
  const char* name;
  // Runs before Load and swaps one seam for a version that fails on its fifth counted call.
  std::function<void(RaceHarness&)> install;
  std::string box;  // empty: the seam has shown its own
};

// GoogleTest finds this by its name and argument type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const FailingSeam& s, std::ostream* os) { *os << s.name; }

class ASeamFails : public ::testing::TestWithParam<FailingSeam> {};

// Runs each case through one failing race and then a second race on the same harness, which shows
// that the failure left nothing behind that stops the next one.
TEST_P(ASeamFails, TheRaceEndsOnceAsAbortedAndTheNextRaceRuns) {
  RaceHarness h;
  Outcome o;
  WatchHandBack(h, o);
  GetParam().install(h);
  ASSERT_TRUE(h.Load());
  // The start lights flip many frames inside this tick, so it runs alone and logAt is taken after
  // it.
  h.RunTicks(1);  // start lights
  const size_t logAt = h.platform().log.size();
  // Asks for more ticks than can run: one is done, four more reach the failure, and the count
  // stays at 5.
  h.RunTicks(50);
  EXPECT_EQ(h.ticks, 5) << "the failing tick is the last";
  EXPECT_TRUE(h.Ended());
  const Log boxes = Boxes(h);
  if (GetParam().box.empty()) {
    EXPECT_TRUE(boxes.empty());
  } else {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ShowMessage(" + GetParam().box + ")");
  }
  // 4 is the type of an aborted race, the same one that Esc gives.
  EXPECT_EQ(o.typeAtViewMap, 4);
  EXPECT_EQ(o.order, (Log{"ViewMap", "InitCarSelect", "SetPropCar", "TimerView"}));
  EXPECT_EQ(TypeEndRace, -1);
  // Nothing more runs in the failing tick: no frame, no flip after the failure, no end screen.
  const Log after(h.platform().log.begin() + static_cast<long>(logAt), h.platform().log.end());
  // CloseDirectX marks where the display is given back; no flip or render may follow it.
  const auto close = std::find(after.begin(), after.end(), "CloseDirectX");
  ASSERT_NE(close, after.end());
  EXPECT_EQ(std::count(close, after.end(), "Flip"), 0);
  EXPECT_EQ(std::count(close, after.end(), "RenderScene"), 0);

  // The next race of the run starts and races.
  qv::game::SetUpSound sound;
  // A freshly built set replaces every seam at once, the failing one and the recorders included.
  h.seams = h.BuiltSeams(sound);
  ASSERT_TRUE(h.Load());
  // Twenty ticks go well past the fifth, where the first race failed.
  EXPECT_EQ(h.RunTicks(20), 20);
  EXPECT_FALSE(h.Ended());
  // The log still holds the first race's boxes, so an equal count means the second race added
  // none.
  EXPECT_EQ(Boxes(h).size(), boxes.size());
}

// Fails on the fifth tick of the race.
std::function<void()> OnTickFive(std::function<void()> fail) {
  // The counter lives in the closure, so each copy keeps its own. Calls 1 to 4 return, call 5
  // fails, and later calls would return again.
  return [fail, n = 0]() mutable {
    if (++n == 5) fail();
  };
}

INSTANTIATE_TEST_SUITE_P(
    Seams, ASeamFails,
    ::testing::Values(
        FailingSeam{"AMoverThatThrows",
                    [](RaceHarness& h) {
                      // The box joins the error's text and its number, here 5.
                      auto f = OnTickFive([] { throw qv::Error(qv::kErrInvalidCall, "Invalid procedure call"); });
                      h.seams.MoveMyCar = [f](qv::Int) mutable { f(); };
                    },
                    "Invalid procedure call - error n. 5"},
        FailingSeam{"AMoverWhoseNumberIsNotANumber",
                    [](RaceHarness& h) {
                      // Not a number fits no integer, so the conversion itself raises the overflow
                      // error, number 6.
                      auto f = OnTickFive([] { (void)qv::CInt(std::nan("")); });
                      h.seams.MoveMyCar = [f](qv::Int) mutable { f(); };
                    },
                    "Overflow - error n. 6"},
        FailingSeam{"TrafficThatReportedItsOwnFailure",
                    [](RaceHarness& h) {
                      LastOpp = 0;
                      // This exception type says that the player has already seen a box, so the
                      // race must end without showing another.
                      auto f = OnTickFive([] { throw qv::race::ReportedFailure("Mortaccitua: 1 - gone"); });
                      h.seams.MoveTraffic = [f](qv::Int) mutable { f(); };
                    },
                    ""},
        FailingSeam{"ANetworkReplayThatThrowsSomethingElse",
                    [](RaceHarness& h) {
                      OnLine = -1;
                      // A plain standard exception carries no error number, so its box holds the
                      // text alone.
                      auto f = OnTickFive([] { throw std::runtime_error("stream cut"); });
                      h.seams.MoveOppCar = [f](qv::Int k, qv::Int) mutable {
                        // Only calls for racer 1 are counted; counting every racer could reach
                        // five before the fifth tick.
                        if (k == 1) f();
                      };
                    },
                    "stream cut"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RaceSeams, AFailingHandBackStepIsReportedOnceAndTheNextStepsStillRun) {
  RaceHarness h;
  Outcome o;
  WatchHandBack(h, o);
  // Set after WatchHandBack, which would otherwise overwrite it. Each failing step records its
  // name before throwing, so the order shows that it was reached.
  h.seams.ViewMap = [&](qv::Int) {
    o.order.push_back("ViewMap");
    throw qv::Error(qv::kErrSubscript, "Subscript out of range");
  };
  h.seams.SetPropCar = [&] {
    o.order.push_back("SetPropCar");
    throw qv::Error(qv::kErrSubscript, "Subscript out of range");
  };
  h.seams.ReleaseJpegControl = [&] {
    o.order.push_back("ReleaseJpegControl");
    throw std::runtime_error("gone");
  };
  ASSERT_TRUE(h.Load());
  // Key 27 is Esc: the race itself ends normally, and the failures come only from the hand-back.
  h.platform().script = {qv::test::DownAtTick(27, 3)};
  h.RunTicks(10);
  ASSERT_TRUE(h.Ended());
  EXPECT_EQ(o.order, (Log{"ViewMap", "ReleaseJpegControl", "InitCarSelect", "SetPropCar", "TimerView"}));
  // Three steps throw, yet only the error from ViewMap, the first, gets a box.
  EXPECT_EQ(Boxes(h), (Log{"ShowMessage(Subscript out of range - error n. 9)"})) << "the race's first failure only";
  EXPECT_EQ(TypeEndRace, -1);
}

TEST(RacePlatformCalls, TheRaceWindowsBoxesComeInTwoStyles) {
  qv::game::SetUpSound sound;
  qv::race::EngineRacePlatform platform(sound);
  std::vector<qv::draw::MsgIcon> icons;
  // The handler receives the requests in place of a real box. It refers to the local icons, so it
  // is removed before the test returns.
  qv::draw::SetMessageBoxHandler([&](const qv::draw::MessageBoxRequest& r) { icons.push_back(r.icon); });
  platform.ShowMessageBox("No Money.", qv::race::MessageStyle::kOkOnly);
  platform.ShowMessageBox("Mortaccitua: 1 - gone", qv::race::MessageStyle::kCritical);
  // This call takes no style and arrives as critical.
  platform.ShowMessage("Overflow - error n. 6");
  qv::draw::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(icons, (std::vector<qv::draw::MsgIcon>{qv::draw::MsgIcon::kNone, qv::draw::MsgIcon::kCritical,
                                                   qv::draw::MsgIcon::kCritical}));
}

TEST(RacePlatformCalls, RaceCodeReachesTheMediaPlayersAndTheWindowThroughThePlatform) {
  // The real scene is needed here: the calls must act on real players and mesh faces as well as
  // being logged.
  RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load());
  auto& p = h.platform();
  using qv::race::MediaPlayer;
  // The turbo: play state, play, position, stop.
  EXPECT_EQ(p.MediaPlayState(MediaPlayer::kTurbo), 0);
  p.MediaPlay(MediaPlayer::kTurbo);
  EXPECT_EQ(p.MediaPlayState(MediaPlayer::kTurbo), 2);
  p.SetMediaPosition(MediaPlayer::kTurbo, 1.5);
  // The player is running, so the position may have moved on slightly since it was set.
  EXPECT_NEAR(p.MediaPosition(MediaPlayer::kTurbo), 1.5, 0.05);
  p.MediaStop(MediaPlayer::kTurbo);
  EXPECT_EQ(p.MediaPlayState(MediaPlayer::kTurbo), 0);
  // A siren player takes the rotor's file, named as the game names data files; a name that
  // cannot be found leaves the player closed.
  p.SetMediaFile(MediaPlayer::kSiren3, AppPath + "\\car\\Copter.mp3");
  EXPECT_EQ(p.MediaPlayState(MediaPlayer::kSiren3), 0);
  p.MediaPlay(MediaPlayer::kSiren3);
  EXPECT_EQ(p.MediaPlayState(MediaPlayer::kSiren3), 2);
  p.SetMediaPosition(MediaPlayer::kSiren3, 0);
  p.SetMediaFile(MediaPlayer::kSiren4, AppPath + "\\car\\NoSuchSiren.mp3");
  // 6 is the closed state, against 0 for stopped and 2 for playing.
  EXPECT_EQ(p.MediaPlayState(MediaPlayer::kSiren4), 6);
  // The brake lights recolour the racer's faces through the current window.
  const auto& lights = *h.window().LightFaces;
  // Entry 0 is the number of brake faces and entry 1 the first face's index, so the count must be
  // above 0 before that index is used.
  ASSERT_GT(lights(0, 1, 0), 0);
  // The colour travels as a signed Long: 0xFFFF0000 is 4294901760, less 4294967296 gives the
  // -65536 expected in the log below.
  p.ChangeColFace(static_cast<qv::Long>(0xFFFF0000u), 0, 1);
  EXPECT_EQ(MbRacer[0]->GetFace(lights(1, 1, 0)).GetColor(), 0xFFFF0000u);
  p.ShowMessageBox("No Money.", qv::race::MessageStyle::kOkOnly);
  p.SetWindowFontSize(20);
  p.PrintOnWindow(210, 100, "WRONG WAY");
  // The log shows players by number, the turbo as 0 and the third siren as 4.
  EXPECT_EQ(p.Calls("MediaPlay"), (Log{"MediaPlay(0)", "MediaPlay(4)"}));
  EXPECT_EQ(p.Calls("MediaStop"), (Log{"MediaStop(0)"}));
  EXPECT_EQ(p.Calls("SetMediaPosition"), (Log{"SetMediaPosition(0,1.5)", "SetMediaPosition(4,0)"}));
  // The file that could not be found is logged as well, hence two.
  EXPECT_EQ(p.Calls("SetMediaFile").size(), 2u);
  EXPECT_EQ(p.Calls("ChangeColFace"), (Log{"ChangeColFace(-65536,0,1)"}));
  EXPECT_EQ(p.Calls("ShowMessageBox"), (Log{"ShowMessageBox(No Money.,ok only)"}));
  EXPECT_EQ(p.Calls("SetWindowFontSize"), (Log{"SetWindowFontSize(20)"}));
  EXPECT_EQ(p.Calls("PrintOnWindow"), (Log{"PrintOnWindow(210,100,WRONG WAY)"}));
  // One more tick runs to show that the race still works after these calls.
  h.RunTicks(1);
}

}  // namespace

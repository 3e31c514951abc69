// A message box shown from inside the race's tick runs on the window layer's modal loop: timers
// keep firing under it, a tick asked for meanwhile does nothing (the tick's guard), the driver
// answers it, and the keys that close it never reach the race.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/draw/message_box.h"
#include "platform/sys/events.h"
#include "platform/ui/driver.h"
#include "platform/ui/ui.h"
#include "support/race_harness.h"

namespace {

using Log = std::vector<std::string>;

// The race's input, as the race platform takes it: keys go to the race window and are logged.
struct RaceSink : qv::sys::EventSink {
  qv::race::frmMain* window = nullptr;
  Log keys;
  void KeyDown(int k, int s) override {
    keys.push_back("down " + std::to_string(k));
    if (window) window->Form_KeyDown(static_cast<qv::Int>(k), static_cast<qv::Int>(s));
  }
  void KeyUp(int k, int s) override {
    keys.push_back("up " + std::to_string(k));
    if (window) window->Form_KeyUp(static_cast<qv::Int>(k), static_cast<qv::Int>(s));
  }
};

void PushKey(uint32_t type, SDL_Keycode key) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

TEST(UiUnderTheRace, ABoxFromTheTickRunsWithTheTimersTickingAndItsKeysNeverReachTheRace) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  qv::test::RaceHarness h;
  int moves = 0;
  int race_firings_in_box = 0, test_ticks_in_box = 0;
  long flips_before_box = -1, flips_after_box = -1;
  int race_firings = 0, test_ticks = 0;
  bool in_box = false;
  h.seams.MoveMyCar = [&](qv::Int) {
    if (++moves != 3) return;
    const int fired = race_firings, ticked = test_ticks;
    flips_before_box = h.platform().flips;
    in_box = true;
    qv::draw::MsgBox("Connection lost", qv::draw::kDefaultMessageTitle, qv::draw::MsgIcon::kCritical);
    in_box = false;
    flips_after_box = h.platform().flips;
    race_firings_in_box = race_firings - fired;
    test_ticks_in_box = test_ticks - ticked;
    // The key that closed the box is let go after it has gone.
    PushKey(SDL_KEYUP, SDLK_RETURN);
  };
  ASSERT_TRUE(h.Load());
  // The harness logs boxes; this race shows them.
  auto logged = qv::draw::SetMessageBoxHandler(nullptr);
  qv::ui::Install();
  qv::ui::Driver driver;
  driver.UseClock(&h.clock(), 0.005);
  RaceSink race;
  race.window = &h.window();
  qv::sys::SetEventSink(&race);  // the race takes the window
  driver.answer_boxes = false;
  driver.on_box = [&](qv::ui::Window&, const std::string&) {
    driver.Step(40);
    PushKey(SDL_KEYDOWN, SDLK_RETURN);
  };

  qv::sys::Timer race_timer;
  race_timer.SetHandler([&] {
    ++race_firings;
    h.window().TimerGame_Timer();
  });
  race_timer.SetInterval(h.window().TimerGame.Interval);
  race_timer.SetEnabled(true);
  // Another timer, which under the box also asks the race window for a tick, as a second firing
  // of the race timer would (the race timer itself is not started again inside its own handler).
  qv::sys::Timer test_timer(
      [&] {
        ++test_ticks;
        if (in_box) h.window().TimerGame_Timer();
      },
      10, true);
  qv::sys::SetWaitHook([&] { h.clock().Advance(0.002); });
  for (int i = 0; i < 400 && moves < 6; ++i) qv::sys::WaitPumping(0.01);
  // A key the race should see, after the box.
  PushKey(SDL_KEYDOWN, SDLK_F2);
  PushKey(SDL_KEYUP, SDLK_F2);
  qv::sys::WaitPumping(0.01);
  qv::sys::SetWaitHook(nullptr);

  EXPECT_EQ(driver.boxes, Log{"Connection lost"});
  EXPECT_GE(moves, 6);
  EXPECT_EQ(race_firings_in_box, 0);
  EXPECT_GE(test_ticks_in_box, 10);
  // The ticks asked for under the box did nothing: no frame was drawn meanwhile.
  EXPECT_EQ(flips_after_box, flips_before_box);
  EXPECT_EQ(race.keys, (Log{"down 113", "up 113"}));
  EXPECT_EQ(qv::sys::CurrentEventSink(), &race);

  race_timer.SetEnabled(false);
  qv::sys::SetEventSink(nullptr);
  qv::ui::Uninstall();
  qv::draw::SetMessageBoxHandler(logged);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

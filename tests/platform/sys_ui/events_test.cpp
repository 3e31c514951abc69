/*
 * Tests queued input, timers, timed waits, the cursor counter and joystick reading. Input posted
 * directly or pushed through SDL waits until PumpEvents hands it to the installed sink, and the
 * same call runs timers that are due. The pump tests share a fixture that installs a clock moved
 * by hand and a sink that records calls, so intervals pass without real waiting. A typical test
 * posts or advances first, pumps next, then compares the record or a tick count. The cursor and
 * joystick tests work without the fixture.
 */
#include "platform/sys/events.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/sys/cursor.h"
#include "platform/sys/joystick.h"

namespace qv::sys {
namespace {

// 65 + 15 = 80, the code the table below expects for SDLK_p.
constexpr int kVkKeyP = kVkA + ('P' - 'A');

// The race window's key handlers as flags, the way the game keeps them.
struct Keys : EventSink {
  std::vector<std::string> log;
  int flags[256] = {};
  void KeyDown(int code, int shift) override {
    // The mask keeps the index inside the 256 entries; the log gets the unmasked code.
    flags[code & 0xFF] = 1;
    log.push_back("down " + std::to_string(code) + (shift ? " shift" : ""));
  }
  void KeyUp(int code, int) override {
    flags[code & 0xFF] = 0;
    log.push_back("up " + std::to_string(code));
  }
  void MouseDown(int button, int, int x, int y) override {
    log.push_back("mouse " + std::to_string(button) + " " + std::to_string(x) + "," + std::to_string(y));
  }
};

class Pump : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(&clock);
    // The clock and the sink are members of the fixture, so TearDown has to uninstall both before
    // they are destroyed.
    old = SetEventSink(&keys);
  }
  void TearDown() override {
    SetEventSink(old);
    SetClock(nullptr);
    // A wait hook captures locals of the test that set it and must not outlive them.
    SetWaitHook(nullptr);
  }
  FakeClock clock{100.0};
  Keys keys;
  EventSink* old = nullptr;
};

InputEvent Key(InputEvent::Type t, int code, bool repeat = false, int shift = 0) {
  InputEvent e;
  e.type = t;
  e.key_code = code;
  e.repeat = repeat;
  e.shift = shift;
  return e;
}

TEST_F(Pump, KeyEventsReachTheWindowInOrderRepeatsIncluded) {
  PostEvent(Key(InputEvent::Type::kKeyDown, kVkUp));
  PostEvent(Key(InputEvent::Type::kKeyDown, kVkUp, true));
  PostEvent(Key(InputEvent::Type::kKeyDown, kVkA, false, kShiftMask));
  EXPECT_EQ(keys.flags[kVkUp], 0);  // nothing runs before the pump
  PumpEvents();
  EXPECT_EQ(keys.flags[kVkUp], 1);
  PostEvent(Key(InputEvent::Type::kKeyUp, kVkUp));
  PumpEvents();
  EXPECT_EQ(keys.flags[kVkUp], 0);
  EXPECT_EQ(keys.log, (std::vector<std::string>{"down 38", "down 38", "down 65 shift", "up 38"}));
}

TEST_F(Pump, SdlKeysMapToTheCodesTheRaceWindowExpects) {
  struct Case {
    SDL_Keycode sdl;
    int code;
  };
  // SDL letter keycodes are the lower-case characters, so SDLK_a (97) has to become 65, while the
  // digit and the space keep their values. Both control keys share 17.
  const Case cases[] = {{SDLK_PAGEUP, 33}, {SDLK_PAGEDOWN, 34}, {SDLK_LEFT, 37}, {SDLK_UP, 38},
                        {SDLK_RIGHT, 39},  {SDLK_DOWN, 40},     {SDLK_a, 65},    {SDLK_z, 90},
                        {SDLK_SPACE, 32},  {SDLK_e, 69},        {SDLK_LCTRL, 17}, {SDLK_RCTRL, 17},
                        {SDLK_F1, 112},    {SDLK_F2, 113},      {SDLK_F3, 114},  {SDLK_F12, 123},
                        {SDLK_p, 80},      {SDLK_ESCAPE, 27},   {SDLK_RETURN, 13}, {SDLK_5, 53}};
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOfSdl(c.sdl), c.code) << c.sdl;
}

TEST_F(Pump, RealSdlKeyEventsArriveThroughThePump) {
  // The final 0 keeps a video driver already chosen in the environment; otherwise the dummy driver
  // lets the test run without a display.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_F2;
  e.key.repeat = 1;
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.x = 12;
  e.button.y = 34;
  SDL_PushEvent(&e);
  PumpEvents();
  // The right button is 3 in SDL but arrives as 2.
  EXPECT_EQ(keys.log, (std::vector<std::string>{"down 113", "mouse 2 12,34"}));
  // The control layer may take an event before the game's handlers see it.
  int seen = 0;
  SetRawEventHook([&](const void* ev) {
    ++seen;
    // Returning true takes the event, which is why the log still has two entries at the end.
    return static_cast<const SDL_Event*>(ev)->type == SDL_KEYDOWN;
  });
  e.type = SDL_KEYDOWN;
  SDL_PushEvent(&e);
  PumpEvents();
  SetRawEventHook(nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  EXPECT_GE(seen, 1);
  EXPECT_EQ(keys.log.size(), 2u);
}

TEST_F(Pump, TimersTickAfterTheirIntervalOnTheClock) {
  int ticks = 0;
  // The interval is in milliseconds and the clock in seconds: 0.030 is too early, and another
  // 0.001 makes the timer due.
  Timer game([&] { ++ticks; }, 31);
  PumpEvents();
  clock.Advance(1.0);
  PumpEvents();
  EXPECT_EQ(ticks, 0);  // not enabled
  game.SetEnabled(true);
  clock.Advance(0.030);
  PumpEvents();
  EXPECT_EQ(ticks, 0);
  clock.Advance(0.001);
  PumpEvents();
  EXPECT_EQ(ticks, 1);
  // A late pump runs one tick, not one for each interval missed.
  clock.Advance(0.5);
  // Half a second covers 16 intervals of 31 ms, yet the count goes from 1 to 2.
  PumpEvents();
  EXPECT_EQ(ticks, 2);
  // The interval may change from inside the handler (the frame-rate governor does).
  game.SetHandler([&] {
    ++ticks;
    game.SetInterval(game.Interval() + 1);
  });
  clock.Advance(0.031);
  PumpEvents();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(game.Interval(), 32);
  // 31 ms falls short of the new 32 ms interval, so no tick is due.
  clock.Advance(0.031);
  PumpEvents();
  EXPECT_EQ(ticks, 3);
  game.SetEnabled(false);
  clock.Advance(1.0);
  PumpEvents();
  EXPECT_EQ(ticks, 3);
}

TEST_F(Pump, ATickNeverStartsInsideAnotherButKeysStillArrive) {
  int depth = 0, deepest = 0, ticks = 0;
  Timer game;
  game.SetInterval(31);
  game.SetHandler([&] {
    ++ticks;
    ++depth;
    deepest = std::max(deepest, depth);
    // The pause loop: frames while letting events run, until P comes.
    PostEvent(Key(InputEvent::Type::kKeyDown, kVkKeyP));
    // Each round moves the clock past the 31 ms interval, so a nested tick would show up in the
    // depth. The posted P ends the loop, and the limit of 10 keeps a lost key from hanging the
    // test.
    for (int i = 0; i < 10 && !keys.flags[kVkKeyP]; ++i) {
      clock.Advance(0.1);
      PumpEvents();
    }
    --depth;
  });
  game.SetEnabled(true);
  clock.Advance(0.031);
  PumpEvents();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(keys.flags[kVkKeyP], 1);
}

TEST_F(Pump, WaitPumpingRunsEventsUntilTheTimeIsUp) {
  int rounds = 0;
  SetWaitHook([&] {
    ++rounds;
    // The fake clock moves only here, so the wait depends on it to finish: 0.07 / 0.01 gives the 7
    // rounds checked below.
    clock.Advance(0.01);
  });
  PostEvent(Key(InputEvent::Type::kKeyDown, kVkEscape));
  double start = Seconds();
  WaitPumping(0.07);
  EXPECT_GE(Seconds() - start, 0.07 - 1e-9);
  EXPECT_EQ(rounds, 7);
  EXPECT_EQ(keys.flags[kVkEscape], 1);
}

TEST_F(Pump, ATimerMayDestroyItselfInItsHandler) {
  auto t = std::make_unique<Timer>();
  t->SetInterval(10);
  // The timer is gone when this returns, so the pump must not touch it afterwards.
  t->SetHandler([&] { t.reset(); });
  t->SetEnabled(true);
  clock.Advance(0.01);
  PumpEvents();
  EXPECT_EQ(t, nullptr);
}

TEST(Cursor, TheCounterDecidesVisibility) {
  ResetCursor();
  EXPECT_EQ(ShowCursor(false), -1);
  EXPECT_FALSE(CursorVisible());
  EXPECT_EQ(ShowCursor(true), 0);
  EXPECT_TRUE(CursorVisible());
  ShowCursor(false);
  ShowCursor(false);
  // The two hides took the counter from 0 to -2; this raises it to 0, where the cursor shows
  // again.
  EnsureCursorShown();
  EXPECT_EQ(CursorCount(), 0);
  ResetCursor();
}

TEST(Joystick, WithoutAStickTheRecordStaysAsItWasAndTheQueryFails) {
  JoyInfoEx info{};
  info.dwSize = 64;
  info.dwFlags = 255;
  EXPECT_EQ(JoyGetPosEx(0, &info), kJoyErrUnplugged);
  EXPECT_EQ(info.dwXpos, 0u);
  EXPECT_EQ(info.dwYpos, 0u);
  EXPECT_EQ(info.dwButtons, 0u);
  EXPECT_EQ(JoyGetPosEx(0, nullptr), kJoyErrParms);
}

TEST(Joystick, AVirtualStickReadsOnTheZeroTo65535Scale) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* j = SDL_JoystickOpen(index);
  ASSERT_NE(j, nullptr);
  SDL_JoystickSetVirtualAxis(j, 0, -32768);
  SDL_JoystickSetVirtualAxis(j, 1, 32767);
  SDL_JoystickSetVirtualButton(j, 0, 1);
  SDL_JoystickSetVirtualButton(j, 2, 1);
  JoyInfoEx info{};
  ASSERT_EQ(JoyGetPosEx(unsigned(index), &info), kJoyErrNoError);
  // Axis values are shifted by 32768: -32768 reads as 0, 32767 as 65535, and the centre as 32768.
  EXPECT_EQ(info.dwXpos, 0u);
  EXPECT_EQ(info.dwYpos, 65535u);
  EXPECT_EQ(info.dwButtons, 0b101u);
  EXPECT_EQ(info.dwButtonNumber, 2u);
  SDL_JoystickSetVirtualAxis(j, 0, 0);
  ASSERT_EQ(JoyGetPosEx(unsigned(index), &info), kJoyErrNoError);
  EXPECT_EQ(info.dwXpos, 32768u);
  SDL_JoystickClose(j);
  SDL_JoystickDetachVirtual(index);
  EXPECT_EQ(JoyGetPosEx(unsigned(index), &info), kJoyErrUnplugged);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
}  // namespace qv::sys

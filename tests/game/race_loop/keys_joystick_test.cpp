// The race window's key flags and mouse handler, and the joystick reading.
#include <gtest/gtest.h>

#include "game/data/mod_declare_var.h"
#include "game/race/joystick.h"
#include "support/race_harness.h"
#include "platform/sys/random.h"

namespace {

using namespace modDeclareVar;
using qv::Int;
using qv::Long;

// Pairs a key code, as passed to Form_KeyDown, with the address of the global flag it should
// drive.
struct KeyRow {
  int code;
  Int* flag;
};

// Each round clears all the flags, presses one key and checks the whole table, so a key that sets
// a wrong or second flag fails as surely as one that sets none.
TEST(RaceKeys, EveryKeyOfTheTableSetsAndClearsItsOwnFlag) {
  qv::sys::FakeClock clock(5.0);
  qv::test::FakeRacePlatform platform(clock);
  qv::race::frmMain w(platform);
  const KeyRow rows[] = {{33, &KeyPgUp}, {34, &KeyPgDn}, {37, &KeyLeft}, {39, &KeyRight}, {38, &KeyUp},
                         {40, &KeyDown}, {65, &KeyA},    {90, &KeyZ},    {32, &KeySpace}, {69, &KeyE},
                         {68, &KeyD},    {83, &KeyS},    {70, &KeyF},    {17, &KeyCtrl},  {112, &KeyF1},
                         {113, &KeyF2},  {114, &KeyF3},  {123, &KeyF12}, {80, &KeyP},     {27, &KeyEsc}};
  for (const auto& r : rows) {
    for (const auto& o : rows) *o.flag = 0;
    // Reset in each round because code 27 leaves 4 here and its key-up doesn't undo it.
    TypeEndRace = -1;
    w.Form_KeyDown(static_cast<Int>(r.code), 1);
    w.Form_KeyDown(static_cast<Int>(r.code), 0);  // a repeat keeps 1
    for (const auto& o : rows) EXPECT_EQ(*o.flag, o.flag == r.flag ? 1 : 0) << "key " << r.code;
    EXPECT_EQ(TypeEndRace, r.code == 27 ? 4 : -1) << "key " << r.code;
    w.Form_KeyUp(static_cast<Int>(r.code), 0);
    EXPECT_EQ(*r.flag, 0) << "key " << r.code;
    EXPECT_EQ(TypeEndRace, r.code == 27 ? 4 : -1) << "the key-up of Esc keeps the abort";
  }
  for (const auto& o : rows) *o.flag = 0;
  // Neither 66 nor 1113 is in the table, so both must leave all the flags at 0.
  w.Form_KeyDown(66, 0);
  w.Form_KeyDown(113 + 1000, 0);
  for (const auto& o : rows) EXPECT_EQ(*o.flag, 0);
  TypeEndRace = -1;
}

TEST(RaceKeys, ACloseBoxActsAsEsc) {
  qv::sys::FakeClock clock(5.0);
  qv::test::FakeRacePlatform platform(clock);
  qv::race::frmMain w(platform);
  KeyEsc = 0;
  TypeEndRace = -1;
  // Must leave the same two marks as pressing code 27: the flag at 1 and the race ended with 4.
  w.Form_CloseRequested();
  EXPECT_EQ(KeyEsc, 1);
  EXPECT_EQ(TypeEndRace, 4);
  KeyEsc = 0;
  TypeEndRace = -1;
}

TEST(RaceKeys, AClickRecoloursTheCameraPanelOnlyInsideIt) {
  qv::sys::FakeClock clock(5.0);
  qv::test::FakeRacePlatform platform(clock);
  qv::race::frmMain w(platform);
  w.PicCameraBackColor = 12345;
  w.Form_MouseDown(1, 0, 0, 10);      // the left edge itself is outside
  w.Form_MouseDown(1, 0, 128, 10);    // as is the right one
  w.Form_MouseDown(1, 0, 10, 56);     // and the bottom
  EXPECT_EQ(w.PicCameraBackColor, 12345);
  // Draws of 0.999 pick the last colour drawn, 14 (light yellow), never bright white.
  qv::sys::SetRandomSource([] { return 0.999f; });
  w.Form_MouseDown(1, 0, 10, 10);
  EXPECT_EQ(w.PicCameraBackColor, 0x00FFFF);
  qv::sys::SetRandomSource([] { return 0.0f; });
  w.Form_MouseDown(1, 0, 10, 10);
  EXPECT_EQ(w.PicCameraBackColor, 0);
  // The source is global, so it is taken out again before other tests draw from it.
  qv::sys::SetRandomSource({});
}

// What the fake device reports; the query holds it by reference, so changing a field affects the
// next read.
struct Stick {
  bool plugged = true;
  uint32_t x = 32767, y = 32767, buttons = 0;
};

TEST(Joystick, ScalesTheAxesAndSubtractsTheCentre) {
  Stick s;
  modRoutine::SetJoystickQuery([&](unsigned device, modRoutine::JoyRecord& r) -> uint32_t {
    // Holds for reads with 255 as well as 0: ReadJoystick's first argument is not the device
    // number.
    EXPECT_EQ(device, 0u);
    EXPECT_EQ(r.Size, 64u);
    EXPECT_EQ(r.Flags, 255u);
    if (!s.plugged) return 167;
    r.Xpos = s.x;
    r.Ypos = s.y;
    r.Buttons = s.buttons;
    return 0;
  });
  // Division by 1000 drops the remainder: 999 gives 0, 32767 gives 32. These values also need the
  // stored centre to be 0 at the start.
  struct Case {
    uint32_t in;
    Long out;
  } cases[] = {{32767, 32}, {999, 0}, {1000, 1}, {65535, 65}, {0, 0}};
  Long x = 0, y = 0, spare = 777, buttons = 0;
  for (const auto& c : cases) {
    s.x = c.in;
    // Y runs opposite to x, so swapped axes show up: 999 on x gives 0, while y gets 64536 and
    // gives 64.
    s.y = 65535 - c.in;
    EXPECT_EQ(modRoutine::ReadJoystick(0, x, y, spare, buttons), 0);
    EXPECT_EQ(x, c.out) << c.in;
    EXPECT_EQ(y, static_cast<Long>((65535 - c.in) / 1000)) << c.in;
  }
  s.buttons = 5;
  s.x = 30000;
  s.y = 34000;
  // 255 stores this position as the centre but still returns it unreduced, 30 and 34; the next
  // read with 0 subtracts it, giving 0 and 0.
  EXPECT_EQ(modRoutine::ReadJoystick(255, x, y, spare, buttons), 0);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 34);
  EXPECT_EQ(buttons, 5);
  EXPECT_EQ(modRoutine::ReadJoystick(0, x, y, spare, buttons), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Unplugged: a zeroed record, less the centre, and the failure code.
  s.plugged = false;
  EXPECT_NE(modRoutine::ReadJoystick(0, x, y, spare, buttons), 0);
  EXPECT_EQ(x, -30);
  EXPECT_EQ(y, -34);
  EXPECT_EQ(buttons, 0);
  EXPECT_EQ(spare, 777);
  // A re-centre with no stick puts the centre back to 0.
  EXPECT_NE(modRoutine::ReadJoystick(255, x, y, spare, buttons), 0);
  EXPECT_EQ(modRoutine::JoyCentreX, 0);
  // The query refers to the local stick, so it must be removed before the test returns.
  modRoutine::SetJoystickQuery({});
  EXPECT_EQ(modRoutine::ReadJoystick(0, x, y, spare, buttons), static_cast<Long>(modRoutine::kJoyUnplugged));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(buttons, 0);
}

}  // namespace

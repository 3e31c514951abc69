// The vehicle-state message against its byte table, and the checks a received state passes.
#include "game/online/vehicle_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/data/net_racers.h"

namespace {

using qv::game::PilotState;
using qv::online::DecodePilotVar;
using qv::online::EncodePilotVar;
using qv::online::VarOutcome;

// Copies the bytes out, because offsets such as 6 or 26 are not aligned for a float or an int32.
// The value is read in the host's byte order, so the checks expect a little-endian machine. The
// caller must keep off plus the size of T within 168.
template <typename T>
T At(const std::array<uint8_t, 168>& m, size_t off) {
  T v;
  std::memcpy(&v, m.data() + off, sizeof v);
  return v;
}

// A car in motion whose values all lie within the limits a decode enforces, so they arrive
// unchanged. The heading has length 1 (0.36 + 0.64), and the speed is non-zero, which lets tests
// tell a stored state from an empty one. The rider fields are left at their defaults.
PilotState Moving() {
  PilotState s;
  s.KeyLeft = 1;
  s.KeySpace = 1;
  s.Step = -2.5f;
  s.Speed = 12.5f;
  s.RpmRatio = 3.25f;
  s.Steer = 7.5f;
  s.SlideL = 0.25f;
  s.SlideR = 0.125f;
  s.Roll = -0.2f;
  s.Rpm = 4.5f;
  s.GripSpeed = 30;
  s.PosX = 100;
  s.PosY = 5;
  s.PosZ = -300;
  s.DirX = 0.6f;
  s.DirY = 0;
  s.DirZ = 0.8f;
  s.Vehicle = 7;
  s.Covered = 123456;
  s.LapBase = -2;
  s.Gear = 3;
  s.InAir = 1;
  return s;
}

TEST(VarMessage, FieldsLieAtTheirWireOffsetsAndACarSendsZerosInTheRiderAndReservedBytes) {
  PilotState s = Moving();
  const auto m = EncodePilotVar(1, s);
  EXPECT_EQ(std::string(m.begin(), m.begin() + 4), "var=");
  // The pilot number is a 16-bit value, low byte first, between the tag and the state that starts
  // at byte 6.
  EXPECT_EQ(m[4], 0x01);
  EXPECT_EQ(m[5], 0x00);
  // PosX 100.0 is 00 00 C8 42.
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 106, m.begin() + 110), (std::vector<uint8_t>{0x00, 0x00, 0xC8, 0x42}));
  EXPECT_EQ(At<int16_t>(m, 6), 1);       // KeyLeft
  EXPECT_EQ(At<int16_t>(m, 20), 1);      // KeySpace
  EXPECT_EQ(At<float>(m, 26), -2.5f);    // Step
  EXPECT_EQ(At<float>(m, 30), 12.5f);    // Speed
  EXPECT_EQ(At<float>(m, 34), 3.25f);    // RpmRatio
  EXPECT_EQ(At<float>(m, 42), 7.5f);     // Steer
  EXPECT_EQ(At<float>(m, 46), 0.25f);    // SlideL
  EXPECT_EQ(At<float>(m, 50), 0.125f);   // SlideR
  EXPECT_EQ(At<float>(m, 54), -0.2f);    // Roll
  EXPECT_EQ(At<float>(m, 58), 4.5f);     // Rpm
  EXPECT_EQ(At<float>(m, 102), 30.0f);   // GripSpeed
  EXPECT_EQ(At<float>(m, 114), -300.0f); // PosZ
  EXPECT_EQ(At<float>(m, 126), 0.8f);    // DirZ
  EXPECT_EQ(At<int16_t>(m, 130), 7);     // Vehicle
  EXPECT_EQ(At<int32_t>(m, 134), 123456);// Covered
  EXPECT_EQ(At<int32_t>(m, 138), -2);    // LapBase
  EXPECT_EQ(At<int16_t>(m, 142), 3);     // Gear
  EXPECT_EQ(At<int16_t>(m, 144), 1);     // InAir
  // The rider block fills the last 18 bytes: one float and seven 16-bit values.
  for (size_t i = 150; i < 168; ++i) EXPECT_EQ(m[i], 0) << i;
  // The end of each pair is exclusive, so {22, 26} covers bytes 22 to 25.
  for (auto [from, to] : {std::pair{22, 26}, {38, 42}, {62, 102}, {132, 134}, {146, 150}})
    for (int i = from; i < to; ++i) EXPECT_EQ(m[static_cast<size_t>(i)], 0) << i;
  // Sending does not check the pilot number: -2 goes out in two's complement as FE FF. Refusing it
  // is left to the decode.
  EXPECT_EQ(qv::online::SendPilotVar(-2, s).substr(4, 2), std::string("\xFE\xFF", 2));
}

TEST(VarMessage, AMotorbikesRiderFieldsGoOutAndComeBackWhole) {
  PilotState s = Moving();
  s.Wheelie = 0.3f;
  // This and several values below sit exactly on a limit (-8, 5, 24 and 3), so the comparison also
  // shows that the limits themselves are allowed.
  s.KneeOut = -8;
  s.FeetOut = 5;
  s.LegCount = 24;
  s.LegCountL = 13;
  s.LegCountR = 1;
  s.LegStateL = 3;
  s.LegStateR = 2;
  const auto m = EncodePilotVar(4, s);
  EXPECT_EQ(At<float>(m, 150), 0.3f);
  EXPECT_EQ(At<int16_t>(m, 154), -8);
  EXPECT_EQ(At<int16_t>(m, 166), 2);
  std::array<PilotState, 12> pilots{};
  pilots[4].Padding162[0] = 0x5A;  // memory only: never written by a decode
  const auto r = DecodePilotVar(m, pilots);
  ASSERT_EQ(r.outcome, VarOutcome::kStored);
  EXPECT_EQ(r.pilot, 4);
  // Compares only the bytes that travel; the padding behind them is checked separately, because a
  // decode must leave it alone.
  EXPECT_EQ(std::memcmp(&pilots[4], &s, qv::game::kPilotStateWireBytes), 0);
  EXPECT_EQ(pilots[4].Padding162[0], 0x5A);
}

// The table has twelve entries, but only 1 to 11 may be written. Zero gets an outcome of its own,
// and 12 would already lie past the end.
TEST(VarMessage, PilotNumbersOutsideOneToElevenStoreNothing) {
  struct Case {
    int pilot;
    VarOutcome outcome;
  };
  for (const Case c : {Case{0, VarOutcome::kPilotZero}, {-1, VarOutcome::kBadPilot}, {12, VarOutcome::kBadPilot},
                       {32767, VarOutcome::kBadPilot}, {11, VarOutcome::kStored}}) {
    std::array<PilotState, 12> pilots{};
    const auto r = DecodePilotVar(EncodePilotVar(static_cast<qv::Int>(c.pilot), Moving()), pilots);
    EXPECT_EQ(r.outcome, c.outcome) << c.pilot;
    int stored = 0;
    // Counts the filled entries over the whole table, so a refused message that still wrote
    // somewhere is noticed.
    for (const auto& p : pilots) stored += p.Speed != 0;
    EXPECT_EQ(stored, c.outcome == VarOutcome::kStored ? 1 : 0) << c.pilot;
  }
  std::array<PilotState, 12> pilots{};
  const auto m = EncodePilotVar(1, Moving());
  // One byte too few and a wrong tag give the same outcome, and neither touches the entry of the
  // pilot named in the message.
  EXPECT_EQ(DecodePilotVar(std::span(m).first(167), pilots).outcome, VarOutcome::kShort);
  auto junk = m;
  junk[0] = 'V';
  EXPECT_EQ(DecodePilotVar(junk, pilots).outcome, VarOutcome::kShort);
  EXPECT_EQ(pilots[1].Speed, 0);
}

TEST(VarMessage, HostileFieldsAreHeldToSaneValuesAndNonFiniteOnesKeepTheLastGoodValue) {
  std::array<PilotState, 12> pilots{};
  // Stores a good state first, since the fields refused below must fall back to it.
  ASSERT_EQ(DecodePilotVar(EncodePilotVar(2, Moving()), pilots).outcome, VarOutcome::kStored);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  PilotState h{};
  // Only 1 counts as pressed. Any other value tested here becomes 0 and not the last good value:
  // KeyLeft was 1 in the good state and must still end as 0.
  h.KeyLeft = 2;
  h.KeyUp = -1;
  h.KeyDown = 1;
  h.InAir = 7;
  h.Step = nan;
  h.Speed = inf;
  // Finite values beyond a limit are cut to it, so -1e9 becomes -1e4; the same limit holds for
  // speeds and slides. Angles stop at pi and positions at one million.
  h.Rpm = -1e9f;
  h.RpmRatio = 2e4f;
  h.Steer = -inf;
  h.GripSpeed = 1e30f;
  h.SlideL = 1e5f;
  h.SlideR = nan;
  h.Roll = 10;
  h.Wheelie = -4;
  h.PosX = 3e7f;
  h.PosY = nan;
  h.PosZ = -3e7f;
  h.DirX = 0;
  h.DirY = 1;  // straight up: no heading
  h.DirZ = 0;
  h.Vehicle = 101;
  h.KneeOut = -100;
  h.FeetOut = 6;
  h.LegCount = -1;
  h.LegCountL = 25;
  h.LegCountR = 32767;
  h.LegStateL = 4;
  h.LegStateR = -3;
  // Bad fields do not make the message fail: it is still stored, each field being corrected by
  // itself.
  ASSERT_EQ(DecodePilotVar(EncodePilotVar(2, h), pilots).outcome, VarOutcome::kStored);
  const PilotState& p = pilots[2];
  const PilotState good = Moving();
  EXPECT_EQ(p.KeyLeft, 0);
  EXPECT_EQ(p.KeyUp, 0);
  EXPECT_EQ(p.KeyDown, 1);
  EXPECT_EQ(p.InAir, 0);
  EXPECT_EQ(p.Step, good.Step);
  EXPECT_EQ(p.Speed, good.Speed);
  EXPECT_EQ(p.Rpm, -1e4f);
  EXPECT_EQ(p.RpmRatio, 1e4f);
  EXPECT_EQ(p.Steer, good.Steer);
  EXPECT_EQ(p.GripSpeed, 1e4f);
  EXPECT_EQ(p.SlideL, 1e4f);
  EXPECT_EQ(p.SlideR, good.SlideR);
  EXPECT_FLOAT_EQ(p.Roll, std::numbers::pi_v<float>);
  EXPECT_FLOAT_EQ(p.Wheelie, -std::numbers::pi_v<float>);
  EXPECT_EQ(p.PosX, 1e6f);
  EXPECT_EQ(p.PosY, good.PosY);
  EXPECT_EQ(p.PosZ, -1e6f);
  // DirX and DirZ were both 0, which gives no direction on the ground, so the old pair stays.
  EXPECT_EQ(p.DirX, good.DirX);
  EXPECT_EQ(p.DirZ, good.DirZ);
  EXPECT_EQ(p.Vehicle, 101) << "the race set-up judges the vehicle";
  EXPECT_EQ(p.KneeOut, -8);
  EXPECT_EQ(p.FeetOut, 5);
  // Leg counts are held to 0 to 24 and leg states to 0 to 3: -1 becomes 0, 25 becomes 24.
  EXPECT_EQ(p.LegCount, 0);
  EXPECT_EQ(p.LegCountL, 24);
  EXPECT_EQ(p.LegCountR, 24);
  EXPECT_EQ(p.LegStateL, 3);
  EXPECT_EQ(p.LegStateR, 0);
  // A zero heading and one with a NaN keep the last good heading too.
  for (auto dir : {std::array<float, 3>{0, 0, 0}, {nan, 0, 1}, {1, inf, 0}}) {
    PilotState d = Moving();
    d.DirX = dir[0];
    d.DirY = dir[1];
    d.DirZ = dir[2];
    DecodePilotVar(EncodePilotVar(2, d), pilots);
    EXPECT_EQ(pilots[2].DirX, good.DirX);
    EXPECT_EQ(pilots[2].DirZ, good.DirZ);
  }
}

TEST(VarMessage, AStoredStateMarksTheNetworkRacerOfItsPilotAsHeard) {
  using namespace modDeclareVar;
  // The tables below are globals, so the test clears them before it starts and again at the end.
  Pilots = {};
  NetRacerHeard = {};
  NumPilot = 1;
  NetSlots = 2;
  // Hands the racers the lowest pilot numbers, skipping our own, so it has to run after NumPilot
  // and NetSlots are set. As pilot 1 with two racers, that gives 2 and 3.
  FixNetRacerPilots();
  EXPECT_EQ(NetRacerPilotNo[1], 2);
  EXPECT_EQ(NetRacerPilotNo[2], 3);
  qv::online::ReadPilotVar(EncodePilotVar(1, Moving()));  // our own number: no racer
  qv::online::ReadPilotVar(EncodePilotVar(5, Moving()));  // a pilot beyond the two racers
  EXPECT_EQ(NetRacerHeard, (std::array<bool, 12>{}));
  // Pilot 3 is replayed by racer 2, so the heard flag is indexed by racer and not by pilot.
  qv::online::ReadPilotVar(EncodePilotVar(3, Moving()));
  EXPECT_TRUE(NetRacerHeard[2]);
  EXPECT_FALSE(NetRacerHeard[1]);
  EXPECT_EQ(NetRacerState(2).Speed, 12.5f);
  EXPECT_EQ(NetRacerState(1).Speed, 0);
  // Our own number now lies above both racers, so nothing is skipped and they get 1 and 2.
  NumPilot = 7;
  FixNetRacerPilots();
  EXPECT_EQ(NetRacerPilotNo[1], 1);
  EXPECT_EQ(NetRacerPilotNo[2], 2);
  Pilots = {};
  NetRacerHeard = {};
  NetSlots = 0;
  NumPilot = 0;
}

}  // namespace

/*
 * Turns a pilot's state into the "var=" record and back, and keeps bad values out of the pilots'
 * table. Sending copies the state's memory behind a six-byte head. Receiving checks the head and
 * the pilot number, copies the rest into a temporary state and lets StoreCheckedState merge it
 * with the pilot's last one. ReadPilotVar does this on the shared Pilots and marks a racer as
 * heard only after a state was stored.
 */
#include "game/online/vehicle_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "game/data/mod_declare_var.h"
#include "game/data/net_racers.h"

namespace qv::online {

static_assert(std::endian::native == std::endian::little, "the wire image is the record's memory image");
// The six extra bytes are the four of "var=" and two for the pilot number.
static_assert(game::kPilotStateWireBytes + 6 == kVarMessageBytes);

std::array<uint8_t, kVarMessageBytes> EncodePilotVar(Int pilot, const game::PilotState& state) {
  std::array<uint8_t, kVarMessageBytes> m{};
  std::memcpy(m.data(), kVarWord, 4);
  const uint16_t p = static_cast<uint16_t>(pilot);
  // Low byte first: pilot 258 is sent as 2, 1, and DecodePilotVar joins them as 2 + 1 * 256.
  m[4] = static_cast<uint8_t>(p & 0xFF);
  m[5] = static_cast<uint8_t>(p >> 8);
  std::memcpy(m.data() + 6, &state, game::kPilotStateWireBytes);
  return m;
}

std::string SendPilotVar(Int pilot, const game::PilotState& state) {
  const auto m = EncodePilotVar(pilot, state);
  return std::string(reinterpret_cast<const char*>(m.data()), m.size());
}

namespace {

float Checked(float v, float last, float limit) {
  // This must come before the clamp: NaN compares false with both limits and would pass through
  // it. An infinity also gives the last value, not the limit.
  if (!std::isfinite(v)) return last;
  return std::clamp(v, -limit, limit);
}

// Exactly 1 counts as set; -1 or 2 becomes 0.
Int Flag(Int v) { return v == 1 ? Int{1} : Int{0}; }

Int Within(Int v, Int lo, Int hi) { return std::clamp(v, lo, hi); }

}  // namespace

void StoreCheckedState(const game::PilotState& in, game::PilotState& last) {
  constexpr float kPos = 1e6f, kBig = 1e4f, kPi = std::numbers::pi_v<float>;
  // A field added to the record needs its own line below, because this copy takes it as received.
  game::PilotState out = in;
  out.KeyLeft = Flag(in.KeyLeft);
  out.KeyRight = Flag(in.KeyRight);
  out.KeyUp = Flag(in.KeyUp);
  out.KeyDown = Flag(in.KeyDown);
  out.KeyA = Flag(in.KeyA);
  out.KeyZ = Flag(in.KeyZ);
  out.KeyCtrl = Flag(in.KeyCtrl);
  out.KeySpace = Flag(in.KeySpace);
  out.InAir = Flag(in.InAir);
  out.Step = Checked(in.Step, last.Step, kBig);
  out.Speed = Checked(in.Speed, last.Speed, kBig);
  out.RpmRatio = Checked(in.RpmRatio, last.RpmRatio, kBig);
  out.Steer = Checked(in.Steer, last.Steer, kBig);
  out.SlideL = Checked(in.SlideL, last.SlideL, kBig);
  out.SlideR = Checked(in.SlideR, last.SlideR, kBig);
  out.Rpm = Checked(in.Rpm, last.Rpm, kBig);
  out.GripSpeed = Checked(in.GripSpeed, last.GripSpeed, kBig);
  out.Roll = Checked(in.Roll, last.Roll, kPi);
  out.Wheelie = Checked(in.Wheelie, last.Wheelie, kPi);
  out.PosX = Checked(in.PosX, last.PosX, kPos);
  out.PosY = Checked(in.PosY, last.PosY, kPos);
  out.PosZ = Checked(in.PosZ, last.PosZ, kPos);
  // A heading needs a finite, horizontal part; else the last good one stays (all three).
  const bool finite = std::isfinite(in.DirX) && std::isfinite(in.DirY) && std::isfinite(in.DirZ);
  // The three parts are replaced together so that a heading never mixes two states. (0, 1, 0) is
  // finite but points straight up, so the last heading stays.
  if (!finite || (in.DirX == 0 && in.DirZ == 0)) {
    out.DirX = last.DirX;
    out.DirY = last.DirY;
    out.DirZ = last.DirZ;
  }
  // Whole numbers have no NaN, so they are clamped without a fallback: a KneeOut of 20 becomes 8.
  out.KneeOut = Within(in.KneeOut, -8, 8);
  out.FeetOut = Within(in.FeetOut, 0, 5);
  out.LegCount = Within(in.LegCount, 0, 24);
  out.LegCountL = Within(in.LegCountL, 0, 24);
  out.LegCountR = Within(in.LegCountR, 0, 24);
  out.LegStateL = Within(in.LegStateL, 0, 3);
  out.LegStateR = Within(in.LegStateR, 0, 3);
  // The last state is overwritten only here, after every fallback has been read from it.
  std::memcpy(static_cast<void*>(&last), &out, game::kPilotStateWireBytes);
}

VarRead DecodePilotVar(std::span<const uint8_t> record, std::array<game::PilotState, 12>& pilots) {
  VarRead r;
  // The length is tested first, so the reads below stay inside the record.
  if (record.size() < kVarMessageBytes || std::memcmp(record.data(), kVarWord, 4) != 0) return r;
  r.pilot = static_cast<Int>(static_cast<uint16_t>(record[4] | (record[5] << 8)));
  if (r.pilot == 0) {
    r.outcome = VarOutcome::kPilotZero;
    return r;
  }
  // The table has 12 elements, so 11 is the last index. Pilot 0 has returned above with its own
  // outcome, so element 0 is never written here.
  if (r.pilot < 0 || r.pilot > 11) {
    r.outcome = VarOutcome::kBadPilot;
    return r;
  }
  // The bytes go through a local state, so the pilot's last values are still there for the checks
  // to fall back on.
  game::PilotState received{};
  std::memcpy(static_cast<void*>(&received), record.data() + 6, game::kPilotStateWireBytes);
  StoreCheckedState(received, pilots[static_cast<size_t>(r.pilot)]);
  r.outcome = VarOutcome::kStored;
  return r;
}

VarRead ReadPilotVar(std::span<const uint8_t> record) {
  using namespace modDeclareVar;
  const VarRead r = DecodePilotVar(record, Pilots);
  if (r.outcome == VarOutcome::kStored) {
    // With no racer for this pilot the state stays stored, but no flag is set; the test also keeps
    // a zero or negative result from being used as an index.
    const Int k = NetRacerOfPilot(r.pilot);
    if (k > 0) NetRacerHeard[static_cast<size_t>(k)] = true;
  }
  return r;
}

}  // namespace qv::online

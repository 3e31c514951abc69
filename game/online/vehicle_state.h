#pragma once
// The vehicle-state message: "var=", the sender's pilot number (Int, low byte first) and bytes 0
// to 161 of its PilotState, 168 bytes in all, as every client and the race server read it.
// Received states are checked field by field before they are stored: a peer's bytes never put a
// non-finite or far-off value into the race.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "game/data/records.h"

namespace qv::online {

inline constexpr size_t kVarMessageBytes = 168;
inline constexpr char kVarWord[] = "var=";

// The message of `state` under `pilot`.
std::array<uint8_t, kVarMessageBytes> EncodePilotVar(Int pilot, const game::PilotState& state);
// The same as text, one byte a character (what goes to the socket).
std::string SendPilotVar(Int pilot, const game::PilotState& state);

enum class VarOutcome {
  kStored,    // the state went into its pilot's element
  kPilotZero, // pilot number 0: nothing stored
  kBadPilot,  // a pilot number outside 0 to 11: nothing stored, the caller stops decoding
  kShort,     // fewer than 168 bytes, or not beginning "var=": nothing stored
};
struct VarRead {
  VarOutcome outcome = VarOutcome::kShort;
  Int pilot = 0;
};

// Puts a received state over `last` (the element it replaces), field by field: a float that is
// not finite keeps the last value; positions are held within +-1e6, Step, Speed, Rpm, RpmRatio,
// GripSpeed, SlideL, SlideR and Steer within +-1e4, Roll and Wheelie within +-pi; a direction of
// length 0 or straight up or down keeps the last one; key flags and InAir other than 0 and 1
// read 0; the rider's counters are held to their ranges. Bytes 162 and 163 of `last` stay.
void StoreCheckedState(const game::PilotState& received, game::PilotState& last);

// Decodes one "var=" record (its first 168 bytes) into `pilots`.
VarRead DecodePilotVar(std::span<const uint8_t> record, std::array<game::PilotState, 12>& pilots);

// The game's decoder: one record into Pilots; a stored state marks the network racer whose
// pilot sent it as heard (NetRacerHeard).
VarRead ReadPilotVar(std::span<const uint8_t> record);

}  // namespace qv::online

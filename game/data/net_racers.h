#pragma once
// Which pilot each network racer replays. Racers 1 and 2 are the two lowest pilot numbers of 1
// to 11 other than our own (NumPilot), fixed at race set-up, so our own number never shows as a
// racer and every other pilot number can.
#include "game/data/mod_declare_var.h"

namespace modDeclareVar {

// The k-th lowest pilot number of 1 to 11 other than `own` (k from 1); 0 when there is none.
inline Int OtherPilot(Int own, Int k) {
  Int seen = 0;
  for (Int p = 1; p <= 11; ++p) {
    if (p == own) continue;
    if (++seen == k) return p;
  }
  return 0;
}

// Race set-up: fixes the pilots of racers 1 and 2 from NumPilot.
inline void FixNetRacerPilots() {
  for (Int k = 1; k < static_cast<Int>(NetRacerPilotNo.size()); ++k)
    NetRacerPilotNo[static_cast<size_t>(k)] = OtherPilot(NumPilot, k);
}

// The network racer (1 to NetSlots) that replays `pilot`'s states; 0 when none does.
inline Int NetRacerOfPilot(Int pilot) {
  for (Int k = 1; k <= NetSlots && k < static_cast<Int>(NetRacerPilotNo.size()); ++k)
    if (pilot != 0 && NetRacerPilotNo[static_cast<size_t>(k)] == pilot) return k;
  return 0;
}

// Racer k's element of Pilots; a k that is no network racer reads an all-zero state.
inline const PilotState& NetRacerState(Int k) {
  static const PilotState kNone{};
  if (k < 1 || k >= static_cast<Int>(NetRacerPilotNo.size())) return kNone;
  const Int p = NetRacerPilotNo[static_cast<size_t>(k)];
  if (p < 1 || p > 11) return kNone;
  return Pilots[static_cast<size_t>(p)];
}

}  // namespace modDeclareVar

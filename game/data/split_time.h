#pragma once
// A time split into hours, minutes, seconds and thousandths, as the race books store lap times
// and the overlay shows the race clock.
#include <cstdint>

#include "game/data/records.h"

namespace modRoutine {

// Splits a time in seconds into whole hours, minutes, seconds and thousandths. The time is
// taken to the nearest whole thousandth (halves to even) first, so that a Single that lies a
// hair below a whole thousandth splits as that thousandth. Throws qv::Error (overflow) for a
// time whose hours do not fit an Int.
void SplitTime(qv::Single t, qv::Int& H, qv::Single& M, qv::Single& S, qv::Single& Ms);
// The same split of a whole number of milliseconds.
qv::game::LapTime SplitMilliseconds(int64_t ms);

}  // namespace modRoutine

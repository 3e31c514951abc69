/*
 * Splits times in whole milliseconds; the seconds version rounds first and hands over to the
 * integer one, so no fraction is lost between the fields.
 */
#include "game/data/split_time.h"

#include <cmath>

#include "platform/sys/error.h"

namespace modRoutine {

namespace {
// Rounds down where C++ division rounds toward zero: -1 ms gives minute -1, which leaves a rest of
// 59999, never a negative one.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

qv::game::LapTime SplitMilliseconds(int64_t ms) {
  qv::game::LapTime t;
  int64_t minutes = FloorDiv(ms, 60000);
  int64_t rest = ms - minutes * 60000;
  int64_t hours = minutes / 60;
  if (hours < INT16_MIN || hours > INT16_MAX) throw qv::Error(qv::kErrOverflow, "Overflow");
  t.H = static_cast<qv::Int>(hours);
  t.M = static_cast<qv::Single>(minutes - 60 * hours);
  t.S = static_cast<qv::Single>(rest / 1000);
  t.Ms = static_cast<qv::Single>(rest % 1000);
  return t;
}

void SplitTime(qv::Single t, qv::Int& H, qv::Single& M, qv::Single& S, qv::Single& Ms) {
  double ms = static_cast<double>(t) * 1000.0;
  // Must precede the cast, which is undefined for NaN or values outside int64_t.
  if (!std::isfinite(ms) || std::fabs(ms) > 9e15) throw qv::Error(qv::kErrOverflow, "Overflow");
  qv::game::LapTime lt = SplitMilliseconds(static_cast<int64_t>(std::nearbyint(ms)));
  H = lt.H;
  M = lt.M;
  S = lt.S;
  Ms = lt.Ms;
}

}  // namespace modRoutine

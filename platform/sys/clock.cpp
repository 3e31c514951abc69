/*
 * Measures time through one replaceable clock pointer: Seconds asks CurrentClock, which falls back
 * to the steady clock while the pointer is null. SecondsOfDay reads the system clock instead, so
 * an installed clock does not affect it.
 */
#include "platform/sys/clock.h"

#include <chrono>
#include <ctime>

namespace qv::sys {

namespace {

class SteadyClock : public Clock {
 public:
  double Seconds() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now() - start_).count() + 1.0;
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

SteadyClock g_steady;
Clock* g_clock = nullptr;

}  // namespace

Clock& CurrentClock() { return g_clock ? *g_clock : g_steady; }
void SetClock(Clock* clock) { g_clock = clock; }
double Seconds() { return CurrentClock().Seconds(); }

double SecondsOfDay() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  double frac = duration<double>(now.time_since_epoch()).count();
  // Leaves the fraction of a second that localtime_r drops; half a second past 01:00:02 gives
  // 3602.5.
  frac -= static_cast<double>(t);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + frac;
}

}  // namespace qv::sys

#pragma once
// The clock the game measures with: seconds with fractions that keep running across midnight.
// Tests replace it with a fake that they advance by hand.
#include <functional>

namespace qv::sys {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary start; never goes backwards.
  virtual double Seconds() = 0;
};

// The clock in force: the steady clock unless a test installed its own.
Clock& CurrentClock();
// Installs `clock` (not owned) as the clock in force; nullptr restores the steady clock.
void SetClock(Clock* clock);
// Seconds of the clock in force.
double Seconds();
// Seconds since local midnight, for seeding the random generator as the game does.
double SecondsOfDay();

// A clock that moves only when told: for tests and the headless race harness.
class FakeClock : public Clock {
 public:
  explicit FakeClock(double start = 1.0) : now_(start) {}
  double Seconds() override { return now_; }
  void Advance(double s) { now_ += s; }
  void Set(double s) { now_ = s; }

 private:
  double now_;
};

}  // namespace qv::sys

#pragma once
// A player's way through the program's windows, for the runs that play it from outside: steps that
// each wait for their state and then queue input. The program's idle hook calls Next(); no step
// runs a loop of its own, so the program's loops keep running while the script waits.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ui.h"

namespace qv::test {

class PlayerScript {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Outcome { kWaiting, kRan, kLate, kDone };

  // A step that does not come within `limit` of the one before ends the script.
  explicit PlayerScript(Clock::duration limit) : limit_(limit) {}

  void Add(std::string name, std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(name), std::move(ready), std::move(act)});
  }

  // For a step's readiness: true once it has been asked `n` times, so the window has drawn a few
  // frames before the player acts on it.
  bool Held(int n) { return ++held_ >= n; }

  // Starts the wait for the step under way again: for work that bounds its own time (a race).
  void Rewait() { since_ = Clock::now(); }

  // Runs the step under way once it is ready. kLate: it did not come in time, and the script is
  // over (Pending() still names it).
  Outcome Next() {
    if (over_ || at_ >= steps_.size()) return Outcome::kDone;
    if (Clock::now() - since_ > limit_) {
      over_ = true;
      return Outcome::kLate;
    }
    if (!steps_[at_].ready()) return Outcome::kWaiting;
    held_ = 0;
    since_ = Clock::now();
    steps_[at_++].act();
    return Outcome::kRan;
  }

  // The script ended on a step that came too late.
  bool Over() const { return over_; }

  // The step under way, or null when every step has run.
  const std::string* Pending() const { return at_ < steps_.size() ? &steps_[at_].name : nullptr; }

 private:
  struct Step {
    std::string name;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  std::vector<Step> steps_;
  size_t at_ = 0;
  int held_ = 0;
  bool over_ = false;
  Clock::duration limit_;
  Clock::time_point since_ = Clock::now();
};

// The named window is the shown one on top.
inline bool OnTop(const char* name) {
  ui::Window* w = ui::ActiveWindow();
  return w && w->name() == name && w->Shown();
}

}  // namespace qv::test

#pragma once
// The whole program as a new player takes it, for the program's test build.
#include <string>

namespace qv::test {

// Runs the program with the control layer's test driver taking the player's steps at the windows
// and the scripted driver at the wheel; writes a picture of each stage into `pictures` and
// prints one line per stage ("stage NAME ok" or "stage NAME FAILED: why"). Returns the
// program's exit status, or 2 when a stage failed. `opponents` is the start window's opponent
// count; `motorbike` chooses the second motorbike instead of the second car (its pictures are
// named "newcomer_moto_...").
int RunNewcomer(const std::string& pictures, int opponents, bool motorbike = false);

}  // namespace qv::test

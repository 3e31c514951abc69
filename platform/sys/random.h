#pragma once
// The one random generator: Rnd gives the next number in [0, 1). It is the 24-bit linear
// congruential generator of the language the game was written in, so a seed gives the same
// sequence the game would draw; Randomize seeds it from a number (the game passes the time of
// day). Tests script draws with SetRandomSource.
#include <functional>

namespace qv::sys {

float Rnd();
// Seeds the generator from `seed` (keeping the low byte of the state, as the original does).
void Randomize(double seed);
// Seeds from the time of day.
void RandomizeTimer();
// Restores the generator's power-on state.
void ResetRandom();
// Replaces the generator with `source` (empty restores the built-in one).
void SetRandomSource(std::function<float()> source);
// Whole numbers 0 to k - 1: Int(Rnd x k).
int RandomBelow(double k);

}  // namespace qv::sys

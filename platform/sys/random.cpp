/*
 * Keeps one process-wide 24-bit state that Rnd advances and Randomize partly overwrites, unless a
 * source installed for Rnd supplies the draws instead.
 */
#include "platform/sys/random.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/sys/clock.h"

namespace qv::sys {

namespace {

constexpr uint32_t kInitialState = 0x50000;
uint32_t g_state = kInitialState;
std::function<float()> g_source;

}  // namespace

float Rnd() {
  if (g_source) return g_source();
  // Unsigned wrap-around is harmless because only the low 24 bits are kept. From 0x50000 the first
  // state is 11837123, which gives about 0.7055; 24 bits fit a float exactly, so the quotient
  // stays below 1.
  g_state = (g_state * 1140671485u + 12820163u) & 0xFFFFFFu;
  return static_cast<float>(g_state) / 16777216.0f;
}

void Randomize(double seed) {
  // The seed's double bits are folded into the middle bytes of the state.
  uint64_t bits;
  std::memcpy(&bits, &seed, sizeof bits);
  uint32_t hi = static_cast<uint32_t>(bits >> 32);
  uint32_t mixed = ((hi & 0xFFFFu) ^ (hi >> 16)) << 8;
  g_state = (g_state & 0xFFu) | (mixed & 0xFFFF00u);
}

void RandomizeTimer() { Randomize(static_cast<float>(SecondsOfDay())); }
void ResetRandom() { g_state = kInitialState; }
void SetRandomSource(std::function<float()> source) { g_source = std::move(source); }

int RandomBelow(double k) { return static_cast<int>(std::floor(static_cast<double>(Rnd()) * k)); }

}  // namespace qv::sys

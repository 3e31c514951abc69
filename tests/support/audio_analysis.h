#pragma once
// Measuring what a loopback render sounds like: synthetic waves in, level and pitch out.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/sound/wav.h"

namespace qv::test {

// A mono 16-bit sine wave.
inline qv::snd::Wave SineWave(double hz, int rate, double seconds, double amplitude = 0.5, int channels = 1) {
  const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
  std::vector<int16_t> s(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hz * i / rate)));
    for (int c = 0; c < channels; ++c) s[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
  }
  return qv::snd::DecodeWave(qv::snd::EncodeWave(channels, rate, s));
}

// One channel (0 left, 1 right) of an interleaved stereo render.
inline std::vector<float> Channel(const std::vector<float>& stereo, int ch) {
  std::vector<float> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + static_cast<size_t>(ch)];
  return out;
}

inline double Rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, x.size());
  if (to <= from) return 0.0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(to - from));
}

// Level of both channels of a stereo render together, from frame `from` on: the same wherever
// a sound is panned.
inline double StereoLevel(const std::vector<float>& stereo, size_t from = 0) {
  return std::hypot(Rms(Channel(stereo, 0), from), Rms(Channel(stereo, 1), from));
}

// Strongest frequency by counting upward zero crossings (clean tones only).
inline double Pitch(const std::vector<float>& x, int rate) {
  size_t first = 0, last = 0, n = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (n == 0) first = i;
      last = i;
      ++n;
    }
  }
  if (n < 2) return 0.0;
  return double(n - 1) * rate / double(last - first);
}

}  // namespace qv::test

/*
 * Synthesises the game's sounds from sines and seeded noise, and compresses finished sounds to
 * MP3. A generator fills a float buffer at whatever level its sums reach and passes it to
 * FromFloat, which scales it and makes 16-bit samples. Loops get lengths that hold whole cycles of
 * their tones, and LowPassLoop smooths their noise without a seam. Calls share no changing state,
 * because a Noise lives inside the call that uses it, but the order of draws from it is part of
 * the result.
 */
#include "tools/gamegen/audio.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tools/gamegen/pictures.h"

namespace qv::gamegen {

namespace {

constexpr double kTau = 6.283185307179586;

Pcm FromFloat(const std::vector<float>& v, int rate, int channels, float peak = 0.85f) {
  float mx = 1e-9f;
  for (float x : v) mx = std::max(mx, std::fabs(x));
  Pcm p;
  p.rate = rate;
  p.channels = channels;
  p.samples.reserve(v.size());
  for (float x : v) p.samples.push_back(int16_t(std::lround(std::clamp(x / mx * peak, -1.0f, 1.0f) * 32767.0f)));
  return p;
}

// A one-pole low-pass, run twice round a loop so that its state matches at the seam.
void LowPassLoop(std::vector<float>& v, float a) {
  float y = 0;
  // The first pass only warms up y and leaves v alone; the second starts from the state reached at
  // the end of the data and writes the result. Writing in both passes would filter the sound
  // twice.
  for (int pass = 0; pass < 2; ++pass)
    for (float& x : v) {
      y += a * (x - y);
      if (pass == 1) x = y;
    }
}
// Starts from rest and runs once, so the end of the buffer does not match its start; loops need
// LowPassLoop.
void LowPass(std::vector<float>& v, float a) {
  float y = 0;
  for (float& x : v) x = y += a * (x - y);
}

}  // namespace

Pcm EngineLoop(uint32_t seed, bool motorbike, float character) {
  const int rate = 22050;
  // Whole cycles: the loop holds `cycles` periods of `period` samples.
  const int period = motorbike ? 196 : 264;
  // A car's loop is 264 x 52 = 13728 samples, about 83.5 cycles a second; a motorbike's is 196 x
  // 70 = 13720, about 112.5. Both factors must stay whole for the seam to hold.
  const int cycles = motorbike ? 70 : 52;
  const int n = period * cycles;
  Noise nz(seed);
  std::vector<float> v(static_cast<size_t>(n));
  // Harmonics of the firing frequency, with a slow beat between two banks (whole cycles too).
  float amps[8];
  for (float& a : amps) a = 0.3f + 0.7f * nz.Unit();
  for (int i = 0; i < n; ++i) {
    double t = double(i) / double(period);  // in cycles
    double s = 0;
    for (int h = 1; h <= 8; ++h) s += amps[h - 1] / double(h) * std::sin(kTau * h * t + h * 0.7);
    // Firing pulses: a sharp attack once per cycle, rougher for a bike.
    double ph = t - std::floor(t);
    // ph runs from 0 to 1 in each cycle and three sine periods fit into it, so the pulse starts
    // and ends at zero. A higher character makes it die sooner: the decay rate is 8 at 0 and 14 at
    // 1.
    s += (motorbike ? 1.2 : 0.8) * std::exp(-ph * (8.0 + 6.0 * character)) * std::sin(kTau * 3 * ph);
    // t / cycles goes from 0 to 1 over the loop, so the factor 2 gives exactly two swells.
    s *= 1.0 + 0.15 * std::sin(kTau * t / cycles * 2);
    v[size_t(i)] = float(s);
  }
  std::vector<float> hiss(static_cast<size_t>(n));
  for (float& h : hiss) h = nz.Signed();
  LowPassLoop(hiss, 0.2f);
  for (int i = 0; i < n; ++i) v[size_t(i)] += 0.25f * hiss[size_t(i)];
  return FromFloat(v, rate, 1, 0.8f);
}

Pcm CrashScrape(uint32_t seed) {
  const int rate = 22050, n = int(rate * 0.4);
  Noise nz(seed + 100);
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    v[size_t(i)] = float(nz.Signed() * std::exp(-t * 9.0) * (0.6 + 0.4 * std::sin(kTau * 1900 * t)));
  }
  LowPass(v, 0.5f);
  return FromFloat(v, rate, 1);
}

Pcm CrashThump(uint32_t seed) {
  const int rate = 22050, n = int(rate * 0.65);
  Noise nz(seed + 200);
  std::vector<float> v(static_cast<size_t>(n));
  std::vector<float> noise(static_cast<size_t>(n));
  for (float& x : noise) x = nz.Signed();
  LowPass(noise, 0.12f);
  double ph = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    // The pitch falls from 160 Hz towards 40 Hz. Summing the phase step by step follows the
    // changing frequency, which sin(kTau * f * t) would not.
    ph += kTau * (40 + 120 * std::exp(-t * 14)) / rate;
    v[size_t(i)] = float(std::sin(ph) * std::exp(-t * 7) + 1.6 * noise[size_t(i)] * std::exp(-t * 11));
  }
  return FromFloat(v, rate, 1);
}

Pcm SkidLoop(bool dirt, int variant) {
  // n equals rate, so the loop lasts one second and a sine of a whole number of hertz meets itself
  // at the seam.
  const int rate = 11025, n = rate;
  Noise nz(uint32_t(dirt ? 40 : 30) + uint32_t(variant));
  std::vector<float> v(static_cast<size_t>(n));
  for (float& x : v) x = nz.Signed();
  LowPassLoop(v, dirt ? 0.08f : 0.35f);
  if (!dirt) {
    // A tyre squeal: whole cycles over the second, gently wavering.
    double f = variant == 1 ? 620 : 760;
    for (int i = 0; i < n; ++i) {
      double t = double(i) / rate;
      v[size_t(i)] = v[size_t(i)] * 0.5f + float(0.8 * std::sin(kTau * f * t + 3 * std::sin(kTau * 3 * t)));
    }
  } else {
    // Gravel: bursts four times a second.
    for (int i = 0; i < n; ++i) {
      double t = double(i) / rate;
      v[size_t(i)] *= float(0.6 + 0.4 * std::sin(kTau * 4 * t + variant));
    }
  }
  return FromFloat(v, rate, 1, 0.7f);
}

Pcm Turbo() {
  const int rate = 22050, n = rate * 3;
  std::vector<float> v(static_cast<size_t>(n));
  Noise nz(77);
  std::vector<float> air(static_cast<size_t>(n));
  for (float& x : air) x = nz.Signed();
  LowPass(air, 0.3f);
  double ph = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    // The whistle rises to 2000 Hz by 2.0 s and then holds: from 2.0 s on every part is periodic
    // in 0.1 s, so the section from 2.2 to 2.3 s repeats without a click.
    if (t < 2.0) {
      double f = 300 + 1700 * (t / 2.0) * (t / 2.0);
      ph += kTau * f / rate;
      double amp = 0.3 + 0.5 * (t / 2.0);
      v[size_t(i)] = float(amp * std::sin(ph) + 0.2 * amp * air[size_t(i)]);
    } else {
      // A tenth of a second holds 200, 400 and 13 whole cycles of these tones. The air noise stays
      // out because it would not repeat.
      double s = 0.8 * std::sin(kTau * 2000 * t + 0) + 0.15 * std::sin(kTau * 4000 * t) + 0.1 * std::sin(kTau * 130 * t);
      v[size_t(i)] = float(s);
    }
  }
  // Join the rising part onto the held tone without a step at 2.0 s.
  return FromFloat(v, rate, 1, 0.7f);
}

Pcm SirenItalian() {
  const int rate = 22050;
  const double secs = 2.4;
  int n = int(rate * secs);
  std::vector<float> v(static_cast<size_t>(n));
  double ph = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    // Each tone lasts 0.6 s, so 2.4 s holds two full low-high pairs. The running phase in ph
    // avoids a jump in the wave when the pitch switches.
    double f = std::fmod(t, 1.2) < 0.6 ? 660 : 880;
    ph += kTau * f / rate;
    v[size_t(i)] = float(std::sin(ph) + 0.3 * std::sin(3 * ph));
  }
  return FromFloat(v, rate, 1, 0.7f);
}

Pcm SirenUsa() {
  const int rate = 22050;
  int n = rate * 3;
  std::vector<float> v(static_cast<size_t>(n));
  double ph = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    // The quarter-turn offset starts the sweep at its lowest, 400 Hz; it peaks at 1400 Hz after
    // 1.5 s and is back at 3 s.
    double f = 900 + 500 * std::sin(kTau * t / 3.0 - kTau / 4);
    ph += kTau * f / rate;
    v[size_t(i)] = float(std::sin(ph) + 0.25 * std::sin(2 * ph));
  }
  return FromFloat(v, rate, 1, 0.7f);
}

Pcm Rotor() {
  const int rate = 22050;
  int n = rate * 2;
  Noise nz(91);
  std::vector<float> noise(static_cast<size_t>(n));
  for (float& x : noise) x = nz.Signed();
  LowPassLoop(noise, 0.06f);
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    // The two-second loop holds 22 passes. The 55 Hz tone fits five cycles into a pass, so it
    // crosses zero just as pulse jumps back to 1.
    double ph = std::fmod(t * 11.0, 1.0);  // blade passes
    double pulse = std::exp(-ph * 9.0);
    v[size_t(i)] = float(noise[size_t(i)] * (0.3 + pulse) + 0.5 * pulse * std::sin(kTau * 55 * t));
  }
  return FromFloat(v, rate, 1, 0.75f);
}

Pcm Music(int piece, double seconds) {
  const int rate = 44100;
  const double bpm = 112 + 8 * piece;
  const double beat = 60.0 / bpm;
  // Rounding down to whole bars keeps the loop in time, so the piece may be shorter than asked:
  // piece 0 at 112 bpm has bars of 2.14 s, and 16 s becomes 7 bars, or 15 s.
  const int bars = std::max(2, int(seconds / (beat * 4)));
  const double length = bars * 4 * beat;
  const int n = int(length * rate);
  std::vector<float> L(static_cast<size_t>(n)), R(static_cast<size_t>(n));
  // Chord roots (semitones from A 110 Hz) per bar, cycling.
  static const int kProg[4][4] = {{0, 8, 3, 10}, {5, 3, 0, 7}, {2, 10, 5, 0}, {7, 5, 3, 2}};
  // Piece 4 reuses the first progression, 8 semitones higher and at 144 bpm. piece must not be
  // negative, as it indexes the table.
  const int* prog = kProg[piece % 4];
  const int key = piece * 2;
  auto freq = [&](int semis) { return 110.0 * std::pow(2.0, (semis + key) / 12.0); };
  Noise nz(uint32_t(500 + piece));
  // Adds one note to what L and R already hold, cut at n, with a 5 ms attack and a 25 ms release.
  // A negative pan leans left: -0.5 gives gains of 1.5 left and 0.5 right.
  auto addNote = [&](double start, double dur, double f, double amp, int voice, double pan) {
    int i0 = int(start * rate), i1 = std::min(n, int((start + dur) * rate));
    for (int i = i0; i < i1; ++i) {
      double t = double(i - i0) / rate;
      double env = std::min(1.0, t * 200) * std::exp(-t * (voice == 0 ? 3.0 : voice == 1 ? 6.0 : 1.2));
      // Release before the note's end so no note rings across the loop point.
      env *= std::min(1.0, (dur - t) * 40);
      double ph = kTau * f * t;
      double s;
      if (voice == 0)
        s = std::sin(ph) + 0.5 * std::sin(2 * ph) + 0.25 * std::sin(3 * ph);  // bass
      else if (voice == 1)
        s = std::sin(ph) + 0.3 * std::sin(3 * ph) + 0.15 * std::sin(5 * ph);  // arpeggio
      else
        s = std::sin(ph) + std::sin(ph * 1.005) + 0.4 * std::sin(2 * ph);      // pad
      s *= amp * env;
      L[size_t(i)] += float(s * (1 - pan));
      R[size_t(i)] += float(s * (1 + pan));
    }
  };
  // Kind 0 is a tone falling from 170 towards 50 Hz; the others draw from the shared nz, so the
  // order of calls shapes their noise.
  auto addDrum = [&](double start, int kind) {
    int i0 = int(start * rate), i1 = std::min(n, i0 + int(0.25 * rate));
    double ph = 0;
    for (int i = i0; i < i1; ++i) {
      double t = double(i - i0) / rate;
      double s;
      if (kind == 0) {
        ph += kTau * (50 + 120 * std::exp(-t * 30)) / rate;
        s = std::sin(ph) * std::exp(-t * 12) * 0.9;
      } else if (kind == 1) {
        s = (nz.Signed() * 0.7 + std::sin(kTau * 190 * t) * 0.4) * std::exp(-t * 18) * 0.6;
      } else {
        s = nz.Signed() * std::exp(-t * 60) * 0.25;
      }
      L[size_t(i)] += float(s);
      R[size_t(i)] += float(s);
    }
  };
  static const int kChord[3] = {0, 3, 7};
  for (int bar = 0; bar < bars; ++bar) {
    int root = prog[bar % 4];
    double t0 = bar * 4 * beat;
    addNote(t0, 4 * beat - 0.02, freq(root + 12), 0.12, 2, -0.3);
    addNote(t0, 4 * beat - 0.02, freq(root + 12 + kChord[1 + (bar % 2)]), 0.1, 2, 0.3);
    for (int q = 0; q < 8; ++q) {
      addNote(t0 + q * beat / 2, beat / 2 - 0.02, freq(root - 12 + (q % 4 == 3 ? 7 : 0)), 0.35, 0, 0);
      int step = (q * 3 + bar) % 3;
      addNote(t0 + q * beat / 2, beat / 2 - 0.01, freq(root + 24 + kChord[step] + (q >= 4 ? 12 : 0)), 0.12, 1, q % 2 ? 0.5 : -0.5);
    }
    for (int b = 0; b < 4; ++b) {
      addDrum(t0 + b * beat, b % 2 ? 1 : 0);
      addDrum(t0 + b * beat + beat / 2, 2);
    }
  }
  // Both channels are scaled in one call, which keeps the balance between them.
  std::vector<float> inter(size_t(n) * 2);
  for (int i = 0; i < n; ++i) {
    inter[size_t(i) * 2] = L[size_t(i)];
    inter[size_t(i) * 2 + 1] = R[size_t(i)];
  }
  return FromFloat(inter, rate, 2, 0.8f);
}

std::vector<uint8_t> EncodeMp3(const Pcm& pcm, int kbps) {
  lame_global_flags* g = lame_init();
  if (!g) throw std::runtime_error("the MP3 encoder did not start");
  lame_set_in_samplerate(g, pcm.rate);
  lame_set_out_samplerate(g, pcm.rate);
  lame_set_num_channels(g, pcm.channels);
  lame_set_mode(g, pcm.channels == 2 ? JOINT_STEREO : MONO);
  lame_set_brate(g, kbps);
  lame_set_quality(g, 5);
  // The tag would be an extra frame at the head that must be filled in after encoding, and nothing
  // here does that.
  lame_set_bWriteVbrTag(g, 0);
  if (lame_init_params(g) < 0) {
    lame_close(g);
    throw std::runtime_error("the MP3 encoder refused its settings");
  }
  std::vector<uint8_t> out;
  const int frames = int(pcm.samples.size()) / pcm.channels;
  const int chunk = 8192;
  // Worst case for one chunk: 8192 x 5 / 4 + 7200 = 17440 bytes, enough for the flush too.
  std::vector<uint8_t> buf(size_t(chunk) * 5 / 4 + 7200);
  std::vector<int16_t> left(chunk), right(chunk);
  for (int at = 0; at < frames; at += chunk) {
    int k = std::min(chunk, frames - at);
    for (int i = 0; i < k; ++i) {
      left[size_t(i)] = pcm.samples[size_t(at + i) * size_t(pcm.channels)];
      right[size_t(i)] = pcm.channels == 2 ? pcm.samples[size_t(at + i) * 2 + 1] : left[size_t(i)];
    }
    int w = lame_encode_buffer(g, left.data(), right.data(), k, buf.data(), int(buf.size()));
    if (w < 0) {
      lame_close(g);
      throw std::runtime_error("the MP3 encoder failed");
    }
    out.insert(out.end(), buf.begin(), buf.begin() + w);
  }
  // The encoder holds back some samples, so the flush delivers the end of the sound. Closing
  // before the check frees the encoder whether or not the flush worked.
  int w = lame_encode_flush(g, buf.data(), int(buf.size()));
  lame_close(g);
  if (w < 0) throw std::runtime_error("the MP3 encoder failed to finish");
  out.insert(out.end(), buf.begin(), buf.begin() + w);
  return out;
}

}  // namespace qv::gamegen

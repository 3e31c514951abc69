#pragma once
// Sounds of the default game folder, synthesised: engine loops, crash and slide sounds, the
// turbo, the sirens and the rotor, and the music. All deterministic.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qv::gamegen {

struct Pcm {
  int rate = 22050;
  int channels = 1;
  std::vector<int16_t> samples;  // interleaved
  double Seconds() const { return double(samples.size()) / double(channels) / double(rate); }
};

// A seamless loop of whole cycles at 22050 Hz; the game plays it at (|Rpm| + 20) x 400 Hz for
// cars (x 450 for motorbikes), 8000 Hz at idle.
Pcm EngineLoop(uint32_t seed, bool motorbike, float character);
Pcm CrashScrape(uint32_t seed);  // "COLMUR.wav", 0.4 s
Pcm CrashThump(uint32_t seed);   // "COLPITO.wav", 0.65 s
Pcm SkidLoop(bool dirt, int variant);  // 1 s at 11025 Hz
Pcm Turbo();                     // 3 s; 2.2 to 2.3 s loops cleanly
Pcm SirenItalian();
Pcm SirenUsa();
Pcm Rotor();
Pcm Music(int piece, double seconds);  // 44100 Hz stereo, loopable

// MP3 through libmp3lame. Throws std::runtime_error when the encoder fails.
std::vector<uint8_t> EncodeMp3(const Pcm& pcm, int kbps);

}  // namespace qv::gamegen

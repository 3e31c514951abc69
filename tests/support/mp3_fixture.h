#pragma once
// A mono MP3 of a sine tone, encoded by the test so that no sample file is needed.
#include <lame/lame.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/audio_analysis.h"

namespace qv::test {

inline void WriteMp3(const std::filesystem::path& path, double hz, int rate, double seconds) {
  const std::vector<int16_t> pcm = qv::snd::WaveSamples16(SineWave(hz, rate, seconds));
  lame_t l = lame_init();
  lame_set_in_samplerate(l, rate);
  lame_set_out_samplerate(l, rate);
  lame_set_num_channels(l, 1);
  lame_set_mode(l, MONO);
  lame_set_brate(l, 96);
  if (lame_init_params(l) != 0) throw std::runtime_error("lame refused its parameters");
  std::vector<unsigned char> out(pcm.size() * 2 + 16384);
  std::vector<int16_t> samples = pcm;
  int n = lame_encode_buffer(l, samples.data(), samples.data(), static_cast<int>(samples.size()), out.data(),
                             static_cast<int>(out.size()));
  if (n < 0) throw std::runtime_error("lame failed");
  n += lame_encode_flush(l, out.data() + n, static_cast<int>(out.size()) - n);
  // The first frame is kept free for the tag that tells the decoder the exact length.
  unsigned char tag[4096];
  const size_t tagSize = lame_get_lametag_frame(l, tag, sizeof tag);
  std::copy(tag, tag + tagSize, out.begin());
  lame_close(l);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), n);
}

}  // namespace qv::test

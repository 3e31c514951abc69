// The wave reader, and the samples it hands the players.
#include "fuzz/fuzz_support.h"
#include "platform/sound/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qv::snd::Wave wave = qv::snd::DecodeWave({data, size});
    if (wave.data.size() > size) qv::fuzz::Broken("more samples than the file holds");
    std::vector<int16_t> samples = qv::snd::WaveSamples16(wave);
    (void)samples;
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}

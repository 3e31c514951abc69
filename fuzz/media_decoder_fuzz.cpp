// Music files through the media decoder (waves and MP3): opened from a file, read in pieces,
// sought and read again, as the media player drives it.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/sound/decoder.h"
#include "platform/sound/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::MemFile file({data, size});
  try {
    std::unique_ptr<qv::snd::Decoder> dec = qv::snd::OpenDecoder(file.path());
    if (dec->channels() < 1 || dec->channels() > 2) qv::fuzz::Broken("a decoder with neither 1 nor 2 channels");
    if (dec->frames() < 0) qv::fuzz::Broken("a negative length");
    std::vector<int16_t> buf(4096 * 2);
    const size_t piece = 4096;
    std::vector<int16_t> all;
    for (;;) {
      size_t n = dec->Read(buf.data(), piece);
      if (n > piece) qv::fuzz::Broken("a read returned more frames than asked for");
      all.insert(all.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n) * dec->channels());
      if (n < piece) break;
    }
    // A wave read a piece at a time from its mapping gives what the one wave reader gives whole.
    if (size >= 4 && std::string_view(reinterpret_cast<const char*>(data), 4) == "RIFF" &&
        all != qv::snd::WaveSamples16(qv::snd::DecodeWave({data, size})))
      qv::fuzz::Broken("the decoder's samples differ from the wave reader's");
    const int64_t frames = dec->frames();
    for (int64_t at : {frames / 2, int64_t(-5), frames + 10, frames - 1, int64_t(0)}) {
      dec->Seek(at);
      size_t n = dec->Read(buf.data(), piece);
      if (n > piece) qv::fuzz::Broken("a read after a seek returned more frames than asked for");
    }
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}

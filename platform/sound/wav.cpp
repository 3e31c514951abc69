#include "platform/sound/wav.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sys/binary_io.h"

namespace qv::snd {

namespace {

uint16_t Get16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// First position at or after `from` where `mark` starts, or npos; never looks past the end.
size_t Find(std::span<const uint8_t> b, size_t from, const char* mark, size_t len) {
  if (b.size() < len) return std::string::npos;
  for (size_t k = from; k + len <= b.size(); ++k) {
    if (std::memcmp(b.data() + k, mark, len) == 0) return k;
  }
  return std::string::npos;
}

[[noreturn]] void Bad(const std::string& what) { throw Error(kErrBadFormat, "Not a usable wave file: " + what); }

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

namespace {

// The 18 format bytes that begin at `at`; the last two may lie beyond the end of a file that has
// nothing after a 16-byte chunk (only the first 16 are needed to play it).
WaveFormat ReadFormat(std::span<const uint8_t> bytes, size_t at) {
  WaveFormat f;
  f.formatTag = Get16(bytes, at);
  f.channels = Get16(bytes, at + 2);
  f.samplesPerSec = Get32(bytes, at + 4);
  f.avgBytesPerSec = Get32(bytes, at + 8);
  f.blockAlign = Get16(bytes, at + 12);
  f.bitsPerSample = Get16(bytes, at + 14);
  f.extraSize = at + 18 <= bytes.size() ? Get16(bytes, at + 16) : 0;
  return f;
}

// Why the format at `at` cannot be played, or empty when it can.
std::string FormatFault(std::span<const uint8_t> bytes, size_t at, const WaveFormat& f) {
  bool pcm = f.formatTag == kWaveFormatPcm;
  if (f.formatTag == kWaveFormatExtensible) {
    // The sub-format's first two bytes name the encoding; it lies after the 22 extensible bytes.
    const size_t sub = at + 18 + 6;
    pcm = f.extraSize >= 22 && sub + 2 <= bytes.size() && Get16(bytes, sub) == kWaveFormatPcm;
  }
  if (!pcm) return "encoding " + std::to_string(f.formatTag) + " is not PCM";
  if (f.channels != 1 && f.channels != 2) return std::to_string(f.channels) + " channels";
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return std::to_string(f.bitsPerSample) + " bits per sample";
  if (f.samplesPerSec < kMinWaveRate || f.samplesPerSec > kMaxWaveRate)
    return "sample rate " + std::to_string(f.samplesPerSec);
  if (f.blockAlign != f.channels * f.bitsPerSample / 8) return "block size " + std::to_string(f.blockAlign);
  return {};
}

// The samples of the chunk whose "data" mark is at `d`: the stated length believed only as far
// as the bytes present, and cut to whole frames.
void PlaceData(std::span<const uint8_t> bytes, size_t d, WaveLayout& w) {
  const size_t start = std::min(d + 8, bytes.size());
  const size_t stated = d + 8 <= bytes.size() ? Get32(bytes, d + 4) : 0;
  size_t length = std::min(stated, bytes.size() - start);
  length -= length % w.format.blockAlign;
  w.dataOffset = start;
  w.dataLength = length;
}

// The chunks of a "RIFF" ... "WAVE" file in order: the first playable "fmt " chunk of at least
// 16 bytes and the first "data" chunk after it. False when the file does not start so, or the
// walk runs off the end or finds no such pair.
bool WalkChunks(std::span<const uint8_t> bytes, WaveLayout& w) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint64_t length = Get32(bytes, at + 4);
    const uint8_t* id = bytes.data() + at;
    if (!have_format && std::memcmp(id, "fmt ", 4) == 0 && length >= 16 && at + 8 + 16 <= bytes.size()) {
      const WaveFormat f = ReadFormat(bytes, at + 8);
      if (FormatFault(bytes, at + 8, f).empty()) {
        w.format = f;
        have_format = true;
      }
    } else if (have_format && std::memcmp(id, "data", 4) == 0) {
      PlaceData(bytes, at, w);
      return true;
    }
    at += 8 + length + (length & 1);
  }
  return false;
}

}  // namespace

WaveLayout LocateWave(std::span<const uint8_t> bytes) {
  WaveLayout w;
  if (WalkChunks(bytes, w)) return w;

  const size_t k = Find(bytes, 0, "fmt", 3);
  if (k == std::string::npos) Bad("no format chunk");
  if (k + 8 + 16 > bytes.size()) Bad("the format chunk is cut short");
  w.format = ReadFormat(bytes, k + 8);
  const size_t d = Find(bytes, k, "data", 4);
  if (d == std::string::npos) Bad("no data chunk after the format");
  if (const std::string fault = FormatFault(bytes, k + 8, w.format); !fault.empty()) Bad(fault);
  PlaceData(bytes, d, w);
  return w;
}

Wave DecodeWave(std::span<const uint8_t> bytes) {
  const WaveLayout l = LocateWave(bytes);
  Wave w;
  w.format = l.format;
  const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(l.dataOffset);
  w.data.assign(from, from + static_cast<std::ptrdiff_t>(l.dataLength));
  return w;
}

Wave LoadWave(const std::filesystem::path& path) {
  const auto bytes = qv::sys::ReadFileBytes(path);
  try {
    return DecodeWave(bytes);
  } catch (const Error& e) {
    throw Error(e.number(), std::string(e.what()) + " (" + path.string() + ")");
  }
}

std::vector<int16_t> WaveSamples16(const Wave& wave) {
  std::vector<int16_t> out;
  if (wave.bits() == 8) {
    out.reserve(wave.data.size());
    for (uint8_t b : wave.data) out.push_back(static_cast<int16_t>((static_cast<int>(b) - 128) * 256));
  } else {
    out.resize(wave.data.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<int16_t>(wave.data[2 * i] | (wave.data[2 * i + 1] << 8));
  }
  return out;
}

std::vector<uint8_t> EncodeWave(int channels, int rate, int bits, std::span<const uint8_t> data) {
  if (channels < 1 || channels > 8 || (bits != 8 && bits != 16) || rate < 1)
    throw Error(kErrInvalidCall, "Invalid procedure call: cannot describe a wave of " + std::to_string(channels) +
                                     " channels, " + std::to_string(bits) + " bits, " + std::to_string(rate) + " Hz");
  const uint16_t block = static_cast<uint16_t>(channels * bits / 8);
  if (data.size() % block != 0 || data.size() > 0xFFFFFFFFull - 36)
    throw Error(kErrInvalidCall, "Invalid procedure call: wave data is not whole sample frames");
  std::vector<uint8_t> out;
  out.reserve(44 + data.size());
  const auto put = [&](const char* s) { out.insert(out.end(), s, s + 4); };
  put("RIFF");
  Put32(out, static_cast<uint32_t>(36 + data.size()));
  put("WAVE");
  put("fmt ");
  Put32(out, 16);
  Put16(out, kWaveFormatPcm);
  Put16(out, static_cast<uint16_t>(channels));
  Put32(out, static_cast<uint32_t>(rate));
  Put32(out, static_cast<uint32_t>(rate) * block);
  Put16(out, block);
  Put16(out, static_cast<uint16_t>(bits));
  put("data");
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> EncodeWave(int channels, int rate, std::span<const int16_t> samples) {
  std::vector<uint8_t> raw(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<uint16_t>(samples[i]);
    raw[2 * i] = static_cast<uint8_t>(v);
    raw[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return EncodeWave(channels, rate, 16, raw);
}

std::vector<uint8_t> EncodeWave(const Wave& wave) {
  return EncodeWave(wave.channels(), wave.rate(), wave.bits(), wave.data);
}

void SaveWave(const std::filesystem::path& path, int channels, int rate, int bits, std::span<const uint8_t> data) {
  qv::sys::WriteFileAtomic(path, EncodeWave(channels, rate, bits, data));
}
void SaveWave(const std::filesystem::path& path, int channels, int rate, std::span<const int16_t> samples) {
  qv::sys::WriteFileAtomic(path, EncodeWave(channels, rate, samples));
}
void SaveWave(const std::filesystem::path& path, const Wave& wave) {
  qv::sys::WriteFileAtomic(path, EncodeWave(wave));
}

}  // namespace qv::snd

#pragma once
// The one WAV reader and writer. The reader walks the chunks of a file that starts "RIFF", a
// length and "WAVE": from byte 12, each chunk is a four-byte id, a 32-bit length and its bytes,
// padded to an even length; it takes the first "fmt " chunk of at least 16 bytes whose format it
// can play and the first "data" chunk after it. Unlike the game's original sound loader, which
// only scanned the bytes, it does not find the marks inside other chunks (a comment holding
// "data" or "fmt"). Only when the file does not start so, or the walk runs off the end or finds
// no such pair, does it fall back to that byte scan: the first "fmt" in the whole file, then the
// first "data" at or after it, so every file the scan loads still loads. Every read is bounded
// by the bytes present. The writer writes a canonical 44-byte RIFF WAVE PCM header.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/sys/error.h"

namespace qv::snd {

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// The 18 bytes of a wave format as the file holds them, 8 bytes after the "f" of "fmt".
struct WaveFormat {
  uint16_t formatTag = kWaveFormatPcm;
  uint16_t channels = 1;
  uint32_t samplesPerSec = 22050;
  uint32_t avgBytesPerSec = 44100;
  uint16_t blockAlign = 2;
  uint16_t bitsPerSample = 16;
  // For a 16-byte format chunk these two bytes are whatever follows the chunk (0 when the file
  // ends there).
  uint16_t extraSize = 0;
};

// Samples as they are stored: 8-bit unsigned or 16-bit signed little-endian, channels
// interleaved. `data` holds whole sample frames only.
struct Wave {
  WaveFormat format;
  std::vector<uint8_t> data;

  int channels() const { return format.channels; }
  int rate() const { return static_cast<int>(format.samplesPerSec); }
  int bits() const { return format.bitsPerSample; }
  size_t frames() const { return format.blockAlign ? data.size() / format.blockAlign : 0; }
  double seconds() const { return rate() ? static_cast<double>(frames()) / rate() : 0.0; }
};

// Lowest and highest sample rates a wave may have.
constexpr uint32_t kMinWaveRate = 100;
constexpr uint32_t kMaxWaveRate = 200000;

// Where the samples of a wave image lie, found and checked as DecodeWave does, without copying.
struct WaveLayout {
  WaveFormat format;
  size_t dataOffset = 0;
  size_t dataLength = 0;  // whole frames, within the image
};
WaveLayout LocateWave(std::span<const uint8_t> bytes);

// Reads a wave image. A stated data length beyond the end of the image is clamped to the bytes
// present (and to whole frames). Accepts PCM (or extensible PCM), 1 or 2 channels, 8 or 16 bits.
// Throws qv::Error(kErrBadFormat, text naming what is wrong) for anything else: no "fmt", no
// "data" after it, a format too close to the end, another encoding, an inconsistent block size.
Wave DecodeWave(std::span<const uint8_t> bytes);
// Reads a whole file; a missing file throws Error(kErrFileNotFound).
Wave LoadWave(const std::filesystem::path& path);

// The samples as signed 16-bit values, channels still interleaved (8-bit samples are widened).
std::vector<int16_t> WaveSamples16(const Wave& wave);

// A canonical RIFF WAVE PCM file of the given samples (8 or 16 bit, any channel count). Throws
// qv::Error(kErrInvalidCall) for a format it cannot describe or data that is not whole frames.
std::vector<uint8_t> EncodeWave(int channels, int rate, int bits, std::span<const uint8_t> data);
std::vector<uint8_t> EncodeWave(int channels, int rate, std::span<const int16_t> samples);
std::vector<uint8_t> EncodeWave(const Wave& wave);
// Written whole or not at all (see qv::sys::WriteFileAtomic).
void SaveWave(const std::filesystem::path& path, int channels, int rate, int bits, std::span<const uint8_t> data);
void SaveWave(const std::filesystem::path& path, int channels, int rate, std::span<const int16_t> samples);
void SaveWave(const std::filesystem::path& path, const Wave& wave);

}  // namespace qv::snd

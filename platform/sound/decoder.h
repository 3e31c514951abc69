#pragma once
// Music files decoded a piece at a time: waves through the one wave reader (over a read-only
// mapping of the file, so a long track is never copied whole), MP3 through libmpg123.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace qv::snd {

class Decoder {
 public:
  virtual ~Decoder() = default;
  int rate() const { return rate_; }
  int channels() const { return channels_; }  // 1 or 2
  int64_t frames() const { return frames_; }
  double seconds() const { return rate_ ? static_cast<double>(frames_) / rate_ : 0.0; }
  // Up to `frames` frames of interleaved 16-bit samples; fewer only at the end of the file.
  virtual size_t Read(int16_t* out, size_t frames) = 0;
  // The next Read starts at `frame` (clamped to the file).
  virtual void Seek(int64_t frame) = 0;

 protected:
  int rate_ = 0;
  int channels_ = 0;
  int64_t frames_ = 0;
};

// Opens a wave ("RIFF" at the start, or a name ending in ".wav") or an MP3 file. Throws
// qv::Error naming the file when it is missing or cannot be decoded.
std::unique_ptr<Decoder> OpenDecoder(const std::filesystem::path& path);

}  // namespace qv::snd

#pragma once
// Recording from the default capture device into memory, saved as a wave file: 8-bit unsigned
// mono at 11025 Hz, the format a new wave-audio recording device starts with. Failures (no
// capture device, a file that cannot be written) are logged and otherwise ignored, as the game
// ignores them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::snd {

constexpr int kRecordRate = 11025;

class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Ends any recording and drops what it held.
  void CloseAll();
  // Opens the default capture device and starts recording into memory. False when no capture
  // device opens.
  bool Start();
  // Stops, writes what was recorded to `path` as a wave file and closes the device. False (and
  // nothing written) when nothing was being recorded or the file cannot be written.
  bool StopAndSave(const std::filesystem::path& path);

  bool recording() const { return device_ != 0; }
  // Bytes (= samples) captured so far.
  size_t CapturedBytes() const;

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  uint32_t device_ = 0;
  mutable std::mutex mutex_;
  std::vector<uint8_t> captured_;
  bool sdlAudio_ = false;
};

}  // namespace qv::snd

#pragma once
// The media player the game keeps hidden on its start window for music, the turbo sound and the
// sirens: a file, play and stop, the position in seconds, a play count and a volume. The file
// streams (wave or MP3) from disk. With no sound device the player keeps its position, its play
// state and the end of the file by the clock.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/sound/audio_device.h"

namespace qv::snd {

class Decoder;

class MediaPlayer : public Streamer {
 public:
  // The play states callers test: 2 is playing.
  enum State : int { kStopped = 0, kPaused = 1, kPlaying = 2, kClosed = 6 };

  // Plays on the current audio device (see AudioDevice::Current).
  MediaPlayer();
  explicit MediaPlayer(std::shared_ptr<AudioDevice> device);
  ~MediaPlayer() override;
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  // Opens the file, stopped at position 0; it does not start playing. A file that cannot be
  // played leaves the player closed (play does nothing) and returns false; the name is kept.
  bool SetFileName(const std::filesystem::path& path);
  const std::filesystem::path& FileName() const { return fileName_; }

  // Starts from the kept position (from 0 after a finished play). Playing already: nothing.
  void Play();
  // Stops and keeps the position.
  void Stop();
  int PlayState();

  // Seconds from the start of the file, as heard.
  double CurrentPosition();
  // Moves to `seconds` (clamped to the file), playing on if it was playing.
  void SetCurrentPosition(double seconds);
  double Duration() const;

  // How many times a play goes through the file: 0 repeats without end. 1 unless set; kept
  // across a change of file.
  long PlayCount() const { return playCount_; }
  void SetPlayCount(long n) { playCount_ = n < 0 ? 0 : n; }

  // Hundredths of a decibel, clamped to [-10000, 0].
  long Volume() const { return volume_; }
  void SetVolume(long mB);

  void Pump() override;

 private:
  struct Piece {
    int64_t at;         // frame within the chunk
    int64_t fileFrame;  // frame within the file
    int64_t frames;
    long passes;        // passes left while it was read (0 without end)
  };
  struct Chunk {
    unsigned buffer;
    int64_t frames = 0;
    std::vector<Piece> pieces;
  };

  void Close();
  void StartAt(int64_t frame);
  void StopSource();
  void Fill();
  void Finish();
  int64_t HeardFrame(long* passes);
  void UpdateSilent();
  bool audible() const { return source_ != 0; }

  std::shared_ptr<AudioDevice> device_;
  std::filesystem::path fileName_;
  std::unique_ptr<Decoder> decoder_;
  State state_ = kClosed;
  int64_t pos_ = 0;  // while not playing
  long playCount_ = 1;
  long volume_ = 0;

  // Streaming.
  unsigned source_ = 0;
  std::vector<unsigned> free_;
  std::deque<Chunk> queue_;
  std::vector<int16_t> scratch_;
  int64_t decodeFrame_ = 0;
  long passesLeft_ = 1;
  bool eof_ = false;

  // Silent: time since the play started.
  double silentStart_ = 0;
  int64_t silentFrom_ = 0;
  long silentPasses_ = 1;
};

}  // namespace qv::snd

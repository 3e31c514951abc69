/*
 * Streams a decoded file through one OpenAL source fed by a few reused buffers, or, when there is
 * no source, works out position and end from the clock. Playing starts in StartAt, which seeks the
 * decoder, fills the queue and registers with the device; after that Pump must run regularly to
 * take back heard buffers and refill them. Decoding runs ahead of what is heard, so queued chunks
 * record which file frames they hold, and HeardFrame uses that to turn the source's offset into a
 * file position. AudioLock nests, as when Play calls Pump.
 */
#include "platform/sound/media_player.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/sound/decoder.h"
#include "platform/sys/clock.h"
#include "platform/sys/error.h"

namespace qv::snd {

namespace {

// Frames per streamed buffer, and buffers per player: about 0.4 s queued at 44.1 kHz.
constexpr int64_t kChunkFrames = 4096;
constexpr int kChunks = 4;

}  // namespace

MediaPlayer::MediaPlayer() : MediaPlayer(AudioDevice::Current()) {}

MediaPlayer::MediaPlayer(std::shared_ptr<AudioDevice> device) : device_(std::move(device)) {
  if (!device_ || device_->silent()) return;
  AudioLock lock;
  device_->MakeCurrent();
  alGetError();
  ALuint src = 0;
  ALuint bufs[kChunks] = {};
  alGenSources(1, &src);
  alGenBuffers(kChunks, bufs);
  // One check covers both calls. On failure source_ stays 0, which selects the clock path;
  // alDeleteBuffers ignores names that are still 0.
  if (alGetError() != AL_NO_ERROR) {
    if (src) alDeleteSources(1, &src);
    alDeleteBuffers(kChunks, bufs);
    std::fprintf(stderr, "quarvex: a media player found no free voice; it plays silently\n");
    return;
  }
  source_ = src;
  free_.assign(bufs, bufs + kChunks);
  // Music and effects are heard as they are, wherever the 3D listener is.
  alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source_, AL_POSITION, 0, 0, 0);
  alSourcef(source_, AL_ROLLOFF_FACTOR, 0);
}

MediaPlayer::~MediaPlayer() {
  AudioLock lock;
  if (device_) device_->RemoveStreamer(this);
  if (source_) {
    device_->MakeCurrent();
    // Returns the queued buffers to free_, so the deletion below covers the whole set and none is
    // still attached to the source.
    StopSource();
    alDeleteSources(1, &source_);
    alDeleteBuffers(static_cast<ALsizei>(free_.size()), free_.data());
  }
}

bool MediaPlayer::SetFileName(const std::filesystem::path& path) {
  AudioLock lock;
  Close();
  fileName_ = path;
  try {
    decoder_ = OpenDecoder(path);
  } catch (const Error& e) {
    std::fprintf(stderr, "quarvex: %s\n", e.what());
    return false;
  }
  state_ = kStopped;
  return true;
}

void MediaPlayer::Close() {
  if (state_ == kPlaying) StopSource();
  decoder_.reset();
  state_ = kClosed;
  pos_ = 0;
}

double MediaPlayer::Duration() const { return decoder_ ? decoder_->seconds() : 0.0; }

void MediaPlayer::Play() {
  AudioLock lock;
  if (!decoder_) return;
  // Notices a play that has ended since the last pump; otherwise a stale kPlaying would turn this
  // call into nothing.
  Pump();
  if (state_ == kPlaying) return;
  if (pos_ >= decoder_->frames()) pos_ = 0;
  passesLeft_ = playCount_;
  StartAt(pos_);
}

void MediaPlayer::Stop() {
  AudioLock lock;
  Pump();
  if (state_ != kPlaying) return;
  // Read before StopSource empties the queue that HeardFrame searches.
  pos_ = HeardFrame(nullptr);
  StopSource();
  state_ = kStopped;
}

int MediaPlayer::PlayState() {
  AudioLock lock;
  Pump();
  return state_;
}

double MediaPlayer::CurrentPosition() {
  AudioLock lock;
  Pump();
  if (!decoder_ || decoder_->rate() == 0) return 0.0;
  const int64_t f = state_ == kPlaying ? HeardFrame(nullptr) : pos_;
  return static_cast<double>(f) / decoder_->rate();
}

void MediaPlayer::SetCurrentPosition(double seconds) {
  AudioLock lock;
  if (!decoder_) return;
  Pump();
  // At 44100 Hz, 2.5 s becomes frame 110250; NaN and infinities become 0. The 9e18 cap below keeps
  // llround within int64_t.
  const double want = std::isfinite(seconds) ? seconds * decoder_->rate() : 0.0;
  const int64_t frame = std::clamp<int64_t>(std::llround(std::max(0.0, std::min(want, 9e18))), 0, decoder_->frames());
  if (state_ != kPlaying) {
    pos_ = frame;
    return;
  }
  // passesLeft_ follows the decoder, which may already be in a later pass than the listener.
  // HeardFrame supplies the count for the pass being heard, so a seek loses no repeat.
  long passes = passesLeft_;
  HeardFrame(&passes);
  StopSource();
  passesLeft_ = passes;
  StartAt(frame);
}

void MediaPlayer::SetVolume(long mB) {
  AudioLock lock;
  volume_ = ClampMillibels(mB);
  if (source_) {
    device_->MakeCurrent();
    alSourcef(source_, AL_GAIN, static_cast<float>(GainFromMillibels(volume_)));
  }
}

void MediaPlayer::StartAt(int64_t frame) {
  state_ = kPlaying;
  if (!audible()) {
    silentStart_ = qv::sys::Seconds();
    silentFrom_ = frame;
    silentPasses_ = passesLeft_;
    UpdateSilent();
    return;
  }
  device_->MakeCurrent();
  decoder_->Seek(frame);
  decodeFrame_ = frame;
  eof_ = false;
  Fill();
  if (queue_.empty()) {
    Finish();
    return;
  }
  alSourcef(source_, AL_GAIN, static_cast<float>(GainFromMillibels(volume_)));
  alSourcePlay(source_);
  device_->AddStreamer(this);
}

void MediaPlayer::StopSource() {
  if (!audible()) return;
  device_->RemoveStreamer(this);
  device_->MakeCurrent();
  alSourceStop(source_);
  for (Chunk& c : queue_) {
    ALuint b = c.buffer;
    alSourceUnqueueBuffers(source_, 1, &b);
    free_.push_back(c.buffer);
  }
  queue_.clear();
  eof_ = false;
}

void MediaPlayer::Finish() {
  StopSource();
  state_ = kStopped;
  pos_ = 0;
}

void MediaPlayer::Fill() {
  const int ch = decoder_->channels();
  const int64_t total = decoder_->frames();
  scratch_.resize(static_cast<size_t>(kChunkFrames * ch));
  while (!eof_ && !free_.empty()) {
    Chunk c;
    c.buffer = free_.back();
    int64_t passFrames = 0;
    // A chunk may span the end of a pass, so repeats join without a gap. With 3000 frames and two
    // passes, the first chunk holds file frames 0-2999 with passes 2, then 0-1095 with passes 1;
    // the second holds 1096-2999 and ends the play.
    while (c.frames < kChunkFrames && !eof_) {
      const int64_t want = kChunkFrames - c.frames;
      const int64_t got = static_cast<int64_t>(
          decoder_->Read(scratch_.data() + c.frames * ch, static_cast<size_t>(want)));
      if (got > 0) {
        c.pieces.push_back({c.frames, decodeFrame_, got, passesLeft_});
        c.frames += got;
        decodeFrame_ += got;
        passFrames += got;
      }
      if (got < want || decodeFrame_ >= total) {
        // End of a pass through the file.
        if (passesLeft_ == 1 || total == 0 || (got == 0 && passFrames == 0 && decodeFrame_ == 0)) {
          // Reached also when a read from frame 0 gives nothing, since an endless play would
          // otherwise loop here forever.
          eof_ = true;
        } else {
          if (passesLeft_ > 1) --passesLeft_;
          decoder_->Seek(0);
          decodeFrame_ = 0;
          passFrames = 0;
        }
      }
    }
    if (c.frames == 0) break;
    free_.pop_back();
    alBufferData(c.buffer, ch == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, scratch_.data(),
                 static_cast<ALsizei>(c.frames * ch * 2), decoder_->rate());
    ALuint b = c.buffer;
    alSourceQueueBuffers(source_, 1, &b);
    queue_.push_back(std::move(c));
  }
}

void MediaPlayer::Pump() {
  AudioLock lock;
  if (state_ != kPlaying) return;
  if (!audible()) {
    UpdateSilent();
    return;
  }
  device_->MakeCurrent();
  ALint processed = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  ALint state = AL_STOPPED;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state != AL_PLAYING && eof_) {
    // Everything queued has been heard: the play is over.
    Finish();
    return;
  }
  // AL_SAMPLE_OFFSET counts from the head of the source's queue, so queue_ must drop the same
  // buffers in the same order.
  for (ALint i = 0; i < processed && !queue_.empty(); ++i) {
    ALuint b = queue_.front().buffer;
    alSourceUnqueueBuffers(source_, 1, &b);
    free_.push_back(b);
    queue_.pop_front();
  }
  Fill();
  if (state != AL_PLAYING && !queue_.empty()) alSourcePlay(source_);  // it ran dry: go on
}

int64_t MediaPlayer::HeardFrame(long* passes) {
  if (!audible()) {
    const double elapsed = (qv::sys::Seconds() - silentStart_) * decoder_->rate();
    const int64_t total = decoder_->frames();
    const int64_t at = silentFrom_ + static_cast<int64_t>(elapsed);
    if (total <= 0) return 0;
    // Started at frame 200 of 1000, 1900 frames later at is 2100: frame 100 is heard and 3 passes
    // have become 1. The floor of 1 keeps the count from reaching 0, which means endless.
    if (passes) *passes = silentPasses_ == 0 ? 0 : std::max<long>(1, silentPasses_ - static_cast<long>(at / total));
    return at % total;
  }
  ALint off = 0;
  alGetSourcei(source_, AL_SAMPLE_OFFSET, &off);
  int64_t o = off;
  for (const Chunk& c : queue_) {
    // In the two-pass example in Fill, offset 3500 lies in the second piece: file frame 0 + (3500
    // - 3000) = 500.
    if (o < c.frames) {
      for (const Piece& p : c.pieces) {
        if (o < p.at + p.frames) {
          if (passes) *passes = p.passes;
          return p.fileFrame + (o - p.at);
        }
      }
    }
    o -= c.frames;
  }
  // Past everything queued: the end of what was read.
  if (passes) *passes = passesLeft_;
  return std::min(decodeFrame_, decoder_->frames());
}

void MediaPlayer::UpdateSilent() {
  const int64_t total = decoder_->frames();
  if (silentPasses_ == 0 && total > 0) return;
  const double elapsed = (qv::sys::Seconds() - silentStart_) * decoder_->rate();
  // Two passes over 1000 frames begun at frame 200 end after 1800 frames; an empty file ends at
  // once, even when repeating.
  if (total <= 0 || static_cast<double>(silentFrom_) + elapsed >= static_cast<double>(silentPasses_) * total) {
    state_ = kStopped;
    pos_ = 0;
  }
}

}  // namespace qv::snd

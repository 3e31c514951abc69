/*
 * Turns a music file into interleaved 16-bit samples that a caller pulls in pieces and can
 * reposition by frame. OpenDecoder looks at the first bytes and the name, then builds either a
 * reader over a memory mapping or one around an mpg123 handle. Both fix rate, channel count and
 * length while they are constructed, so those values hold before the first Read. Each decoder owns
 * its mapping or handle and keeps its own read position, with no locking, so one instance belongs
 * to one thread at a time.
 */
#include "platform/sound/decoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/wav.h"
#include "platform/sys/error.h"

namespace qv::snd {

namespace {

class WaveDecoder : public Decoder {
 public:
  // Takes over the mapping: from here on the destructor unmaps it, and the caller must not.
  WaveDecoder(void* map, size_t size, const WaveLayout& layout) : map_(map), size_(size), layout_(layout) {
    rate_ = static_cast<int>(layout.format.samplesPerSec);
    channels_ = layout.format.channels;
    // Integer division drops an incomplete last frame: 1001 data bytes at 4 bytes a frame give 250
    // frames.
    frames_ = static_cast<int64_t>(layout.dataLength / layout.format.blockAlign);
  }
  ~WaveDecoder() override {
    if (map_) ::munmap(map_, size_);
  }
  size_t Read(int16_t* out, size_t frames) override {
    // Seek and Read keep pos_ within [0, frames_], so the remainder is never negative, and at the
    // end of the data the count is 0.
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(frames), frames_ - pos_));
    const uint8_t* p = static_cast<const uint8_t*>(map_) + layout_.dataOffset +
                       static_cast<size_t>(pos_) * layout_.format.blockAlign;
    const size_t samples = n * static_cast<size_t>(channels_);
    if (layout_.format.bitsPerSample == 8) {
      // Eight-bit wave samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0
      // and 255 becomes 32512.
      for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>((static_cast<int>(p[i]) - 128) * 256);
    } else {
      // Samples are stored low byte first, so the bytes 0x34 0x12 give 0x1234. Building them from
      // bytes also avoids any alignment demand on the data offset.
      for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    }
    pos_ += static_cast<int64_t>(n);
    return n;
  }
  void Seek(int64_t frame) override { pos_ = std::clamp<int64_t>(frame, 0, frames_); }

 private:
  void* map_;
  size_t size_;
  WaveLayout layout_;
  int64_t pos_ = 0;
};

class Mp3Decoder : public Decoder {
 public:
  explicit Mp3Decoder(const std::filesystem::path& path) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    h_ = mpg123_new(nullptr, &err);
    if (!h_) Fail(path, "the MP3 decoder did not start");
    mpg123_param(h_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(h_, path.c_str()) != MPG123_OK) Fail(path, mpg123_strerror(h_));
    long rate = 0;
    int ch = 0, enc = 0;
    if (mpg123_getformat(h_, &rate, &ch, &enc) != MPG123_OK || rate <= 0) Fail(path, "not an MP3 file");
    // Fix the output to what the first frame says, as 16-bit samples, so that it never changes
    // under the player.
    mpg123_format_none(h_);
    if (mpg123_format(h_, rate, ch == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
      Fail(path, "unsupported MP3 format");
    // The scan walks the whole file so that the length is exact rather than estimated from the
    // first frames; Seek clamps against that length.
    if (mpg123_scan(h_) != MPG123_OK) Fail(path, mpg123_strerror(h_));
    const off_t len = mpg123_length(h_);
    if (len < 0) Fail(path, "MP3 length unknown");
    rate_ = static_cast<int>(rate);
    channels_ = ch == 1 ? 1 : 2;
    frames_ = static_cast<int64_t>(len);
    mpg123_seek(h_, 0, SEEK_SET);
  }
  ~Mp3Decoder() override {
    if (h_) {
      mpg123_close(h_);
      mpg123_delete(h_);
    }
  }
  size_t Read(int16_t* out, size_t frames) override {
    const size_t frameBytes = 2 * static_cast<size_t>(channels_);
    size_t got = 0;
    // One mpg123_read may deliver less than asked, so the loop goes on until the request is
    // filled. A format notice is not an end, while a successful call that yields no bytes is, or
    // the loop could spin forever.
    while (got < frames) {
      size_t done = 0;
      const int r = mpg123_read(h_, reinterpret_cast<unsigned char*>(out) + got * frameBytes,
                                (frames - got) * frameBytes, &done);
      got += done / frameBytes;
      if (r == MPG123_DONE || (r != MPG123_OK && r != MPG123_NEW_FORMAT) || (r == MPG123_OK && done == 0)) break;
    }
    return got;
  }
  void Seek(int64_t frame) override { mpg123_seek(h_, static_cast<off_t>(std::clamp<int64_t>(frame, 0, frames_)), SEEK_SET); }

 private:
  // A constructor that throws never reaches its destructor, so the handle is freed here. The text
  // in what is already a copy, so it outlives the handle it came from.
  [[noreturn]] void Fail(const std::filesystem::path& path, const std::string& what) {
    if (h_) {
      mpg123_close(h_);
      mpg123_delete(h_);
      h_ = nullptr;
    }
    throw Error(kErrBadFormat, "Cannot play " + path.filename().string() + ": " + what);
  }
  mpg123_handle* h_ = nullptr;
};

bool EndsWithWav(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".wav";
}

}  // namespace

std::unique_ptr<Decoder> OpenDecoder(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(kErrFileNotFound, "File not found: " + path.string());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(kErrFileNotFound, "File not found: " + path.string());
  }
  const size_t size = static_cast<size_t>(st.st_size);
  char head[4] = {};
  // pread returns fewer than 4 bytes for a shorter file, which then counts as a wave only by its
  // name.
  const bool riff = ::pread(fd, head, 4, 0) == 4 && std::memcmp(head, "RIFF", 4) == 0;
  if (!riff && !EndsWithWav(path)) {
    ::close(fd);
    return std::make_unique<Mp3Decoder>(path);
  }
  // mmap rejects a zero length, so an empty wave gets its own message first.
  if (size == 0) {
    ::close(fd);
    throw Error(kErrBadFormat, "Not a usable wave file: empty (" + path.string() + ")");
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) throw Error(kErrBadFormat, "Cannot read " + path.string());
  try {
    const WaveLayout layout = LocateWave(std::span<const uint8_t>(static_cast<const uint8_t*>(map), size));
    // LocateWave checks the layout before any decoder exists, so when it throws, the mapping is
    // still owned here and the handler must release it.
    return std::make_unique<WaveDecoder>(map, size, layout);
  } catch (const Error& e) {
    ::munmap(map, size);
    throw Error(e.number(), std::string(e.what()) + " (" + path.string() + ")");
  }
}

}  // namespace qv::snd

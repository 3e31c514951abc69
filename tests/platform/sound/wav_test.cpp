/*
 * Builds wave files byte by byte and checks which of them DecodeWave accepts, what it reads from
 * them and which error it raises for the others. The small helpers append raw values and whole
 * chunks to a byte vector, so the order of the calls is the order of the bytes in the file.
 * Cases() combines them into a table that a single test runs through. The remaining tests encode
 * or save samples, read them back, and check the header and the widening of 8-bit samples.
 */
#include "platform/sound/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/binary_io.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qv::snd;
using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
// Numbers go in low byte first, as the RIFF format requires.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The byte rate and block size are derived: 2 channels of 16 bits at 44100 give 176400 and 4. A
// chunk length above 16 adds that many more zero bytes after the standard fields.
void Fmt(Bytes& b, uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits, uint32_t chunk = 16) {
  Put(b, "fmt ");
  Put32(b, chunk);
  Put16(b, tag);
  Put16(b, ch);
  Put32(b, rate);
  Put32(b, rate * ch * bits / 8);
  Put16(b, static_cast<uint16_t>(ch * bits / 8));
  Put16(b, bits);
  for (uint32_t i = 16; i < chunk; ++i) b.push_back(0);
}
// The stated length is independent of the bytes really added, which lets a case describe a file
// that was cut short. No pad byte is written, so a caller with an odd-sized chunk in mid-file has
// to add it.
void Data(Bytes& b, const Bytes& samples, uint32_t stated) {
  Put(b, "data");
  Put32(b, stated);
  b.insert(b.end(), samples.begin(), samples.end());
}
// The header is 12 bytes long, so the first chunk starts at offset 12. The cases that patch bytes
// by index rely on that.
Bytes Riff() {
  Bytes b;
  Put(b, "RIFF");
  Put32(b, 0);  // the reader never looks at it
  Put(b, "WAVE");
  return b;
}

// The format fields and data are compared only when ok is true; refused cases leave them zero and
// empty.
struct Case {
  const char* name;
  Bytes file;
  bool ok;
  int channels, rate, bits;
  Bytes data;
};

std::vector<Case> Cases() {
  std::vector<Case> cs;
  const Bytes s8 = {0x80, 0xFF, 0x00, 0x7F};
  // As 16-bit samples these are 1, 32767, -32768 and 4660.
  const Bytes s16 = {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12};
  {
    Bytes b = Riff();
    Fmt(b, 1, 1, 11025, 8);
    Data(b, s8, 4);
    cs.push_back({"mono 8 bit", b, true, 1, 11025, 8, s8});
  }
  {
    Bytes b = Riff();
    Fmt(b, 1, 1, 22050, 16);
    Data(b, s16, 8);
    cs.push_back({"mono 16 bit", b, true, 1, 22050, 16, s16});
  }
  {
    Bytes b = Riff();
    Fmt(b, 1, 2, 44100, 16);
    Data(b, s16, 8);
    cs.push_back({"stereo 16 bit", b, true, 2, 44100, 16, s16});
  }
  {
    Bytes b = Riff();
    // The two bytes beyond the standard 16 must be skipped by the stated chunk length, or the next
    // chunk id would be read from the wrong place.
    Fmt(b, 1, 2, 44100, 16, 18);
    Put(b, "LIST");
    Put32(b, 4);
    Put(b, "INFO");
    Data(b, s16, 8);
    cs.push_back({"18-byte format and a chunk before the samples", b, true, 2, 44100, 16, s16});
  }
  {
    // Stated 40000 bytes, 7 present: clamped, and to whole frames.
    Bytes b = Riff();
    Fmt(b, 1, 1, 22050, 16);
    Data(b, Bytes(s16.begin(), s16.begin() + 7), 40000);
    // Seven bytes are three 16-bit frames and one byte over, so six bytes remain.
    cs.push_back({"cut short", b, true, 1, 22050, 16, Bytes(s16.begin(), s16.begin() + 6)});
  }
  {
    Bytes b = Riff();
    Fmt(b, 1, 1, 22050, 16);
    // Two letters are not a chunk id, so there is no data chunk and the file is refused.
    Put(b, "da");
    cs.push_back({"cut inside the data mark", b, false, 0, 0, 0, {}});
  }
  {
    Bytes b = Riff();
    Fmt(b, 1, 1, 22050, 16);
    Put(b, "data");
    // Here the mark is whole but only two of its four length bytes follow. That is accepted as a
    // wave without samples.
    Put16(b, 8);
    cs.push_back({"cut inside the data length", b, true, 1, 22050, 16, {}});
  }
  {
    Bytes b = Riff();
    // The samples cannot be understood before their format is known, so this order is refused.
    Data(b, s16, 8);
    Fmt(b, 1, 1, 22050, 16);
    cs.push_back({"data before fmt", b, false, 0, 0, 0, {}});
  }
  {
    // A comment whose text holds "data" (odd length, so a pad byte follows) is not the samples.
    Bytes b = Riff();
    Fmt(b, 1, 1, 8000, 8);
    Put(b, "ICMT");
    // The length counts the 15 text bytes and leaves out the pad byte that follows them.
    Put32(b, 15);
    Put(b, "see data below.");
    b.push_back(0);
    Data(b, s8, 4);
    cs.push_back({"comment chunk holding data", b, true, 1, 8000, 8, s8});
  }
  {
    // A comment holding "fmt" before the real format chunk does not hide it.
    Bytes b = Riff();
    Put(b, "LIST");
    Put32(b, 12);
    // The twelve bytes contain the complete mark "fmt ", including its blank.
    Put(b, "INFOfmt text");
    Fmt(b, 1, 2, 44100, 16);
    Data(b, s16, 8);
    cs.push_back({"comment holding fmt before the format", b, true, 2, 44100, 16, s16});
  }
  {
    // An unplayable first format chunk is passed over for the next one.
    Bytes b = Riff();
    Fmt(b, 3, 1, 22050, 32);
    Fmt(b, 1, 1, 22050, 16);
    Data(b, s16, 8);
    cs.push_back({"second format chunk", b, true, 1, 22050, 16, s16});
  }
  {
    // Chunk ids match exactly: "DATA" is just another chunk.
    Bytes b = Riff();
    Fmt(b, 1, 1, 8000, 8);
    Put(b, "DATA");
    // If ids were matched without regard to case, the result would be 0x11, 0x22 instead of s8.
    Put32(b, 2);
    b.push_back(0x11);
    b.push_back(0x22);
    Data(b, s8, 4);
    cs.push_back({"data id in capitals", b, true, 1, 8000, 8, s8});
  }
  {
    // A chunk length that runs off the end: the byte scan finds the marks as it always has.
    Bytes b = Riff();
    Put(b, "JUNK");
    Put32(b, 0x7FFFFFF0);
    Fmt(b, 1, 1, 8000, 8);
    Data(b, s8, 4);
    cs.push_back({"walk runs off the end", b, true, 1, 8000, 8, s8});
  }
  {
    // No RIFF header at all: the byte scan, which also finds "data" inside another chunk.
    Bytes b;
    Fmt(b, 1, 1, 8000, 8);
    Put(b, "LIST");
    // The chunk holds 4 bytes of mark, 4 of length and 4 of content. The scan stops at this inner
    // mark and takes its stated 2 bytes, so the real data chunk after it is not used.
    Put32(b, 12);
    Put(b, "data");
    Put32(b, 2);
    b.push_back(0x11);
    b.push_back(0x22);
    b.push_back(0x33);
    b.push_back(0x44);
    Data(b, s8, 4);
    cs.push_back({"no RIFF header", b, true, 1, 8000, 8, {0x11, 0x22}});
  }
  {
    Bytes b = Riff();
    Fmt(b, 1, 1, 22050, 16);
    // Offset 12 is the id of the first chunk, which becomes "FMT " and no longer matches.
    b[12] = 'F';
    b[13] = 'M';
    b[14] = 'T';
    Data(b, s16, 8);
    cs.push_back({"format mark in capitals", b, false, 0, 0, 0, {}});
  }
  {
    Bytes b;
    Put(b, "not a wave at all, only text");
    cs.push_back({"not a wave", b, false, 0, 0, 0, {}});
  }
  cs.push_back({"empty", {}, false, 0, 0, 0, {}});
  {
    Bytes b = Riff();
    Put(b, "fmt ");
    Put32(b, 16);
    // The chunk promises 16 bytes and the file ends after 2.
    Put16(b, 1);
    cs.push_back({"format cut short", b, false, 0, 0, 0, {}});
  }
  {
    Bytes b = Riff();
    // The format is the same unplayable one as in the "second format chunk" case, but no usable
    // one follows it here.
    Fmt(b, 3, 1, 22050, 32);
    Data(b, s16, 8);
    cs.push_back({"float samples", b, false, 0, 0, 0, {}});
  }
  {
    Bytes b = Riff();
    Fmt(b, 2, 1, 22050, 4);
    Data(b, s16, 8);
    cs.push_back({"ADPCM", b, false, 0, 0, 0, {}});
  }
  {
    Bytes b = Riff();
    Fmt(b, 1, 6, 22050, 16);
    Data(b, s16, 8);
    cs.push_back({"six channels", b, false, 0, 0, 0, {}});
  }
  {
    Bytes b = Riff();
    Fmt(b, 1, 1, 22050, 16);
    // The format fields start at offset 20 and the block size is 12 bytes into them. Fmt wrote 2
    // there.
    b[32] = 4;  // block align that does not match one 16-bit channel
    Data(b, s16, 8);
    cs.push_back({"inconsistent block size", b, false, 0, 0, 0, {}});
  }
  {
    Bytes b = Riff();
    Fmt(b, 1, 1, 0, 16);
    Data(b, s16, 8);
    cs.push_back({"zero rate", b, false, 0, 0, 0, {}});
  }
  {
    Bytes b = Riff();
    Fmt(b, kWaveFormatExtensible, 1, 22050, 16, 40);
    // This is the start of the format fields: the 12-byte header plus the chunk's id and length.
    const size_t at = 12 + 8;
    // 18 bytes up to and including this field plus 22 make the chunk length of 40.
    b[at + 16] = 22;                 // extra size
    b[at + 24] = kWaveFormatPcm;     // sub-format
    Data(b, s16, 8);
    cs.push_back({"extensible PCM", b, true, 1, 22050, 16, s16});
  }
  return cs;
}

TEST(Wav, ReadsTheFilesItCanAndRefusesTheRest) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    if (!c.ok) {
      try {
        // DecodeWave has to throw here. If it returns, the next line records the failure and the
        // loop goes on to the other cases.
        DecodeWave(c.file);
        ADD_FAILURE() << "accepted";
      } catch (const qv::Error& e) {
        EXPECT_EQ(e.number(), qv::kErrBadFormat);
      }
      continue;
    }
    const Wave w = DecodeWave(c.file);
    EXPECT_EQ(w.channels(), c.channels);
    EXPECT_EQ(w.rate(), c.rate);
    EXPECT_EQ(w.bits(), c.bits);
    EXPECT_EQ(w.data, c.data);
  }
}

TEST(Wav, ALongDataChunkIsReadWhole) {
  std::vector<int16_t> s(20000);
  // The cast keeps the low 16 bits, so the values climb from -30000, wrap past 32767 and go on
  // from the negative end.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i * 7 - 30000);
  const Wave w = DecodeWave(EncodeWave(1, 22050, s));
  EXPECT_EQ(w.data.size(), 40000u);
  EXPECT_EQ(WaveSamples16(w), s);
}

TEST(Wav, WritesACanonicalHeader) {
  const Bytes raw = {1, 2, 3, 4};
  const Bytes f = EncodeWave(2, 11025, 8, raw);
  ASSERT_EQ(f.size(), 48u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  // The RIFF length leaves out its own 8-byte head: 48 - 8 = 40.
  EXPECT_EQ(f[4], 40);
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(f[16], 16);
  EXPECT_EQ(f[20], 1);
  EXPECT_EQ(f[22], 2);
  EXPECT_EQ(f[24] | (f[25] << 8), 11025);
  // Two channels of one byte at 11025 Hz are 22050 bytes a second. Three bytes are enough to hold
  // that number.
  EXPECT_EQ(f[28] | (f[29] << 8) | (f[30] << 16), 22050);
  EXPECT_EQ(f[32], 2);
  EXPECT_EQ(f[34], 8);
  EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
  EXPECT_EQ(f[40], 4);
  EXPECT_EQ(Bytes(f.begin() + 44, f.end()), raw);
  // A frame of two 16-bit channels is 4 bytes, so 3 bytes are not a whole frame. The next call
  // fails on its 12-bit samples.
  EXPECT_THROW(EncodeWave(2, 11025, 16, std::span<const uint8_t>(raw).first(3)), qv::Error);
  EXPECT_THROW(EncodeWave(1, 11025, 12, raw), qv::Error);
}

TEST(Wav, SavesAndLoadsAFile) {
  qv::test::TempDir dir;
  const std::vector<int16_t> s = {0, 1000, -1000, 32767, -32768, 5};
  SaveWave(dir.path() / "x.wav", 2, 44100, s);
  const Wave w = LoadWave(dir.path() / "x.wav");
  EXPECT_EQ(w.channels(), 2);
  EXPECT_EQ(w.frames(), 3u);
  EXPECT_EQ(WaveSamples16(w), s);
  try {
    LoadWave(dir.path() / "missing.wav");
    ADD_FAILURE();
  } catch (const qv::Error& e) {
    EXPECT_EQ(e.number(), qv::kErrFileNotFound);
  }
}

TEST(Wav, WidensEightBitSamples) {
  Wave w;
  w.format = {kWaveFormatPcm, 1, 8000, 8000, 1, 8, 0};
  w.data = {0x80, 0xFF, 0x00};
  // Eight-bit samples are centred on 0x80 and scaled by 256: 0xFF gives 127 * 256 = 32512 and 0x00
  // gives -128 * 256 = -32768.
  EXPECT_EQ(WaveSamples16(w), (std::vector<int16_t>{0, 32512, -32768}));
}

}  // namespace

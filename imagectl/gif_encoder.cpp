/*
 * Turns a picture of palette indexes into the bytes of a complete GIF. EncodeGif lays down the
 * header, the 256 colours, the optional extension and the image descriptor, then has EncodeGifData
 * add the pixel data, whose codes EncodeCodes gathers in one buffer before they are cut into
 * sub-blocks. BitWriter and CodeTable must move in step: whenever the table is emptied a clear
 * code goes out, so that a decoder's table keeps the same numbering.
 */
#include "imagectl/gif_encoder.h"

#include <cstring>

namespace imvarra {

namespace {

// Codes are 9 bits, packed least significant bit first from bit 0 of each byte. Bytes are
// gathered whole and cut into sub-blocks of 255 afterwards, which gives the same bytes as
// opening a block when the 256th byte is needed.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* bytes) : bytes_(bytes) {}
  // Fewer than 8 bits are pending on entry, so 9 more fit in the accumulator. From empty, Put(256)
  // sends 0x00 and leaves a 1 pending; Put(5) then makes 1 | 5 << 1 = 11, sends 0x0B and leaves 2
  // bits.
  void Put(unsigned code) {
    acc_ |= uint32_t(code) << nbits_;
    nbits_ += 9;
    while (nbits_ >= 8) {
      bytes_->push_back(uint8_t(acc_));
      acc_ >>= 8;
      nbits_ -= 8;
    }
  }
  void Flush() {
    if (nbits_ > 0) bytes_->push_back(uint8_t(acc_));
    acc_ = 0;
    nbits_ = 0;
  }

 private:
  std::vector<uint8_t>* bytes_;
  uint32_t acc_ = 0;
  int nbits_ = 0;
};

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr unsigned kFirst = 258;
// The highest code is 258 + 252 = 510, which stays within the fixed 9 bits.
constexpr int kMaxEntries = 253;

// The string table: (prefix code, next index) -> code, in a small hash stamped with a
// generation so that a clear costs nothing.
class CodeTable {
 public:
  void Clear() {
    ++generation_;
    entries_ = 0;
  }
  int entries() const { return entries_; }
  // The dummy first entry of a row: counted, never found.
  void AddDummy() { ++entries_; }
  int Find(unsigned prefix, uint8_t p) const {
    unsigned h = Hash(prefix, p);
    // At most 253 of the 1024 slots are live, so the probe always meets one of an older
    // generation, which counts as free and ends the search.
    while (slots_[h].generation == generation_) {
      if (slots_[h].prefix == prefix && slots_[h].pixel == p) return slots_[h].code;
      h = (h + 1) & kMask;
    }
    return -1;
  }
  void Add(unsigned prefix, uint8_t p) {
    unsigned h = Hash(prefix, p);
    while (slots_[h].generation == generation_) h = (h + 1) & kMask;
    slots_[h] = {generation_, uint16_t(prefix), p, uint16_t(kFirst + unsigned(entries_))};
    ++entries_;
  }

 private:
  static constexpr unsigned kSize = 1024;
  static constexpr unsigned kMask = kSize - 1;
  static unsigned Hash(unsigned prefix, uint8_t p) { return ((prefix * 0x9E37u) ^ (unsigned(p) * 0x85EBu)) & kMask; }
  struct Slot {
    uint32_t generation = 0;
    uint16_t prefix = 0;
    uint8_t pixel = 0;
    uint16_t code = 0;
  };
  Slot slots_[kSize];
  uint32_t generation_ = 1;
  int entries_ = 0;
};

void PutU16(std::vector<uint8_t>* out, int v) {
  out->push_back(uint8_t(v & 0xFF));
  out->push_back(uint8_t((v >> 8) & 0xFF));
}

// Here c is the code of the string matched so far. A row of four 5s gives 256, 5, 5, 259: the
// dummy takes 258, the third pixel adds the pair 5, 5 as 259, and the fourth matches it. The width
// must be at least 1, as px[0] is read unconditionally.
void EncodeCodes(const GifPicture& pic, std::vector<uint8_t>* data, const std::function<void(int16_t)>& on_row_block) {
  BitWriter bits(data);
  CodeTable table;
  for (int row = 1; row <= pic.height; ++row) {
    const uint8_t* px = pic.rows + size_t(row - 1) * size_t(pic.stride);
    table.Clear();
    bits.Put(kClear);
    unsigned c = px[0];
    // Column 1: the key is the pixel alone, never in a fresh table.
    bool key_is_single_after_clear_start = true;
    for (int col = 1; col < pic.width; ++col) {
      const uint8_t p = px[col];
      if (key_is_single_after_clear_start) {
        key_is_single_after_clear_start = false;
        table.AddDummy();
        bits.Put(c);
        c = p;
        continue;
      }
      const int found = table.Find(c, p);
      if (found >= 0) {
        c = unsigned(found);
        continue;
      }
      if (table.entries() < kMaxEntries) {
        table.Add(c, p);
        bits.Put(c);
      } else {
        // The pending code may belong to the table about to be dropped, so it must go out before
        // the clear code. The pair that found no room is not added.
        bits.Put(c);
        table.Clear();
        bits.Put(kClear);
      }
      c = p;
    }
    bits.Put(c);
    if (row % 10 == 0 && on_row_block) on_row_block(ProgressPercent(row, pic.height));
  }
  bits.Put(kEnd);
  bits.Flush();
}

}  // namespace

std::vector<uint32_t> ColourCube() {
  static const int kLevels[5] = {0, 64, 128, 192, 255};
  std::vector<uint32_t> cube(256, 0);
  for (int b = 0; b < 5; ++b)
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < 5; ++r)
        cube[size_t(25 * b + 5 * g + r)] = uint32_t(kLevels[r]) << 16 | uint32_t(kLevels[g]) << 8 | uint32_t(kLevels[b]);
  return cube;
}

// Row 10 of 80 is 12.5 and the even 12 stays; row 30 is 37.5 and the odd 37 becomes 38. The height
// must not be 0.
int16_t ProgressPercent(int row, int height) {
  const long long n = 100ll * row;
  long long q = n / height;
  const long long rem2 = (n % height) * 2;
  if (rem2 > height || (rem2 == height && (q & 1))) ++q;
  return int16_t(q);
}

void EncodeGifData(const GifPicture& pic, std::vector<uint8_t>* out, const std::function<void(int16_t)>& on_row_block) {
  std::vector<uint8_t> codes;
  codes.reserve(size_t(pic.width) * size_t(pic.height) * 9 / 8 / 2 + 64);
  EncodeCodes(pic, &codes, on_row_block);
  // 600 bytes go out as blocks of 255, 255 and 90. No block of length 0 arises here, since that
  // would end the data.
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    out->push_back(uint8_t(n));
    for (size_t i = 0; i < n; ++i) out->push_back(codes[at + i]);
  }
}

void EncodeGif(const GifPicture& pic, bool use_trans, int transparent_index, std::vector<uint8_t>* out,
               const std::function<void(int16_t)>& on_row_block) {
  out->clear();
  const char* sig = use_trans ? "GIF89a" : "GIF87a";
  for (int i = 0; i < 6; ++i) out->push_back(uint8_t(sig[i]));
  PutU16(out, pic.width);
  PutU16(out, pic.height);
  out->push_back(0xF7);
  out->push_back(0x00);
  out->push_back(0x00);
  for (uint32_t c : pic.palette) {
    out->push_back(uint8_t(c >> 16));
    out->push_back(uint8_t(c >> 8));
    out->push_back(uint8_t(c));
  }
  if (use_trans) {
    // Disposal 2; the transparent flag only when a table entry has the colour.
    const uint8_t flags = transparent_index >= 0 ? 0x09 : 0x08;
    const uint8_t ext[8] = {0x21, 0xF9, 0x04, flags, 0x00, 0x00, uint8_t(transparent_index >= 0 ? transparent_index : 0),
                            0x00};
    for (uint8_t b : ext) out->push_back(b);
  }
  out->push_back(0x2C);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU16(out, pic.width);
  PutU16(out, pic.height);
  out->push_back(0x07);
  // Minimum code size 8, which is what makes 256 the clear code and 257 the end code.
  out->push_back(0x08);
  EncodeGifData(pic, out, on_row_block);
  out->push_back(0x00);
  out->push_back(0x3B);
}

}  // namespace imvarra

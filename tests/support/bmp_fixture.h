#pragma once
// BMP files built byte by byte, in the forms other programs write and the game's own writer
// does not: the 12-byte header, run-length data, headers that lie about the pixels.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

struct BmpLayout {
  uint32_t header_size = 40;  // 12, or 40 and above
  int32_t width = 1;
  int32_t height = 1;  // negative: top-down
  int bpp = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB, written in the header's entry size
  std::vector<uint8_t> data;      // the pixel data, as it is stored
};

inline BmpLayout Bmp(int32_t width, int32_t height, int bpp, std::vector<uint8_t> data, uint32_t compression = 0,
                   std::vector<uint32_t> palette = {}, uint32_t header_size = 40) {
  BmpLayout s;
  s.header_size = header_size;
  s.width = width;
  s.height = height;
  s.bpp = bpp;
  s.compression = compression;
  s.palette = std::move(palette);
  s.data = std::move(data);
  return s;
}

inline std::vector<uint8_t> BuildBmp(const BmpLayout& s) {
  std::vector<uint8_t> b;
  auto u16 = [&](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const uint32_t entry = s.header_size == 12 ? 3 : 4;
  const uint32_t offset = 14 + s.header_size + entry * uint32_t(s.palette.size());
  b.push_back('B');
  b.push_back('M');
  u32(offset + uint32_t(s.data.size()));
  u32(0);
  u32(offset);
  u32(s.header_size);
  if (s.header_size == 12) {
    u16(uint32_t(s.width));
    u16(uint32_t(s.height));
    u16(1);
    u16(uint32_t(s.bpp));
  } else {
    u32(uint32_t(s.width));
    u32(uint32_t(s.height));
    u16(1);
    u16(uint32_t(s.bpp));
    u32(s.compression);
    u32(uint32_t(s.data.size()));
    u32(2835);
    u32(2835);
    u32(uint32_t(s.palette.size()));
    u32(0);
    while (b.size() < 14 + s.header_size) b.push_back(0);
  }
  for (uint32_t c : s.palette) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c >> 16));
    if (entry == 4) b.push_back(0);
  }
  b.insert(b.end(), s.data.begin(), s.data.end());
  return b;
}

}  // namespace qv::test

#pragma once
// A picture in memory: 32-bit 0xAARRGGBB pixels, top row first. Pictures loaded from an 8-bit
// palettised file also keep their palette and indexes, which texture decal transparency and the
// GIF writer use.
#include <cstdint>
#include <vector>

namespace qv::draw {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;   // width * height, 0xAARRGGBB, alpha 0xFF when opaque
  std::vector<uint32_t> palette;  // 0xFFRRGGBB entries, empty for true-colour pictures
  std::vector<uint8_t> indexes;   // width * height palette indexes, empty for true-colour pictures

  Image() = default;
  Image(int w, int h, uint32_t fill = 0xFF000000u) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
  bool Empty() const { return width <= 0 || height <= 0; }
  uint32_t& At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

}  // namespace qv::draw

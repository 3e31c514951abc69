#pragma once
// The one nearest-pixel stretch that every stretching copy shares (StretchBlt, TransparentBlt,
// AlphaBlend, Blt). Destination step i (0 .. |dw| - 1) reads source step k = the source pixel
// under the centre of the destination pixel, k = floor((2i + 1) |sw| / (2 |dw|)). A positive
// extent counts right (down) from its origin, a negative one left (up) from it: column dx + i or
// dx - i, source column sx + k or sx - k. Pixels falling outside either picture are skipped.
#include <cstdlib>

#include "platform/draw/image.h"

namespace qv::draw {

inline int StretchStep(int i, int d, int s) {
  long long ad = std::llabs(d), as = std::llabs(s);
  return int(((2LL * i + 1) * as) / (2 * ad));
}

// op(uint32_t& dst_pixel, uint32_t src_pixel, int dst_x, int dst_y)
template <typename Op>
void StretchPixels(Image& dst, int dx, int dy, int dw, int dh, const Image& src, int sx, int sy, int sw, int sh,
                   Op op) {
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  int adw = std::abs(dw), adh = std::abs(dh);
  for (int j = 0; j < adh; ++j) {
    int ty = dh > 0 ? dy + j : dy - j;
    if (ty < 0 || ty >= dst.height) continue;
    int k = StretchStep(j, dh, sh);
    int fy = sh > 0 ? sy + k : sy - k;
    if (fy < 0 || fy >= src.height) continue;
    for (int i = 0; i < adw; ++i) {
      int tx = dw > 0 ? dx + i : dx - i;
      if (tx < 0 || tx >= dst.width) continue;
      int m = StretchStep(i, dw, sw);
      int fx = sw > 0 ? sx + m : sx - m;
      if (fx < 0 || fx >= src.width) continue;
      op(dst.At(tx, ty), src.At(fx, fy), tx, ty);
    }
  }
}

}  // namespace qv::draw

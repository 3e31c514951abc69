#pragma once
// Looking for a face colour in a drawn picture, where light and shade have changed it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/draw/surface.h"

namespace qv::test {

// Whether a drawn pixel shows a face colour: the same hue under the scene's light, which adds
// white (the bodies' material is highly specular) and darkens, so the grey part is taken off.
inline bool ShowsColour(uint32_t pixel, uint32_t colour) {
  auto chroma = [](uint32_t c, double v[3]) {
    v[0] = (c >> 16) & 0xFF, v[1] = (c >> 8) & 0xFF, v[2] = c & 0xFF;
    const double m = std::min({v[0], v[1], v[2]});
    for (int k = 0; k < 3; ++k) v[k] -= m;
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  };
  double p[3], c[3];
  const double pn = chroma(pixel, p), cn = chroma(colour, c);
  if (pn < 30 || cn == 0) return false;
  return (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / (pn * cn) > 0.97;
}

// How many pixels within `radius` of (x, y) show the colour.
inline int PixelsNear(const qv::draw::Image& im, double x, double y, int radius, uint32_t colour) {
  int n = 0;
  for (int py = int(y) - radius; py <= int(y) + radius; ++py)
    for (int px = int(x) - radius; px <= int(x) + radius; ++px)
      if (px >= 0 && py >= 0 && px < im.width && py < im.height && ShowsColour(im.pixels[size_t(py * im.width + px)], colour)) ++n;
  return n;
}

}  // namespace qv::test

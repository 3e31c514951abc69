// The library's entry points: registration, class objects, unloading, and its toolbox bitmaps.
#include <cstdint>

#include "imagectl/controls.h"

namespace {
qv::com::Module g_imvarra(&imvarra::DescribeImvarra, &imvarra::CreateImvarraObject);
}  // namespace

QV_COM_EXPORT_LIBRARY(g_imvarra)

// The 16 x 15 toolbox bitmaps (30000: CtrJpg, 30001: CtrGif) as 0xAARRGGBB pixels, top row
// first. Returns false for another resource number.
extern "C" __attribute__((visibility("default"))) bool QvComToolboxBitmap(int resource, uint32_t* pixels) {
  if ((resource != 30000 && resource != 30001) || !pixels) return false;
  const uint32_t ink = resource == 30000 ? 0xFF2060C0u : 0xFF20A040u;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool frame = x == 0 || y == 0 || x == 15 || y == 14;
      const bool hill = y > 9 - (x < 8 ? x / 2 : (15 - x) / 2);
      pixels[y * 16 + x] = frame ? 0xFF000000u : (hill ? ink : 0xFFFFFFFFu);
    }
  return true;
}

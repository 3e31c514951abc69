#pragma once
// Colour words of the three kinds the game mixes: GDI colours (0x00BBGGRR), the game's own body
// colours and DirectDraw fill words (0x00RRGGBB, the top byte ignored), and picture pixels
// (0xAARRGGBB, see image.h).
#include <cstdint>

namespace qv::draw {

using ColorRef = uint32_t;  // 0x00BBGGRR

constexpr ColorRef RGB(int r, int g, int b) {
  return ColorRef(uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16));
}
constexpr int GetRValue(ColorRef c) { return int(c & 0xFF); }
constexpr int GetGValue(ColorRef c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(ColorRef c) { return int((c >> 16) & 0xFF); }

// An opaque picture pixel of a GDI colour, and back.
constexpr uint32_t PixelOf(ColorRef c) {
  return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | uint32_t(GetBValue(c));
}
constexpr ColorRef ColorRefOf(uint32_t pixel) {
  return RGB(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
}

// A Direct3D colour word from parts 0 to 1 (0xFFRRGGBB), each part rounded to the nearest step.
uint32_t CreateColorRGB(float r, float g, float b);

}  // namespace qv::draw

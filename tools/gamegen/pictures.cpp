/*
 * Paints the game's textures and window pictures pixel by pixel. Small helpers mix colours and
 * stamp clipped rectangles, discs, rings, lines and letters; the picture functions layer them from
 * back to front, so later calls cover earlier ones. Variation comes from two sources: TileNoise, a
 * pure function of seed and position that repeats without a seam, and Noise, a running generator
 * whose state advances with each draw, so adding or reordering draws changes the pixels that
 * follow. Pure black serves as the see-through colour in decals, which is why their visible parts
 * stay slightly off black.
 */
#include "tools/gamegen/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv::gamegen {

using qv::draw::Image;

namespace {

constexpr float kPi = 3.14159265358979f;

// Clamping each channel lets Shade brighten past full: 200 * 1.3 gives 260, stored as 255 instead
// of spilling into the next channel. Alpha is forced to opaque.
uint32_t Rgb(int r, int g, int b) {
  auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
}
int R(uint32_t c) { return int((c >> 16) & 0xFF); }
int G(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }
uint32_t Shade(uint32_t c, float f) { return Rgb(int(float(R(c)) * f), int(float(G(c)) * f), int(float(B(c)) * f)); }
// t = 0 gives a and t = 1 gives b; values outside are clamped. Fractions are cut off, so halfway
// from 0 to 255 is 127.
uint32_t Mix(uint32_t a, uint32_t b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return Rgb(int(float(R(a)) + (float(R(b)) - float(R(a))) * t), int(float(G(a)) + (float(G(b)) - float(G(a))) * t),
             int(float(B(a)) + (float(B(b)) - float(B(a))) * t));
}
// Keeps a colour away from pure black, which the textures of decals use as transparency.
uint32_t NotBlack(uint32_t c) { return (c & 0xFFFFFFu) == 0 ? Rgb(1, 1, 1) : c; }

// The rectangle is half-open and clipped to the image, so callers may let shapes run over an edge;
// a zero width or height paints nothing.
void Fill(Image& im, int x0, int y0, int w, int h, uint32_t c) {
  for (int y = std::max(0, y0); y < std::min(im.height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(im.width, x0 + w); ++x) im.At(x, y) = c;
}
void Disc(Image& im, float cx, float cy, float r, uint32_t c) {
  for (int y = std::max(0, int(cy - r - 1)); y <= std::min(im.height - 1, int(cy + r + 1)); ++y)
    for (int x = std::max(0, int(cx - r - 1)); x <= std::min(im.width - 1, int(cx + r + 1)); ++x) {
      // Distance is measured from the pixel's centre, hence the half. Disc(32, 32, ...) is
      // therefore centred on the corner shared by four pixels, the true middle of a 64-pixel
      // image.
      float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      if (dx * dx + dy * dy <= r * r) im.At(x, y) = c;
    }
}
// Both radii are inclusive, and pixels nearer than r0 are left as they were, so a ring can go
// round something already painted.
void Ring(Image& im, float cx, float cy, float r0, float r1, uint32_t c) {
  for (int y = std::max(0, int(cy - r1 - 1)); y <= std::min(im.height - 1, int(cy + r1 + 1)); ++y)
    for (int x = std::max(0, int(cx - r1 - 1)); x <= std::min(im.width - 1, int(cx + r1 + 1)); ++x) {
      float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      float d2 = dx * dx + dy * dy;
      if (d2 <= r1 * r1 && d2 >= r0 * r0) im.At(x, y) = c;
    }
}
void Line(Image& im, float x0, float y0, float x1, float y1, float width, uint32_t c) {
  float len = std::hypot(x1 - x0, y1 - y0);
  // Discs are stamped about half a pixel apart to leave no gaps: a length of 10 takes 20 steps and
  // 21 discs. The minimum of 1 keeps a zero-length line from dividing by zero. The ends are round
  // and reach width / 2 past the end points.
  int steps = std::max(1, int(len * 2));
  for (int i = 0; i <= steps; ++i) {
    float t = float(i) / float(steps);
    Disc(im, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c);
  }
}
void VGradient(Image& im, uint32_t top, uint32_t bottom) {
  // The last row gets exactly the bottom colour; the inner max avoids dividing by zero when the
  // image is one row high.
  for (int y = 0; y < im.height; ++y) Fill(im, 0, y, im.width, 1, Mix(top, bottom, float(y) / float(std::max(1, im.height - 1))));
}
// Takes one number from n and scales all three channels by the same factor, so the grain changes
// brightness but hardly the hue.
uint32_t Speckle(uint32_t base, Noise& n, float amount) { return Shade(base, 1.0f + n.Signed() * amount); }

// A 5 x 7 capital font, enough for the few words the art carries.
const char* Glyph(char ch) {
  struct G {
    char c;
    const char* rows;
  };
  // Cells are stored row by row from the top left, so Text finds row 2, column 3 at index 13. A
  // new glyph needs all 35 cells, or Text would read past its end.
  static const G kGlyphs[] = {
      {'A', "01110100011000111111100011000110001"}, {'B', "11110100011000111110100011000111110"},
      {'C', "01110100011000010000100001000101110"}, {'D', "11110100011000110001100011000111110"},
      {'E', "11111100001000011110100001000011111"}, {'F', "11111100001000011110100001000010000"},
      {'G', "01110100011000010111100011000101111"}, {'H', "10001100011000111111100011000110001"},
      {'I', "01110001000010000100001000010001110"}, {'J', "00111000100001000010000101001001100"},
      {'K', "10001100101010011000101001001010001"}, {'L', "10000100001000010000100001000011111"},
      {'M', "10001110111010110101100011000110001"}, {'N', "10001110011010110011100011000110001"},
      {'O', "01110100011000110001100011000101110"}, {'P', "11110100011000111110100001000010000"},
      {'Q', "01110100011000110001101011001001101"}, {'R', "11110100011000111110101001001010001"},
      {'S', "01111100001000001110000010000111110"}, {'T', "11111001000010000100001000010000100"},
      {'U', "10001100011000110001100011000101110"}, {'V', "10001100011000110001100010101000100"},
      {'W', "10001100011000110101101011101110001"}, {'X', "10001100010101000100010101000110001"},
      {'Y', "10001100010101000100001000010000100"}, {'Z', "11111000010001000100010001000011111"},
      {'0', "01110100011001110101110011000101110"}, {'1', "00100011000010000100001000010001110"},
      {'2', "01110100010000100010001000100011111"}, {'3', "11111000100010000010000011000101110"},
      {'4', "00010001100101010010111110001000010"}, {'5', "11111100001111000001000011000101110"},
      {'6', "00110010001000011110100011000101110"}, {'7', "11111000010001000100010000100001000"},
      {'8', "01110100011000101110100011000101110"}, {'9', "01110100011000101111000010001001100"},
      {'-', "00000000000000011111000000000000000"}, {'.', "00000000000000000000000000110001100"},
  };
  for (const G& g : kGlyphs)
    if (g.c == ch) return g.rows;
  return nullptr;
}
// (x, y) is the top left corner of the first letter. A character without a glyph, such as a space
// or a lower-case letter, paints nothing but still takes its place.
void Text(Image& im, int x, int y, const std::string& s, int scale, uint32_t c) {
  for (char ch : s) {
    if (const char* rows = Glyph(ch))
      for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 5; ++k)
          if (rows[r * 5 + k] == '1') Fill(im, x + k * scale, y + r * scale, scale, scale, c);
    // Five cells for the letter and one for the gap.
    x += 6 * scale;
  }
}
// The gap after the last letter is not counted, which keeps centred text centred: "LOADING" at
// scale 4 is 7 * 24 - 4 = 164 pixels wide.
int TextWidth(const std::string& s, int scale) { return int(s.size()) * 6 * scale - scale; }

}  // namespace

// Value noise from 0 up to but not including 1: pseudo-random heights at whole coordinates,
// blended in between. It repeats every `period` units on both axes; period must be positive.
float TileNoise(uint32_t seed, float x, float y, int period) {
  auto lattice = [&](int ix, int iy) {
    // The remainder of a negative number is negative in C++, so the period is added and the
    // remainder taken again: with period 8, -1 becomes 7 and 8 becomes 0.
    ix = ((ix % period) + period) % period;
    iy = ((iy % period) + period) % period;
    // Unsigned arithmetic wraps on overflow, which the hash relies on; the same cell and seed give
    // the same height each time.
    uint32_t h = uint32_t(ix) * 374761393u + uint32_t(iy) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
  };
  // floor, not a plain cast, keeps the fraction in range below zero: -0.25 lies in cell -1 with
  // fraction 0.75.
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  float fx = x - float(x0), fy = y - float(y0);
  // Smoothstep flattens the blend at cell borders so that the grid does not show as creases; 0.25
  // becomes 0.15625.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = lattice(x0, y0), b = lattice(x0 + 1, y0), c = lattice(x0, y0 + 1), d = lattice(x0 + 1, y0 + 1);
  // Blends along x on the upper and lower edge of the cell, then between those two results along
  // y.
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

namespace {
// Adds octaves of TileNoise, each twice as fine and half as strong. Dividing by the summed weights
// (0.5 + 0.25 + 0.125 = 0.875 for three octaves) brings the result back to the range 0 to 1.
float Fractal(uint32_t seed, float x, float y, int period, int octaves) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += TileNoise(seed + uint32_t(o) * 17u, x, y, period) * amp;
    norm += amp;
    x *= 2;
    y *= 2;
    // The period doubles along with the coordinates, so the finer octaves close at the same
    // picture edge as the first.
    period *= 2;
    amp *= 0.5f;
  }
  return sum / norm;
}
}  // namespace

Image RoadTexture(const TrackLook& look, uint32_t seed) {
  Image im(128, 128);
  Noise n(seed);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      // 128 pixels / 16 = 8 noise cells, equal to the period, so the pattern meets itself at the
      // edges. The scale and the period must be changed together.
      float f = Fractal(seed, float(x) / 16.0f, float(y) / 16.0f, 8, 3);
      uint32_t c = Shade(look.asphalt, 0.8f + 0.4f * f);
      im.At(x, y) = Speckle(c, n, look.dirt ? 0.12f : 0.06f);
    }
  if (!look.dirt) {
    // The dashed centre line runs along v; u = 0.5 is the path.
    for (int y = 0; y < 64; ++y) Fill(im, 63, y, 2, 1, Rgb(225, 225, 215));
    Fill(im, 2, 0, 2, 128, Rgb(220, 220, 220));
    Fill(im, 124, 0, 2, 128, Rgb(220, 220, 220));
  } else {
    // Wheel ruts.
    for (int y = 0; y < 128; ++y)
      for (int x : {30, 31, 32, 96, 97, 98}) im.At(x, y) = Shade(im.At(x, y), 0.8f);
  }
  return im;
}

Image KerbTexture(const TrackLook& look) {
  Image im(16, 64);
  // Four bands of 16 rows, starting with kerbB. The even number lets the stripes keep alternating
  // where the texture repeats.
  for (int y = 0; y < 64; ++y) Fill(im, 0, y, 16, 1, (y / 16) % 2 ? look.kerbA : look.kerbB);
  return im;
}

Image VergeTexture(const TrackLook& look, uint32_t seed) {
  Image im(128, 128);
  Noise n(seed);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      // 128 / 8 = 16 cells match the period of 16. The offset on the seed gives a different
      // pattern from the road's when both are given the same seed.
      float f = Fractal(seed + 5, float(x) / 8.0f, float(y) / 8.0f, 16, 3);
      im.At(x, y) = Speckle(Shade(look.verge, 0.75f + 0.5f * f), n, 0.1f);
    }
  return im;
}

Image WallTexture(const TrackLook& look, uint32_t seed) {
  Image im(64, 32);
  Noise n(seed);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) im.At(x, y) = Speckle(look.wall, n, 0.05f);
  // Red and white chevron panel along the top, a dark base.
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 10; ++y) im.At(x, y) = ((x + y) / 8) % 2 ? Rgb(230, 230, 225) : Rgb(200, 30, 30);
  // Rows 28 to 31 are the dark base; the chevrons above take rows 0 to 9, and their slant repeats
  // every 16 columns, so it fits the width of 64.
  Fill(im, 0, 28, 64, 4, Shade(look.wall, 0.5f));
  return im;
}

Image StartLineTexture() {
  Image im(64, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) im.At(x, y) = ((x / 8) + (y / 8)) % 2 ? Rgb(240, 240, 240) : Rgb(20, 20, 20);
  return im;
}

Image HorizonTexture(const TrackLook& look, uint32_t seed) {
  // Wraps once around the horizon; the bottom row meets the ground.
  Image im(512, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 512; ++x) im.At(x, y) = Mix(look.sky, look.skyLow, float(y) / 127.0f);
  for (int x = 0; x < 512; ++x) {
    // Ridge heights in rows above the bottom: the far hills reach 40 to 80, the near ones 15 to
    // 50.
    float far = 40 + 40 * Fractal(seed, float(x) / 32.0f, 0.5f, 16, 4);
    float nearH = 15 + 35 * Fractal(seed + 9, float(x) / 20.0f, 3.5f, 26, 3);
    for (int y = 0; y < 128; ++y) {
      // Row 127 is height 0. The near hills are painted second and so cover the far ones, which
      // are paler from being mixed towards the low sky colour.
      float h = 127.0f - float(y);
      if (h < far) im.At(x, y) = Mix(look.hills, look.skyLow, 0.45f);
      if (h < nearH) im.At(x, y) = Shade(look.hills, 0.7f + 0.3f * h / 50.0f);
    }
  }
  if (look.night) {
    Noise n(seed);
    for (int i = 0; i < 30; ++i) {
      // Rows 110 to 123 are 4 to 17 above the ground, low on the hills.
      int x = int(n.Next() % 512), y = 110 + int(n.Next() % 14);
      Fill(im, x, y, 2, 2, Rgb(250, 220, 140));
    }
  }
  return im;
}

Image EarthTexture(const TrackLook& look, uint32_t seed) {
  Image im(256, 256);
  Noise n(seed);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      float f = Fractal(seed + 3, float(x) / 32.0f, float(y) / 32.0f, 8, 4);
      // The noise value picks the blend between darkened verge and hill colour, giving patches
      // instead of an even tint.
      im.At(x, y) = Speckle(Mix(Shade(look.verge, 0.7f), Shade(look.hills, 0.9f), f), n, 0.08f);
    }
  return im;
}

Image SkyTexture(const TrackLook& look, uint32_t seed) {
  Image im(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      float f = Fractal(seed + 11, float(x) / 32.0f, float(y) / 32.0f, 8, 5);
      // Noise up to 0.5 stays clear sky and from about 0.83 on it is full cloud; 0.6 gives a thin
      // 30 percent.
      float cloud = std::clamp((f - 0.5f) * 3.0f, 0.0f, 1.0f);
      im.At(x, y) = Mix(look.sky, look.night ? Rgb(40, 40, 60) : Rgb(250, 250, 252), cloud);
    }
  if (look.night) {
    Noise n(seed);
    for (int i = 0; i < 80; ++i) im.At(int(n.Next() % 256), int(n.Next() % 256)) = Rgb(230, 230, 255);
  }
  return im;
}

Image TreeTexture(uint32_t seed) {
  // The background is pure black, so only the trunk and the leaves show when black is treated as
  // transparent.
  Image im(64, 128, 0xFF000000u);
  Noise n(seed);
  Fill(im, 28, 88, 8, 40, Rgb(90, 60, 30));
  // The discs go from the top down and widen from radius 7 to about 20, which forms a tapering
  // crown. The lowest ones overlap the trunk, so the trunk must be painted first.
  for (int i = 0; i < 14; ++i) {
    float cy = 20 + float(i) * 5.0f;
    float r = 10 + float(i) * 1.4f;
    Disc(im, 32 + n.Signed() * 3, cy, r * 0.7f, Rgb(30 + int(n.Unit() * 30), 90 + int(n.Unit() * 50), 30 + int(n.Unit() * 20)));
  }
  return im;
}

Image BuildingTexture(uint32_t seed, bool night) {
  Image im(64, 128);
  Noise n(seed);
  uint32_t base = Rgb(150 + int(n.Unit() * 60), 140 + int(n.Unit() * 50), 120 + int(n.Unit() * 40));
  // Only the wall is darkened at night; the windows painted afterwards keep their full colours.
  Fill(im, 0, 0, 64, 128, night ? Shade(base, 0.35f) : base);
  for (int y = 6; y < 120; y += 14)
    for (int x = 5; x < 60; x += 12) {
      // By day the short circuit draws no number. The wall colour is drawn before this, so it does
      // not depend on that difference.
      bool lit = night && n.Unit() < 0.5f;
      Fill(im, x, y, 7, 9, lit ? Rgb(250, 220, 120) : Rgb(60, 80, 110));
    }
  return im;
}

Image BannerTexture(uint32_t seed) {
  Image im(128, 32, Rgb(240, 240, 235));
  Noise n(seed);
  uint32_t c = Rgb(40 + int(n.Unit() * 180), 40 + int(n.Unit() * 180), 40 + int(n.Unit() * 180));
  Fill(im, 0, 0, 128, 4, c);
  Fill(im, 0, 28, 128, 4, c);
  // The text is 123 pixels wide and starts at x = 3; its 21 rows from y = 6 end at 26, clear of
  // the stripes at 0 to 3 and 28 to 31.
  Text(im, 64 - TextWidth("QUARVEX", 3) / 2, 6, "QUARVEX", 3, c);
  return im;
}

Image TyreTexture(uint32_t rim) {
  // The corners outside the wheel stay pure black, while the rubber is a dark grey that remains
  // distinct from it.
  Image im(64, 64, 0xFF000000u);
  Disc(im, 32, 32, 31, Rgb(34, 34, 36));
  Ring(im, 32, 32, 26, 28, Rgb(60, 60, 62));
  Disc(im, 32, 32, 20, rim);
  for (int k = 0; k < 5; ++k) {
    float a = float(k) * 2 * kPi / 5;
    // Five spokes, 72 degrees apart. With its round end a spoke reaches 17 + 2.5 = 19.5 pixels,
    // just inside the rim's radius of 20.
    Line(im, 32, 32, 32 + 17 * std::cos(a), 32 + 17 * std::sin(a), 5, Shade(rim, 0.6f));
  }
  Disc(im, 32, 32, 5, Shade(rim, 1.2f));
  return im;
}

Image RotorTexture() {
  Image im(16, 16, Rgb(70, 70, 75));
  Fill(im, 0, 0, 16, 3, Rgb(220, 200, 40));
  return im;
}

Image GrilleTexture() {
  Image im(32, 16, Rgb(45, 45, 50));
  for (int y = 1; y < 16; y += 3) Fill(im, 1, y, 30, 1, Rgb(150, 150, 155));
  return im;
}

Image SkidTexture(bool dirt) {
  Image im(32, 32, 0xFF000000u);
  Noise n(dirt ? 7 : 3);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      float edge = std::min({float(x), float(31 - x), float(y), float(31 - y)});
      // Leaves a border two pixels wide in the transparent black, so the mark does not touch the
      // texture's edge.
      if (edge < 2) continue;
      int v = int((dirt ? 150 : 110) + n.Signed() * 40);
      // NotBlack keeps a very dark grain from turning into a transparent hole.
      im.At(x, y) = NotBlack(Rgb(v, v, v));
    }
  return im;
}

Image SmokeTexture() {
  Image im(64, 64, 0xFF000000u);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
      float d = std::sqrt(dx * dx + dy * dy) / 31.5f;
      float f = TileNoise(21, float(x) / 8.0f, float(y) / 8.0f, 8);
      // Density falls from the centre outwards and is roughened by noise. In the corners d exceeds
      // 1 and the density is negative, which the test below rejects.
      float a = (1 - d) * (0.7f + 0.6f * f);
      // The cut gives a ragged outline: with the noise factor between 0.7 and 1.3, the puff ends
      // somewhere between about 79 and 88 percent of the radius. At d = 0.5 and f = 0.5 the
      // density is 0.5 and the grey is 187.
      if (a > 0.15f) {
        int v = int(std::clamp(120 + 135 * a, 0.0f, 255.0f));
        im.At(x, y) = Rgb(v, v, v);
      }
    }
  return im;
}

Image ShadowTexture() {
  Image im(64, 64, 0xFF000000u);
  for (int y = 4; y < 60; ++y)
    for (int x = 8; x < 56; ++x) {
      float dx = (float(x) - 31.5f) / 24, dy = (float(y) - 31.5f) / 28;
      // The fourth powers give a rectangle with well-rounded corners instead of an ellipse, with
      // half-axes of 24 and 28 pixels. The fill is nearly black but not pure black, so it differs
      // from the background.
      if (std::pow(std::fabs(dx), 4.0f) + std::pow(std::fabs(dy), 4.0f) < 1) im.At(x, y) = Rgb(18, 18, 20);
    }
  return im;
}

Image RiderTexture(uint32_t suit) {
  Image im(32, 32, suit);
  Fill(im, 0, 12, 32, 6, Rgb(235, 235, 230));
  Fill(im, 0, 26, 32, 6, Shade(suit, 0.5f));
  return im;
}

namespace {

// Seven segments: a top, b upper right, c lower right, d bottom, e lower left, f upper left, g middle.
void SevenSegment(Image& im, int glyph, uint32_t on) {
  static const char* kSegs[10] = {"abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abfgcd"};
  uint32_t off = Rgb(40, 34, 0);
  auto seg = [&](char s, uint32_t c) {
    switch (s) {
      case 'a': Fill(im, 6, 2, 14, 3, c); break;
      case 'b': Fill(im, 20, 5, 3, 12, c); break;
      case 'c': Fill(im, 20, 19, 3, 12, c); break;
      case 'd': Fill(im, 6, 31, 14, 3, c); break;
      case 'e': Fill(im, 3, 19, 3, 12, c); break;
      case 'f': Fill(im, 3, 5, 3, 12, c); break;
      case 'g': Fill(im, 6, 16, 14, 3, c); break;
    }
  };
  if (glyph < 10) {
    // All seven segments are first painted dim, as on a real display, and then the lit ones over
    // them; the reverse order would put the digit out.
    for (char s : std::string("abcdefg")) seg(s, off);
    for (const char* p = kSegs[glyph]; *p; ++p) seg(*p, on);
  } else if (glyph == 10) {
    Fill(im, 11, 29, 4, 4, on);  // decimal mark
  } else if (glyph == 11) {
    Line(im, 19, 4, 7, 32, 3, on);  // "/"
  } else if (glyph == 12) {
    Fill(im, 11, 10, 4, 4, on);  // ":"
    Fill(im, 11, 23, 4, 4, on);
  } else {
    Line(im, 20, 4, 6, 32, 3, on);  // "%"
    Ring(im, 8, 9, 2, 4.5f, on);
    Ring(im, 18, 27, 2, 4.5f, on);
  }
}

// ticks counts the intervals, so ticks + 1 marks are drawn, and it must not be zero.
void Dial(Image& im, float cx, float cy, float r, int ticks, uint32_t face, uint32_t mark) {
  Ring(im, cx, cy, r - 1.5f, r, mark);
  Disc(im, cx, cy, r - 1.5f, face);
  for (int k = 0; k <= ticks; ++k) {
    // The scale runs from lower left round the top to lower right.
    float a = kPi * 0.75f + float(k) / float(ticks) * kPi * 1.5f;
    float c = std::cos(a), s = std::sin(a);
    // Even marks are longer than odd ones; the last two are drawn red.
    float inner = k % 2 ? r * 0.8f : r * 0.68f;
    Line(im, cx + c * inner, cy + s * inner, cx + c * (r - 2), cy + s * (r - 2), 1.2f, k >= ticks - 1 ? Rgb(230, 40, 30) : mark);
  }
  Disc(im, cx, cy, 2, mark);
}

Image Background(int w, int h, uint32_t seed, uint32_t top, uint32_t bottom) {
  Image im(w, h);
  VGradient(im, top, bottom);
  Noise n(seed);
  // Speed streaks.
  for (int i = 0; i < 60; ++i) {
    float y = n.Unit() * float(h);
    float x = n.Unit() * float(w);
    float len = 80 + n.Unit() * 300;
    // Each streak climbs 8 percent of its length to the right. Streaks may run off the picture,
    // since the discs that make up a line are clipped.
    Line(im, x, y, x + len, y - len * 0.08f, 1 + n.Unit() * 3, Mix(top, Rgb(255, 255, 255), 0.2f + 0.3f * n.Unit()));
  }
  return im;
}

Image Button(int w, int h, uint32_t base, bool selected) {
  Image im(w, h);
  // h must be at least 2, because the gradient divides by h - 1.
  for (int y = 0; y < h; ++y) Fill(im, 0, y, w, 1, Mix(Shade(base, 1.3f), Shade(base, 0.7f), float(y) / float(h - 1)));
  uint32_t edge = selected ? Rgb(255, 210, 60) : Shade(base, 1.6f);
  Fill(im, 0, 0, w, 2, edge);
  Fill(im, 0, h - 2, w, 2, edge);
  Fill(im, 0, 0, 2, h, edge);
  Fill(im, w - 2, 0, 2, h, edge);
  return im;
}

}  // namespace

// Returns each picture with its path relative to the game folder, in a fixed order. Positions are
// absolute pixels, so a changed picture size needs its coordinates changed too.
std::vector<std::pair<std::string, Image>> WindowArt() {
  std::vector<std::pair<std::string, Image>> art;

  // Race window: intro picture, with room at x 184..700, y 168..420 for the printed labels.
  {
    Image im = Background(1024, 768, 1, Rgb(10, 20, 60), Rgb(2, 4, 14));
    Fill(im, 160, 150, 704, 290, Rgb(6, 10, 30));
    Fill(im, 160, 148, 704, 2, Rgb(200, 160, 40));
    Fill(im, 160, 440, 704, 2, Rgb(200, 160, 40));
    Text(im, 512 - TextWidth("QUARVEX", 12) / 2, 40, "QUARVEX", 12, Rgb(240, 200, 50));
    Text(im, 512 - TextWidth("LOADING", 4) / 2, 640, "LOADING", 4, Rgb(180, 180, 200));
    art.emplace_back("Gfx\\Intro.bmp", std::move(im));
  }
  // Gauges: speed dial centred (42, 40) radius 30, revs dial centred (97, 20) radius 15, on black.
  {
    Image im(116, 80, 0xFF000000u);
    Dial(im, 42, 40, 30, 12, Rgb(24, 24, 30), Rgb(230, 230, 230));
    Dial(im, 97, 20, 15, 8, Rgb(24, 24, 30), Rgb(230, 230, 230));
    art.emplace_back("Gfx\\Strum2.bmp", std::move(im));
  }
  // Start lights: red, red and amber, green.
  for (int k = 0; k < 3; ++k) {
    Image im(192, 64, Rgb(20, 20, 22));
    Fill(im, 0, 0, 192, 3, Rgb(90, 90, 95));
    Fill(im, 0, 61, 192, 3, Rgb(90, 90, 95));
    uint32_t lit[3] = {Rgb(255, 30, 20), Rgb(255, 170, 0), Rgb(40, 255, 60)};
    for (int i = 0; i < 3; ++i) {
      // Picture 0 lights the first lamp, picture 1 the first two and picture 2 only the third; the
      // others are painted at a fifth of their brightness.
      bool on = (k == 0 && i == 0) || (k == 1 && i <= 1) || (k == 2 && i == 2);
      Disc(im, 36.0f + float(i) * 60.0f, 32, 22, Rgb(50, 50, 52));
      Disc(im, 36.0f + float(i) * 60.0f, 32, 18, on ? lit[i] : Shade(lit[i], 0.2f));
    }
    art.emplace_back("Gfx\\Semaforo" + std::to_string(k) + ".bmp", std::move(im));
  }
  // Digit glyphs: 0-9, decimal mark, "/", ":", "%", yellow on black.
  for (int k = 0; k < 14; ++k) {
    Image im(26, 36, 0xFF000000u);
    SevenSegment(im, k, Rgb(255, 230, 0));
    char name[32];
    // Two digits with a leading zero, from Dig00 to Dig13, numbered like the glyph argument of
    // SevenSegment.
    std::snprintf(name, sizeof name, "Gfx\\Dig%02d.bmp", k);
    art.emplace_back(name, std::move(im));
  }
  // Police-block panel: black, the text is printed on it at run time.
  {
    Image im(420, 300, 0xFF000000u);
    for (int x = 0; x < 420; x += 40) {
      Fill(im, x, 0, 20, 8, Rgb(20, 60, 230));
      // In the last round x is 400, so this block starts at 420 and is clipped away entirely.
      Fill(im, x + 20, 0, 20, 8, Rgb(230, 30, 30));
      Fill(im, x, 292, 20, 8, Rgb(230, 30, 30));
      Fill(im, x + 20, 292, 20, 8, Rgb(20, 60, 230));
    }
    art.emplace_back("Gfx\\Multa.bmp", std::move(im));
  }
  // Start window.
  art.emplace_back("Gfx\\Start.bmp", Background(1024, 768, 2, Rgb(60, 10, 10), Rgb(8, 2, 2)));
  {
    // Refers to the element just added; it must not be used after another emplace_back, which may
    // move the vector's storage.
    Image& im = art.back().second;
    Text(im, 1024 - TextWidth("QUARVEX", 8) - 40, 30, "QUARVEX", 8, Rgb(240, 200, 50));
  }
  art.emplace_back("Gfx\\ImageA.bmp", Button(168, 44, Rgb(40, 60, 110), false));
  art.emplace_back("Gfx\\ImageB.bmp", Button(168, 44, Rgb(70, 100, 170), true));
  // The own faces of "All Records" (5) and "Start Race" (7); the window prints their labels.
  art.emplace_back("Gfx\\Button5.bmp", Button(168, 44, Rgb(110, 80, 20), false));
  art.emplace_back("Gfx\\Button7.bmp", Button(168, 44, Rgb(30, 110, 50), false));
  {
    // Keyboard: the arrow keys and the shift keys.
    Image im(160, 100, Rgb(30, 30, 36));
    // Paints a grey key 26 pixels high with a lighter top inset by 2, and centres the label across
    // its width.
    auto key = [&](int x, int y, int w, const std::string& label) {
      Fill(im, x, y, w, 26, Rgb(200, 200, 205));
      Fill(im, x + 2, y + 2, w - 4, 22, Rgb(235, 235, 240));
      Text(im, x + w / 2 - TextWidth(label, 2) / 2, y + 6, label, 2, Rgb(40, 40, 50));
    };
    key(64, 14, 32, "U");
    key(28, 46, 32, "L");
    key(64, 46, 32, "D");
    key(100, 46, 32, "R");
    key(4, 14, 40, "A");
    key(4, 74, 40, "Z");
    art.emplace_back("Gfx\\KeyJoy0.bmp", std::move(im));
  }
  {
    Image im(160, 100, Rgb(30, 30, 36));
    Fill(im, 40, 70, 80, 22, Rgb(70, 70, 80));
    Line(im, 80, 72, 90, 24, 8, Rgb(160, 160, 170));
    Disc(im, 91, 22, 11, Rgb(210, 40, 40));
    Disc(im, 56, 80, 5, Rgb(230, 200, 40));
    art.emplace_back("Gfx\\KeyJoy1.bmp", std::move(im));
  }
  {
    Image im = Background(320, 200, 3, Rgb(10, 40, 70), Rgb(2, 8, 16));
    Text(im, 160 - TextWidth("QUARVEX", 5) / 2, 30, "QUARVEX", 5, Rgb(240, 200, 50));
    Text(im, 160 - TextWidth("ONLINE", 3) / 2, 100, "ONLINE", 3, Rgb(200, 220, 240));
    art.emplace_back("Gfx\\About.bmp", std::move(im));
  }
  {
    // The preview's background: a studio floor and wall, power-of-two sized.
    Image im(256, 256);
    VGradient(im, Rgb(70, 80, 100), Rgb(20, 22, 30));
    for (int y = 160; y < 256; ++y)
      for (int x = 0; x < 256; ++x) im.At(x, y) = ((x / 32 + (y - 160) / 16) % 2) ? Rgb(60, 62, 70) : Rgb(45, 47, 54);
    // This name has no folder part, unlike the others, so the picture belongs directly in the game
    // folder.
    art.emplace_back("BackPreview.bmp", std::move(im));
  }
  return art;
}

}  // namespace qv::gamegen

/*
 * Software drawing into a 32-bit picture in memory: fills, lines, copies, blends and text all end
 * as writes to image_. Coordinates are clipped against the picture here, except in the stretching
 * copies, which hand StretchPixels a small rule for one pixel. Copies read their source through
 * ReadSource, so a canvas can be copied onto itself and a derived canvas can offer a composite
 * instead of its bare picture. The drawing calls raise changes_, by which others can tell that a
 * cached view is out of date. Pen, font, colours and current position persist between calls.
 */
#include "platform/draw/canvas.h"

#include "platform/draw/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv::draw {

// Parts outside 0 to 1 are clamped before scaling, so none can spill into its neighbour's byte.
// For example 0.5 gives 127.5, which lround takes to 128 (0x80).
uint32_t CreateColorRGB(float r, float g, float b) {
  auto part = [](float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    return uint32_t(std::lround(v * 255.0f));
  };
  return 0xFF000000u | (part(r) << 16) | (part(g) << 8) | part(b);
}

// Built on the first call and then shared by every canvas that has no font of its own.
std::shared_ptr<Font> DefaultFont() {
  static std::shared_ptr<Font> font = [] {
    FontSpec spec;
    spec.face = "MS Sans Serif";
    spec.height = -11;  // 8.25 points at 96 dots per inch
    return Font::Create(spec);
  }();
  return font;
}

const std::shared_ptr<Font>& Canvas::font() const {
  // The font is filled in on first use, even from a const method (font_ is mutable), so a canvas
  // that draws no text creates none.
  if (!font_) font_ = DefaultFont();
  return font_;
}

// Source-over blending on pixels whose colour is not premultiplied by alpha, so the result is
// divided by the new alpha. On a see-through pixel, coverage 128 gives alpha 128 and exactly the
// text colour; on an opaque one alpha stays 255 (128 + 127) and the colours mix about half and
// half.
void Canvas::Cover(int x, int y, uint32_t rgb, int coverage) {
  ++changes_;
  uint32_t& d = image_.At(x, y);
  if (coverage >= 255) {
    d = 0xFF000000u | (rgb & 0xFFFFFFu);
    return;
  }
  // Past this line coverage is at least 1, so out_a is too and the division below cannot be by
  // zero.
  if (coverage <= 0) return;
  uint32_t da = d >> 24;
  uint32_t out_a = uint32_t(coverage) + (da * uint32_t(255 - coverage) + 127) / 255;
  uint32_t out = out_a << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t s = (rgb >> shift) & 0xFF;
    uint32_t dc = (d >> shift) & 0xFF;
    uint32_t num = s * uint32_t(coverage) * 255 + dc * da * uint32_t(255 - coverage);
    uint32_t den = out_a * 255;
    out |= ((num + den / 2) / den) << shift;
  }
  d = out;
}

void Canvas::FillRect(int left, int top, int right, int bottom, ColorRef colour) {
  ++changes_;
  // A rectangle reaching over the edge is cut: from -3 to 4 fills columns 0 to 3. One that is
  // empty, inverted or wholly outside leaves the loops nothing to do.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width());
  bottom = std::min(bottom, height());
  uint32_t p = PixelOf(colour);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) image_.At(x, y) = p;
}

// Clips as FillRect does, but writes 0, alpha included, which no GDI colour can produce because
// PixelOf sets the alpha to 255.
void Canvas::ClearRect(int left, int top, int right, int bottom) {
  ++changes_;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width());
  bottom = std::min(bottom, height());
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) image_.At(x, y) = 0;
}

void Canvas::SetPixel(int x, int y, ColorRef colour) {
  ++changes_;
  if (x < 0 || y < 0 || x >= width() || y >= height()) return;
  image_.At(x, y) = PixelOf(colour);
}

int64_t Canvas::GetPixel(int x, int y) const {
  // Asks for the source view, not image_, so that a canvas overriding SourceRegion answers with
  // the colour it shows. The bounds are then tested against that view's size.
  const Image& src = SourceRegion(x, y, 1, 1);
  if (x < 0 || y < 0 || x >= src.width || y >= src.height) return -1;
  return ColorRefOf(src.At(x, y));
}

void Canvas::SetPen(ColorRef colour, int width) {
  pen_colour_ = colour;
  // Widths of 0 or less become 1, so Plot has at least one pixel to set.
  pen_width_ = std::max(1, width);
}

void Canvas::MoveTo(int x, int y) {
  cur_x_ = x;
  cur_y_ = y;
}

void Canvas::Plot(int x, int y) {
  if (pen_width_ == 1) {
    SetPixel(x, y, pen_colour_);
    return;
  }
  // The square brush leans left and up when the width is even: width 3 covers -1 to 1, width 4
  // covers -2 to 1. Each pixel is clipped separately by SetPixel.
  int lo = -(pen_width_ / 2), hi = lo + pen_width_;
  for (int j = lo; j < hi; ++j)
    for (int i = lo; i < hi; ++i) SetPixel(x + i, y + j, pen_colour_);
}

// Bresenham's line in whole numbers: err holds the distance from the ideal line and decides
// whether x, y or both step. From (0,0) to (3,1) it plots (0,0), (1,0) and (2,1), then stops.
// Plotting comes before stepping, which is what leaves the end point out and lets joined lines
// share a corner without drawing it twice.
void Canvas::LineTo(int x1, int y1) {
  int x = cur_x_, y = cur_y_;
  int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
  int stx = x < x1 ? 1 : -1, sty = y < y1 ? 1 : -1;
  int err = dx + dy;
  while (x != x1 || y != y1) {
    Plot(x, y);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += stx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sty;
    }
  }
  cur_x_ = x1;
  cur_y_ = y1;
}

namespace {

// A signed extent as a plain span: a negative one runs leftwards (upwards) from its origin.
void Span(int origin, int extent, int& lo, int& len) {
  // The origin itself is the last column of a mirrored extent: origin 9 with extent -10 covers
  // columns 0 to 9, so lo is 0 and len 10.
  lo = extent >= 0 ? origin : origin + extent + 1;
  len = extent >= 0 ? extent : -extent;
}

}  // namespace

// The result may refer to copy, so the caller has to keep copy alive as long as it reads. The
// whole picture is duplicated, not just the rectangle, so source coordinates stay valid unchanged.
const Image& Canvas::ReadSource(const Canvas& src, Image& copy, int x, int y, int w, int h) const {
  int lx, ly, lw, lh;
  Span(x, w, lx, lw);
  Span(y, h, ly, lh);
  const Image& s = src.SourceRegion(lx, ly, lw, lh);
  if (&s != &image_) return s;
  // Reading and writing the same picture: the copy reads it as it was.
  copy = s;
  return copy;
}

namespace {

// TransparentBlt and AlphaBlend take no mirrored sizes and no source outside the source.
bool MsimgRectsOk(const Image& s, int dw, int dh, int sx, int sy, int sw, int sh) {
  if (dw < 0 || dh < 0 || sw < 0 || sh < 0) return false;
  return sx >= 0 && sy >= 0 && sx + sw <= s.width && sy + sh <= s.height;
}

}  // namespace

// Both ends are clipped pixel by pixel, so a source rectangle partly outside leaves the matching
// destination pixels untouched. A negative size copies nothing; mirroring is StretchBlt's work.
void Canvas::BitBlt(int dx, int dy, int w, int h, const Canvas& src, int sx, int sy) {
  Image copy;
  const Image* from = &ReadSource(src, copy, sx, sy, w, h);
  for (int j = 0; j < h; ++j) {
    int ty = dy + j, fy = sy + j;
    if (ty < 0 || ty >= height() || fy < 0 || fy >= from->height) continue;
    for (int i = 0; i < w; ++i) {
      int tx = dx + i, fx = sx + i;
      if (tx < 0 || tx >= width() || fx < 0 || fx >= from->width) continue;
      // The source's alpha is replaced by 255, so even a see-through source pixel lands as an
      // opaque one.
      image_.At(tx, ty) = from->At(fx, fy) | 0xFF000000u;
    }
  }
  ++changes_;
}


void Canvas::StretchBlt(int dx, int dy, int dw, int dh, const Canvas& src, int sx, int sy, int sw, int sh) {
  Image copy;
  const Image* from = &ReadSource(src, copy, sx, sy, sw, sh);
  StretchPixels(image_, dx, dy, dw, dh, *from, sx, sy, sw, sh,
                [](uint32_t& d, uint32_t s, int, int) { d = s | 0xFF000000u; });
  ++changes_;
}

bool Canvas::TransparentBlt(int dx, int dy, int dw, int dh, const Canvas& src, int sx, int sy, int sw, int sh,
                            ColorRef key) {
  Image copy;
  const Image* from = &ReadSource(src, copy, sx, sy, sw, sh);
  // Refusal comes before any write, so on false the picture and changes_ are as they were. Sizes
  // of 0 pass.
  if (!MsimgRectsOk(*from, dw, dh, sx, sy, sw, sh)) return false;
  // The key is a GDI colour and has to be turned into pixel order first: RGB(255, 0, 0) is
  // 0x0000FF as a GDI colour but 0xFF0000 in a pixel. Alpha takes no part in the comparison.
  uint32_t k = PixelOf(key) & 0xFFFFFFu;
  StretchPixels(image_, dx, dy, dw, dh, *from, sx, sy, sw, sh, [k](uint32_t& d, uint32_t p, int, int) {
    if ((p & 0xFFFFFFu) != k) d = p | 0xFF000000u;
  });
  // Counted after the change: reading this canvas above may have cached a composite.
  ++changes_;
  return true;
}

bool Canvas::AlphaBlend(int dx, int dy, int dw, int dh, const Canvas& src, int sx, int sy, int sw, int sh,
                        int alpha) {
  Image copy;
  const Image* from = &ReadSource(src, copy, sx, sy, sw, sh);
  if (!MsimgRectsOk(*from, dw, dh, sx, sy, sw, sh)) return false;
  uint32_t a = uint32_t(std::clamp(alpha, 0, 255));
  // Where this canvas is see-through (the back buffer's overlay) the blend lands on what shows
  // there: the 3D frame under the overlay.
  const Image& under = SourceRegion(dx, dy, dw, dh);
  StretchPixels(image_, dx, dy, dw, dh, *from, sx, sy, sw, sh, [a, &under, this](uint32_t& d, uint32_t p, int x, int y) {
    // An opaque pixel already hides whatever lies beneath, so its own colour is used. The
    // composite is consulted only for the others, and only when it is a separate picture.
    uint32_t dd = (d >> 24) == 0xFF || &under == &image_ ? d : under.At(x, y);
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      uint32_t sc = (p >> shift) & 0xFF, dc = (dd >> shift) & 0xFF;
      // With source 200, destination 100 and alpha 128: (25600 + 12700 + 127) / 255 = 150.
      out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
    }
    d = out;
  });
  // Counted after the change: reading this canvas above may have cached a composite.
  ++changes_;
  return true;
}

std::shared_ptr<Font> Canvas::SelectFont(std::shared_ptr<Font> font) {
  // Going through font() means the returned font is the default one if none was selected, so a
  // caller can always select it again later. Passing null selects the default.
  std::shared_ptr<Font> old = this->font();
  font_ = font ? std::move(font) : DefaultFont();
  return old;
}

int Canvas::TextWidth(std::string_view text) const { return font()->TextWidth(text); }
int Canvas::TextHeight() const { return font()->cell_height(); }

void Canvas::TextOut(int x, int y, std::string_view text) {
  if (text.empty()) return;
  const Font& f = *font();
  bool rotated = f.spec().escapement != 0;
  uint32_t rgb = PixelOf(text_colour_) & 0xFFFFFFu;
  // Only upright text gets a background, since FillRect can fill only upright boxes.
  if (bk_mode_ == BkMode::kOpaque && !rotated)
    FillRect(x, y, x + f.TextWidth(text), y + f.cell_height(), bk_colour_);
  double pen_x = x, pen_y = y + f.ascent();
  if (rotated) {
    // The cell's top-left corner is the reference point: the baseline starts ascent below it,
    // turned with the text.
    double a = f.spec().escapement / 10.0 * M_PI / 180.0;
    // Escapement counts tenths of a degree: at 900 the sine is 1 and the cosine 0, so with an
    // ascent of 10 the baseline starts at (x + 10, y) and the text runs upwards.
    pen_x = x + f.ascent() * std::sin(a);
    pen_y = y + f.ascent() * std::cos(a);
  }
  for (char ch : text) {
    const GlyphBitmap& g = f.Glyph(AnsiToUnicode(uint8_t(ch)));
    int ox = int(std::lround(pen_x)) + g.left;
    // The glyph's top is measured upwards from the baseline, hence the subtraction.
    int oy = int(std::lround(pen_y)) - g.top;
    for (int j = 0; j < g.height; ++j) {
      int ty = oy + j;
      if (ty < 0 || ty >= height()) continue;
      for (int i = 0; i < g.width; ++i) {
        int tx = ox + i;
        if (tx < 0 || tx >= width()) continue;
        int c = g.coverage[size_t(j) * g.width + i];
        if (c) Cover(tx, ty, rgb, c);
      }
    }
    if (rotated) {
      // The fractions are kept along a slanted baseline and rounded only when a glyph is placed,
      // so errors do not add up.
      pen_x += g.advance_x;
      pen_y += g.advance_y;
    } else {
      // Upright text advances by whole pixels per glyph: three advances of 5.4 move the pen 15
      // pixels, not 16.
      pen_x += std::round(g.advance_x);
    }
  }
  if (!rotated) {
    // The bars run from x to where the pen stopped, and are drawn after the glyphs and so over
    // them.
    int right = int(std::lround(pen_x));
    int base = y + f.ascent();
    auto bar = [&](int offset) {
      int top = base + offset - f.line_thickness() / 2;
      FillRect(x, top, right, top + f.line_thickness(), text_colour_);
    };
    if (f.spec().underline) bar(f.underline_offset());
    if (f.spec().strike_out) bar(f.strike_offset());
  }
}

}  // namespace qv::draw

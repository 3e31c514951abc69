#pragma once
// A device context on a picture in memory: the drawing operations the game does with GDI and
// msimg32. Colours are GDI colours (0x00BBGGRR); rectangles are left/top inclusive and
// right/bottom exclusive, as GDI takes them. Everything drawn is clipped to the picture.
//
// A canvas may be see-through (the back buffer's overlay): its cleared pixels have alpha 0 and
// whatever is drawn on it is opaque, so that the 3D frame shows through where nothing was drawn.
#include <functional>
#include <memory>
#include <string_view>

#include "platform/draw/color.h"
#include "platform/draw/font.h"
#include "platform/draw/image.h"

namespace qv::draw {

enum class BkMode { kTransparent = 1, kOpaque = 2 };

class Canvas {
 public:
  Canvas() = default;
  // A negative size is taken as 0.
  Canvas(int width, int height, uint32_t fill_pixel = 0xFF000000u)
      : image_(width < 0 ? 0 : width, height < 0 ? 0 : height, fill_pixel) {}
  explicit Canvas(Image image) : image_(std::move(image)) {}
  virtual ~Canvas() = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const { return image_.width; }
  int height() const { return image_.height; }
  // What is drawn on this canvas (for a see-through canvas: the overlay alone).
  Image& image() {
    ++changes_;
    return image_;
  }
  const Image& image() const { return image_; }
  // Gives the canvas a new picture (size included); the drawing state stays.
  void SetImage(Image image) {
    image_ = std::move(image);
    ++changes_;
  }
  // Grows with every change of the picture.
  uint64_t changes() const { return changes_; }
  // What this canvas shows when it is the source of a copy: the picture itself, or for the back
  // buffer the 3D frame with the overlay over it.
  const Image& Source() const { return SourceRegion(0, 0, width(), height()); }
  // The same, made up to date only inside the rectangle (a copy reads no more than that).
  virtual const Image& SourceRegion(int x, int y, int w, int h) const { return image_; }

  // Pixels and fills.
  void FillRect(int left, int top, int right, int bottom, ColorRef colour);
  void SetPixel(int x, int y, ColorRef colour);
  // -1 (CLR_INVALID) outside the picture.
  int64_t GetPixel(int x, int y) const;
  // Makes a rectangle see-through again (the overlay's clear).
  void ClearRect(int left, int top, int right, int bottom);

  // Pen and lines: a solid pen; LineTo draws from the current position up to, but not
  // including, the end point, which becomes the current position.
  void SetPen(ColorRef colour, int width = 1);
  ColorRef pen_colour() const { return pen_colour_; }
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  int current_x() const { return cur_x_; }
  int current_y() const { return cur_y_; }

  // Copies. A size of 0 copies nothing.
  void BitBlt(int dx, int dy, int w, int h, const Canvas& src, int sx, int sy);
  // Nearest-pixel stretch (COLORONCOLOR). A negative width or height mirrors: with a negative
  // source width the i-th column read is sx - k (k counted from the origin column), so
  // (sx = w - 1, sw = -w) gives destination column i the source column w - 1 - i; a negative
  // destination width writes its i-th column at dx - i. Rows work the same way.
  void StretchBlt(int dx, int dy, int dw, int dh, const Canvas& src, int sx, int sy, int sw, int sh);
  // Stretching copy leaving out the source pixels of colour key. Negative sizes are refused
  // (false), as is a source rectangle outside the source.
  bool TransparentBlt(int dx, int dy, int dw, int dh, const Canvas& src, int sx, int sy, int sw, int sh,
                      ColorRef key);
  // Stretching copy blended with a constant alpha (0 to 255), no per-pixel alpha:
  // out = (src * a + dst * (255 - a) + 127) / 255 per channel, in whole numbers: rounded to the
  // nearest value. Negative sizes are refused (false).
  bool AlphaBlend(int dx, int dy, int dw, int dh, const Canvas& src, int sx, int sy, int sw, int sh, int alpha);

  // Text.
  std::shared_ptr<Font> SelectFont(std::shared_ptr<Font> font);  // returns the font it replaced
  const std::shared_ptr<Font>& font() const;
  void SetBkMode(BkMode mode) { bk_mode_ = mode; }
  BkMode bk_mode() const { return bk_mode_; }
  void SetBkColor(ColorRef c) { bk_colour_ = c; }
  ColorRef SetTextColor(ColorRef c) {
    ColorRef old = text_colour_;
    text_colour_ = c;
    return old;
  }
  ColorRef text_colour() const { return text_colour_; }
  // Draws ANSI (Windows-1252) text with its cell's top-left corner at (x, y).
  void TextOut(int x, int y, std::string_view ansi_text);
  // Width and height of the text's cells in the selected font.
  int TextWidth(std::string_view ansi_text) const;
  int TextHeight() const;

 protected:
  // What a copy from src reads inside the rectangle (signed extents, as the copies take them):
  // src's picture, or a copy of it when src is this canvas.
  const Image& ReadSource(const Canvas& src, Image& copy, int x, int y, int w, int h) const;
  // Blends colour with coverage 0..255 onto pixel (x, y); the pixel must lie inside.
  void Cover(int x, int y, uint32_t rgb, int coverage);

 private:
  void Plot(int x, int y);

  uint64_t changes_ = 0;

  Image image_;
  ColorRef pen_colour_ = 0;
  int pen_width_ = 1;
  int cur_x_ = 0, cur_y_ = 0;
  mutable std::shared_ptr<Font> font_;
  BkMode bk_mode_ = BkMode::kOpaque;
  ColorRef bk_colour_ = RGB(255, 255, 255);
  ColorRef text_colour_ = 0;
};

// The font a fresh device context has before any other is selected.
std::shared_ptr<Font> DefaultFont();

}  // namespace qv::draw

/*
 * Keeps a picture box's drawing on a persistent canvas, its own or a borrowed one, with an
 * optional see-through layer above it. AutoRedraw decides which of the two is drawn on, and hDC
 * loads the current font and colours onto that canvas. Print and the text measures go through hDC,
 * so changed properties take effect at the next call. Shown blends both canvases into a new image
 * and changes neither.
 */
#include "platform/draw/picture_box.h"

#include <algorithm>
#include <cmath>

namespace qv::draw {

// At 96 dots per inch, 8.25 points give exactly 11 pixels.
int PointsToPixels(float points) { return int(std::lround(points * 96.0 / 72.0)); }

PictureBox::PictureBox(int width, int height)
    : own_(std::make_unique<Canvas>(std::max(0, width), std::max(0, height), PixelOf(RGB(240, 240, 240)))) {
  target_ = own_.get();
}

PictureBox::PictureBox(Canvas& target) : target_(&target) {}

Canvas& PictureBox::canvas() { return *target_; }
const Canvas& PictureBox::canvas() const { return *target_; }
Canvas& PictureBox::drawing_canvas() { return layer_ && !AutoRedraw ? *layer_ : *target_; }

void PictureBox::UseScreenLayer(bool on) {
  if (!on) {
    layer_.reset();
  } else if (!layer_) {
    // Fill 0 has zero alpha, so the picture shows through until something is drawn; a layer that
    // already exists is kept with its content.
    layer_ = std::make_unique<Canvas>(canvas().width(), canvas().height(), 0u);
  }
}

void PictureBox::LoseScreenLayer() {
  if (layer_) layer_->ClearRect(0, 0, layer_->width(), layer_->height());
}

Image PictureBox::Shown() const {
  Image out = canvas().image();
  if (!layer_) return out;
  const Image& top = layer_->image();
  for (int y = 0; y < std::min(out.height, top.height); ++y)
    for (int x = 0; x < std::min(out.width, top.width); ++x) {
      uint32_t p = top.At(x, y);
      if ((p >> 24) == 0) continue;
      uint32_t& d = out.At(x, y);
      uint32_t a = p >> 24;
      if (a == 255) {
        d = p;
        continue;
      }
      auto mix = [a](uint32_t s, uint32_t t, int shift) {
        uint32_t cs = (s >> shift) & 0xFF, ct = (t >> shift) & 0xFF;
        // Adding 127 rounds to nearest: 101 over 0 at alpha 128 is 50.7 and is stored as 51.
        return ((cs * a + ct * (255 - a) + 127) / 255) << shift;
      };
      d = 0xFF000000u | mix(p, d, 16) | mix(p, d, 8) | mix(p, d, 0);
    }
  return out;
}

void PictureBox::Resize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  // A reference into the canvas, so the overlap has to be copied out before SetImage replaces that
  // image.
  const Image& old = canvas().image();
  Image next(width, height, PixelOf(BackColor));
  for (int y = 0; y < std::min(height, old.height); ++y)
    for (int x = 0; x < std::min(width, old.width); ++x) next.At(x, y) = old.At(x, y);
  canvas().SetImage(std::move(next));
  if (layer_) {
    const Image& was = layer_->image();
    Image grown(width, height, 0u);
    for (int y = 0; y < std::min(height, was.height); ++y)
      for (int x = 0; x < std::min(width, was.width); ++x) grown.At(x, y) = was.At(x, y);
    layer_->SetImage(std::move(grown));
  }
}

FontSpec PictureBox::CurrentFontSpec() const {
  FontSpec s;
  s.face = FontName;
  // Negative as in GDI, where it asks for the character height, not the cell height.
  s.height = -PointsToPixels(FontSize);
  s.weight = FontBold ? 700 : 400;
  s.italic = FontItalic;
  return s;
}

void PictureBox::SyncFont() {
  FontSpec want = CurrentFontSpec();
  // have_font_ forces the first creation, even if the wanted font equals the default made_for_.
  if (!have_font_ || want.face != made_for_.face || want.height != made_for_.height ||
      want.weight != made_for_.weight || want.italic != made_for_.italic) {
    font_ = Font::Create(want);
    made_for_ = want;
    have_font_ = true;
  }
}

// The properties are copied at the time of the call; a caller that changes one must fetch the
// context again.
Canvas& PictureBox::hDC() {
  SyncFont();
  Canvas& c = drawing_canvas();
  c.SelectFont(font_);
  c.SetTextColor(ForeColor);
  c.SetBkColor(BackColor);
  c.SetBkMode(FontTransparent ? BkMode::kTransparent : BkMode::kOpaque);
  return c;
}

void PictureBox::Print(std::string_view text) {
  Canvas& c = hDC();
  c.TextOut(int(std::lround(CurrentX)), int(std::lround(CurrentY)), text);
  CurrentX = 0;
  // Advances by the font's height, even for empty text, and keeps any fraction in CurrentY.
  CurrentY += float(c.TextHeight());
}

int PictureBox::TextWidth(std::string_view text) { return hDC().TextWidth(text); }
int PictureBox::TextHeight(std::string_view) { return hDC().TextHeight(); }

void PictureBox::Cls() {
  CurrentX = 0;
  CurrentY = 0;
  if (layer_) {
    LoseScreenLayer();
    // Without AutoRedraw only the layer is cleared, and the persistent image stays as it is.
    if (!AutoRedraw) return;
  }
  Canvas& c = canvas();
  if (!picture_.Empty()) {
    Image next(c.width(), c.height(), PixelOf(BackColor));
    // The picture is placed unscaled at the top-left and cropped to the box; the rest keeps the
    // back colour.
    for (int y = 0; y < std::min(next.height, picture_.height); ++y)
      for (int x = 0; x < std::min(next.width, picture_.width); ++x) next.At(x, y) = picture_.At(x, y) | 0xFF000000u;
    c.SetImage(std::move(next));
  } else {
    c.FillRect(0, 0, c.width(), c.height(), BackColor);
  }
  CurrentX = 0;
  CurrentY = 0;
}

void PictureBox::SetPicture(const Image& picture) {
  picture_ = picture;
  Cls();
}

// Pixels already drawn stay; only a later Cls stops using the picture.
void PictureBox::ClearPicture() { picture_ = Image(); }

}  // namespace qv::draw

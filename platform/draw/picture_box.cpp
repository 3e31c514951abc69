#include "platform/draw/picture_box.h"

#include <algorithm>
#include <cmath>

namespace qv::draw {

int PointsToPixels(float points) { return int(std::lround(points * 96.0 / 72.0)); }

PictureBox::PictureBox(int width, int height)
    : own_(std::make_unique<Canvas>(std::max(0, width), std::max(0, height), PixelOf(RGB(240, 240, 240)))) {
  target_ = own_.get();
}

PictureBox::PictureBox(Canvas& target) : target_(&target) {}

Canvas& PictureBox::canvas() { return *target_; }
const Canvas& PictureBox::canvas() const { return *target_; }

void PictureBox::Resize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  const Image& old = canvas().image();
  Image next(width, height, PixelOf(BackColor));
  for (int y = 0; y < std::min(height, old.height); ++y)
    for (int x = 0; x < std::min(width, old.width); ++x) next.At(x, y) = old.At(x, y);
  canvas().SetImage(std::move(next));
}

FontSpec PictureBox::CurrentFontSpec() const {
  FontSpec s;
  s.face = FontName;
  s.height = -PointsToPixels(FontSize);
  s.weight = FontBold ? 700 : 400;
  s.italic = FontItalic;
  return s;
}

void PictureBox::SyncFont() {
  FontSpec want = CurrentFontSpec();
  if (!have_font_ || want.face != made_for_.face || want.height != made_for_.height ||
      want.weight != made_for_.weight || want.italic != made_for_.italic) {
    font_ = Font::Create(want);
    made_for_ = want;
    have_font_ = true;
  }
}

Canvas& PictureBox::hDC() {
  SyncFont();
  Canvas& c = canvas();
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
  CurrentY += float(c.TextHeight());
}

int PictureBox::TextWidth(std::string_view text) { return hDC().TextWidth(text); }
int PictureBox::TextHeight(std::string_view) { return hDC().TextHeight(); }

void PictureBox::Cls() {
  Canvas& c = canvas();
  if (!picture_.Empty()) {
    Image next(c.width(), c.height(), PixelOf(BackColor));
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

void PictureBox::ClearPicture() { picture_ = Image(); }

}  // namespace qv::draw

#pragma once
// A picture box as the game's windows use them: a picture with a font (face, size in points at
// 96 dots per inch, bold, italic), a fore colour, a print position (CurrentX, CurrentY), Print
// and Cls, and the persistent-drawing switch. Its device context is a canvas: copies between
// picture boxes, image controls and surfaces go through it. A picture box may also draw onto a
// canvas it does not own (the race window draws its texts on the back buffer's overlay).
//
// A picture box shown in a window (platform/ui) has the two layers of a window's drawing: a
// persistent image and a see-through screen layer over it (UseScreenLayer). With AutoRedraw on,
// drawing and printing go into the persistent image and Cls clears it to the picture (or the
// back colour); with it off, they go onto the screen layer, Cls clears only that layer, and the
// layer is lost when the box is covered or redrawn. GetImage() is the persistent image either
// way. A box without the screen layer (and one on a foreign canvas) draws into its one picture.
#include <memory>
#include <string>
#include <string_view>

#include "platform/draw/canvas.h"

namespace qv::draw {

class PictureBox {
 public:
  PictureBox(int width = 0, int height = 0);
  // Draws onto target instead of a picture of its own (target must outlive it).
  explicit PictureBox(Canvas& target);

  std::string FontName = "MS Sans Serif";
  float FontSize = 8.25f;  // points
  bool FontBold = false;
  bool FontItalic = false;
  bool FontTransparent = true;
  ColorRef ForeColor = RGB(0, 0, 0);
  ColorRef BackColor = RGB(240, 240, 240);
  float CurrentX = 0;
  float CurrentY = 0;
  bool AutoRedraw = false;  // persistent drawing
  bool Visible = true;
  int Left = 0, Top = 0;

  int ScaleWidth() const { return canvas().width(); }
  int ScaleHeight() const { return canvas().height(); }
  // New size; what was drawn stays at the top-left, new parts get the back colour.
  void Resize(int width, int height);

  // The device context, with the font, fore colour and background mode of the properties.
  Canvas& hDC();
  // Prints text at (CurrentX, CurrentY) and moves to the start of the next line.
  void Print(std::string_view ansi_text);
  // Width and height that Print would give the text in the current font.
  int TextWidth(std::string_view ansi_text);
  int TextHeight(std::string_view ansi_text = "X");
  // Clears to the picture (or the back colour when there is none); print position to (0, 0).
  void Cls();

  // The picture that Cls comes back to (the Picture property), and what is shown now (Image).
  void SetPicture(const Image& picture);
  void ClearPicture();
  const Image& Picture() const { return picture_; }
  const Image& GetImage() const { return canvas().image(); }

  // Switches the screen layer on or off (off: what it held is dropped).
  void UseScreenLayer(bool on);
  bool has_screen_layer() const { return layer_ != nullptr; }
  // The screen layer (see-through where nothing is drawn); null without one.
  const Canvas* screen_layer() const { return layer_.get(); }
  // What the box shows: the persistent image with the screen layer over it.
  Image Shown() const;
  // Forgets what was drawn on the screen layer (the box was covered or redrawn).
  void LoseScreenLayer();

  // The font the properties ask for: character height -round(size * 96 / 72) pixels.
  FontSpec CurrentFontSpec() const;

 private:
  Canvas& canvas();
  const Canvas& canvas() const;
  // Where drawing goes now: the screen layer while AutoRedraw is off, else the picture.
  Canvas& drawing_canvas();
  void SyncFont();

  std::unique_ptr<Canvas> own_;
  std::unique_ptr<Canvas> layer_;
  Canvas* target_ = nullptr;
  Image picture_;
  FontSpec made_for_;
  bool have_font_ = false;
  std::shared_ptr<Font> font_;
};

// Character height in pixels of a font size in points at 96 dots per inch.
int PointsToPixels(float points);

}  // namespace qv::draw

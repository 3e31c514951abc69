/*
 * Draws the race's flat overlay on the back buffer: mirror, gauges, map, clock and checkpoint
 * message, each under its own switch. DrawOverlay runs the sections in that order, so a later one
 * lies over an earlier one. A section blits its surfaces first and then takes the device context
 * through HeldDC for lines, squares and text, giving it back before the next section starts.
 */
#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/data/split_time.h"
#include "game/engine/frame_render.h"
#include "game/engine/mod_font.h"
#include "platform/draw/canvas.h"
#include "platform/draw/surface.h"

namespace modBackGround {

using namespace modDeclareVar;
using qv::draw::Canvas;
using qv::draw::Surface;
using qv::draw::SurfRect;

namespace {

constexpr qv::draw::ColorRef kRed = qv::draw::RGB(255, 0, 0);
constexpr qv::draw::ColorRef kWhite = qv::draw::RGB(255, 255, 255);

// Holds a surface's device context for one overlay section and gives it back however the
// section ends.
class HeldDC {
 public:
  explicit HeldDC(Surface& s) : s_(s), dc_(s.GetDC()) {}
  ~HeldDC() { s_.ReleaseDC(); }
  HeldDC(const HeldDC&) = delete;
  HeldDC& operator=(const HeldDC&) = delete;
  Canvas& operator*() { return dc_; }
  Canvas* operator->() { return &dc_; }

 private:
  // Both members are references, so the surface must outlive the holder.
  Surface& s_;
  Canvas& dc_;
};

// Turns an empty surface pointer into an error that names the variable.
Surface& Need(const std::shared_ptr<Surface>& s, const char* what) {
  if (!s) throw qv::Error(qv::kErrInvalidCall, std::string("Object variable not set: ") + what);
  return *s;
}

void DrawMirrorImage(Surface& back) {
  Surface& mirror = Need(ddsMirror, "ddsMirror");
  // At 1024 x 768 the top is 38.4, rounded to 38, so rows 38 to 99 of the mirror land at x 824, y
  // 20.
  SurfRect src{0, qv::CLng(ScreenH / 20.0), 200, 100};
  back.BltFast(ScreenW - 200, 20, mirror, &src, qv::draw::kBltWait);
}

void DrawGauges(Surface& back, Long H) {
  const Int gy = GaugesTop(H);
  SurfRect dst{0, gy, 116, gy + 80};
  back.Blt(&dst, Need(ddsStrum, "ddsStrum"), nullptr, qv::draw::kBltSrcColorKey | qv::draw::kBltWait);
  // Taken only after the blit, since DirectDraw keeps a surface locked between GetDC and
  // ReleaseDC.
  HeldDC dc(back);
  dc->SetPen(kWhite, 1);
  // Each needle is a line from its computed tip to a fixed hub, both measured from the gauges' top
  // gy.
  PixelPoint s = SpeedNeedleEnd(gy, HudSpeed);
  dc->MoveTo(s.X, s.Y);
  dc->LineTo(42, gy + 40);
  PixelPoint r = RevsNeedleEnd(gy, HudRpm);
  dc->MoveTo(r.X, r.Y);
  dc->LineTo(97, gy + 20);
}

void DrawRaceMap(Surface& back, Long H) {
  const auto& race = Races.at(static_cast<size_t>(CurRace));
  // A track list entry with divisor 0 has no usable map.
  if (race.HudDiv == 0) return;
  const Int my = MapTop(H);
  SurfRect dst{0, my, 200, my + 270};
  back.Blt(&dst, Need(ddsMap, "ddsMap"), nullptr, qv::draw::kBltSrcColorKey | qv::draw::kBltWait);
  HeldDC dc(back);
  // On line the computer-driven vehicles follow the network racers' entries.
  for (int r = 0; r <= LastOpp + 1 + NetSlots && r < static_cast<int>(PosX.size()); ++r) {
    // With LastOpp 2 and NetSlots 1, entries 0 to 4 get a square, or fewer when PosX is shorter.
    PixelRect q = MapSquare(r, H);
    // Filled as GDI fills: clipped to the back buffer, wherever the racer is.
    dc->FillRect(q.Left, q.Top, q.Left + q.Width, q.Top + q.Height, kRed);
  }
}

void DrawDigitPanel(Surface& back) {
  Int h = 0;
  Single m = 0, s = 0, ms = 0;
  modRoutine::SplitTime(HudClock, h, m, s, ms);
  const bool shown = ShowStrum[2] == 1;
  // The countdown runs whether or not the panel shows: switching the panel off must not stop
  // a time trial's clock.
  const bool counted = RunCountdown(s);
  if (!shown) return;
  HeldDC dc(back);
  for (const DigitField& f : DigitPanelFields(h, m, s, ms)) PrintDigits(*dc, f.X, f.Y, f.Text, f.Scale);
  (void)counted;
  // Only race types above 0 have a countdown, and it is printed only while the panel shows.
  if (TypeRace > 0) PrintDigits(*dc, 300, 10, CountdownText(), 1);
}

void DrawCheckMessage(Surface& back) {
  // The step gives the number that picks the text, so it runs once for each drawn message.
  const Int k = StepCheckMessage();
  HeldDC dc(back);
  modFont::SelectNewFont(*dc, 0, 0, 30, "Tahoma", 0, 0, 0, -1);
  // At a width of 1024 the text starts at x 382; colour 255 is full red, as red is the lowest
  // byte.
  modFont::PrintColorText(*dc, static_cast<Int>(ScreenW / 2 - 130), 100, CheckMessageText(k), 255);
  modFont::RestoreFont(*dc);
}

}  // namespace

void PrintDigits(Canvas& dc, Int x, Int y, std::string_view text, Single scale) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int glyph = DigitGlyph(text[i]);
    // A character without a glyph is left blank but keeps its place, because cells are counted by
    // position in the text.
    if (glyph < 0) continue;
    const auto& pic = picDig[static_cast<size_t>(glyph)];
    if (!pic) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: picDig");
    PixelRect c = DigitCell(x, y, scale, static_cast<int>(i));
    // The whole picture is stretched into the cell, and its black pixels (the last 0) stay
    // see-through.
    dc.TransparentBlt(c.Left, c.Top, c.Width, c.Height, *pic, 0, 0, pic->width(), pic->height(), 0);
  }
}

void DrawOverlay() {
  Surface& back = Need(ddsBack, "ddsBack");
  const Long H = ScreenH;
  if (MirrorMode > 0) DrawMirrorImage(back);
  if (ShowStrum[0] == 1) DrawGauges(back, H);
  if (ShowStrum[1] == 1) DrawRaceMap(back, H);
  if (TypeRace > 0 || ShowStrum[2] == 1) DrawDigitPanel(back);
  if (TimeTrial.ShowCheck) DrawCheckMessage(back);
}

}  // namespace modBackGround

// One tick's 2D work at 1024x768: clearing the overlay, the HUD's keyed blits, a blended panel,
// a line of text, and reading the back buffer back (the mirror and screenshots do).
#include <benchmark/benchmark.h>

#include "platform/draw/surface.h"

namespace {

using namespace qv::draw;

struct Scene {
  std::shared_ptr<DirectDraw> dd = DirectDraw::Create(DirectDraw::Backend::kHeadless);
  std::shared_ptr<Surface> primary, back, strum, map;
  std::shared_ptr<ImageFrame> frame = std::make_shared<ImageFrame>(Image(1024, 768, 0xFF336699u));
  Canvas panel{300, 200};
  std::shared_ptr<Font> font = Font::Create({.face = "Tahoma", .height = 30, .weight = 900});
  Scene() {
    dd->SetDisplayMode(1024, 768, 16);
    primary = dd->CreatePrimary();
    back = primary->GetAttachedSurface();
    back->AttachFrame(frame);
    strum = dd->CreateSurface(116, 80);
    strum->SetSrcColorKey(0, 0);
    map = dd->CreateSurface(200, 270);
    map->SetSrcColorKey(0, 0);
  }
};

void BM_OverlayTick(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    s.back->ClearOverlay(0, 0, 1024, 768);
    s.back->BltFast(0, 678, *s.strum, nullptr, kBltWait | kBltSrcColorKey);
    s.back->BltFast(0, 298, *s.map, nullptr, kBltWait | kBltSrcColorKey);
    Canvas& dc = s.back->GetDC();
    dc.AlphaBlend(362, 50, 300, 200, s.panel, 0, 0, 300, 200, 196);
    dc.SelectFont(s.font);
    dc.SetBkMode(BkMode::kTransparent);
    dc.SetTextColor(RGB(255, 0, 0));
    dc.TextOut(382, 100, "Check Point + 30 sec.");
    s.back->ReleaseDC();
    s.primary->Flip();
  }
}
BENCHMARK(BM_OverlayTick)->Unit(benchmark::kMillisecond);

void BM_ReadBackBuffer(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    s.frame->image();  // a new frame each tick
    benchmark::DoNotOptimize(s.back->Composite().pixels.data());
  }
}
BENCHMARK(BM_ReadBackBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

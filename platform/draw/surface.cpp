#include "platform/draw/surface.h"

#include <algorithm>

#include "platform/draw/bmp.h"
#include "platform/draw/display.h"
#include "platform/draw/screen.h"
#include "platform/draw/stretch.h"
#include "platform/sys/cursor.h"
#include "platform/sys/error.h"

namespace qv::draw {

namespace {
ScreenSize desktop_screen;
ScreenSize screen;
}  // namespace

ScreenSize Screen() { return screen; }
void SetScreen(ScreenSize size) { screen = size; }

// The device context of a surface. The back buffer's reads see the composite.
class Surface::SurfaceCanvas : public Canvas {
 public:
  SurfaceCanvas(Surface& owner, int w, int h, uint32_t fill) : Canvas(w, h, fill), owner_(owner) {}
  const Image& Source() const override {
    if (owner_.kind_ == Kind::kOffscreen) return image();
    return owner_.Composite();
  }
  mutable Image composite;
  mutable uint64_t made_from_changes = ~0ull, made_from_frame = ~0ull;
  mutable uint32_t made_from_background = 0;
  mutable Image frame_pixels;

 private:
  Surface& owner_;
};

Surface::Surface(Kind kind, int w, int h)
    : kind_(kind),
      // The overlay starts see-through; every other surface starts black.
      canvas_(std::make_unique<SurfaceCanvas>(*this, w, h, kind == Kind::kBackBuffer ? 0u : 0xFF000000u)) {}

Surface::~Surface() = default;

int Surface::Width() const { return canvas_->width(); }
int Surface::Height() const { return canvas_->height(); }
const Image& Surface::overlay() const { return canvas_->image(); }
Canvas& Surface::window_canvas() { return *canvas_; }

void Surface::Fill(uint32_t colour_word, const SurfRect* rect) {
  SurfRect r = rect ? *rect : SurfRect{0, 0, Width(), Height()};
  if (kind_ == Kind::kBackBuffer) {
    canvas_->ClearRect(r.left, r.top, r.right, r.bottom);
    background_ = 0xFF000000u | (colour_word & 0xFFFFFFu);
    return;
  }
  if (kind_ == Kind::kPrimary && back_) {
    back_->Fill(colour_word, rect);
    return;
  }
  canvas_->FillRect(r.left, r.top, r.right, r.bottom, ColorRefOf(colour_word));
}

void Surface::SetSrcColorKey(uint32_t low, uint32_t high) {
  has_key_ = true;
  key_low_ = low & 0xFFFFFFu;
  key_high_ = high & 0xFFFFFFu;
}

namespace {

SurfRect Whole(const Surface& s) { return SurfRect{0, 0, s.Width(), s.Height()}; }

}  // namespace

void Surface::BltFast(int x, int y, Surface& src, const SurfRect* src_rect, unsigned flags) {
  SurfRect r = src_rect ? *src_rect : Whole(src);
  SurfRect d{x, y, x + r.width(), y + r.height()};
  Blt(&d, src, &r, flags);
}

void Surface::Blt(const SurfRect* dst_rect, Surface& src, const SurfRect* src_rect, unsigned flags) {
  SurfRect d = dst_rect ? *dst_rect : Whole(*this);
  SurfRect s = src_rect ? *src_rect : Whole(src);
  if (d.width() <= 0 || d.height() <= 0 || s.width() <= 0 || s.height() <= 0) return;
  Image copy;
  const Image* from = &src.canvas_->Source();
  if (&src == this) {
    copy = *from;
    from = &copy;
  }
  bool keyed = (flags & kBltSrcColorKey) && src.has_key_;
  uint32_t lo = src.key_low_, hi = src.key_high_;
  StretchPixels(canvas_->image(), d.left, d.top, d.width(), d.height(), *from, s.left, s.top, s.width(), s.height(),
                [keyed, lo, hi](uint32_t& out, uint32_t p, int, int) {
                  uint32_t c = p & 0xFFFFFFu;
                  if (keyed && c >= lo && c <= hi) return;
                  out = p | 0xFF000000u;
                });
}

Canvas& Surface::GetDC() {
  if (dc_held_) throw Error(kErrInvalidCall, "The surface's device context is already held");
  dc_held_ = true;
  if (kind_ == Kind::kPrimary && back_) return back_->GetDC();
  return *canvas_;
}

void Surface::ReleaseDC() {
  if (kind_ == Kind::kPrimary && back_) {
    back_->ReleaseDC();
    dc_held_ = false;
    return;
  }
  if (!dc_held_) throw Error(kErrInvalidCall, "The surface's device context is not held");
  dc_held_ = false;
}

void Surface::AttachFrame(std::shared_ptr<FrameSource> frame) { frame_ = std::move(frame); }

void Surface::ClearOverlay(int x, int y, int w, int h) {
  if (kind_ == Kind::kPrimary && back_) {
    back_->ClearOverlay(x, y, w, h);
    return;
  }
  if (kind_ != Kind::kBackBuffer) return;
  canvas_->ClearRect(x, y, x + w, y + h);
}

const Image& Surface::Composite() const {
  if (kind_ == Kind::kPrimary) {
    if (back_) return back_->Composite();
    return canvas_->image();
  }
  if (kind_ != Kind::kBackBuffer) return canvas_->image();
  SurfaceCanvas& c = *canvas_;
  uint64_t fv = frame_ ? frame_->version() : 0;
  if (c.made_from_changes == c.changes() && c.made_from_frame == fv && c.made_from_background == background_)
    return c.composite;
  const Image& over = c.image();
  Image& out = c.composite;
  out = Image(over.width, over.height, background_);
  if (frame_) {
    frame_->ReadPixels(c.frame_pixels);
    const Image& f = c.frame_pixels;
    int w = std::min(f.width, out.width), h = std::min(f.height, out.height);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.At(x, y) = f.At(x, y) | 0xFF000000u;
  }
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    uint32_t o = over.pixels[i];
    uint32_t a = o >> 24;
    if (a == 0) continue;
    if (a == 255) {
      out.pixels[i] = o;
      continue;
    }
    uint32_t u = out.pixels[i], r = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      uint32_t oc = (o >> shift) & 0xFF, uc = (u >> shift) & 0xFF;
      r |= ((oc * a + uc * (255 - a) + 127) / 255) << shift;
    }
    out.pixels[i] = r;
  }
  c.made_from_changes = c.changes();
  c.made_from_frame = fv;
  c.made_from_background = background_;
  return out;
}

void Surface::Flip() {
  if (kind_ != Kind::kPrimary || !back_) throw Error(kErrInvalidCall, "Only the primary surface flips");
  ++flips_;
  Display& d = Display::Get();
  if (!on_display_ || !d.is_open()) return;
  // The back buffer keeps its content: after the flip it holds the frame just shown.
  const auto& frame = back_->frame_;
  unsigned tex = frame ? frame->gl_texture() : 0;
  if (tex) {
    d.Compose(tex, nullptr, back_->overlay());
  } else if (frame) {
    Image pixels;
    frame->ReadPixels(pixels);
    d.Compose(0, &pixels, back_->overlay());
  } else {
    Image base(back_->Width(), back_->Height(), back_->background_);
    d.Compose(0, &base, back_->overlay());
  }
  d.Swap();
}

std::shared_ptr<DirectDraw> DirectDraw::Create(Backend backend) {
  std::shared_ptr<DirectDraw> dd(new DirectDraw());
  dd->backend_ = backend;
  if (backend == Backend::kDisplay && !Display::Get().Open())
    throw Error(kErrInvalidCall, "No display: " + Display::Get().last_error());
  return dd;
}

DirectDraw::~DirectDraw() {
  // Dropping the object gives the desktop back, as releasing it does.
  if (in_mode_) RestoreDisplayMode();
}

void DirectDraw::SetCooperativeLevel(unsigned flags) { coop_ = flags; }

void DirectDraw::SetDisplayMode(int width, int height, int bits) {
  if (width <= 0 || height <= 0) throw Error(kErrInvalidCall, "Invalid display mode");
  mode_w_ = width;
  mode_h_ = height;
  mode_bits_ = bits;
  if (!in_mode_) desktop_screen = screen;
  in_mode_ = true;
  SetScreen({width, height});
  if (backend_ == Backend::kDisplay) Display::Get().EnterFullScreen(width, height);
}

void DirectDraw::RestoreDisplayMode() {
  if (backend_ == Backend::kDisplay) {
    Display::Get().LeaveFullScreen();
  } else {
    sys::EnsureCursorShown();
  }
  if (in_mode_) SetScreen(desktop_screen);
  in_mode_ = false;
}

std::shared_ptr<Surface> DirectDraw::CreatePrimary(int back_buffers, bool video_memory) {
  if (mode_w_ <= 0) throw Error(kErrInvalidCall, "No display mode set for the primary surface");
  video_memory_ = video_memory;
  std::shared_ptr<Surface> primary(new Surface(Surface::Kind::kPrimary, mode_w_, mode_h_));
  if (back_buffers > 0) primary->back_.reset(new Surface(Surface::Kind::kBackBuffer, mode_w_, mode_h_));
  primary->on_display_ = backend_ == Backend::kDisplay;
  return primary;
}

std::shared_ptr<Surface> DirectDraw::CreateSurface(int width, int height) {
  if (width <= 0 || height <= 0) throw Error(kErrInvalidCall, "Invalid surface size");
  return std::shared_ptr<Surface>(new Surface(Surface::Kind::kOffscreen, width, height));
}

std::shared_ptr<Surface> DirectDraw::CreateSurfaceFromBmp(const std::filesystem::path& path) {
  Image img = LoadBmp(path);
  auto s = CreateSurface(img.width, img.height);
  s->canvas_->SetImage(std::move(img));
  for (auto& p : s->canvas_->image().pixels) p |= 0xFF000000u;
  return s;
}

void SaveSurfaceBmp(const Surface& surface, const std::filesystem::path& path, int bits) {
  BmpDepth depth = bits <= 8 ? BmpDepth::k8 : bits <= 16 ? BmpDepth::k16 : BmpDepth::k24;
  SaveBmp(surface.Composite(), path, depth);
}

}  // namespace qv::draw

/*
 * Provides DirectDraw-like surfaces whose pixels live in canvases: a primary with an optional back
 * buffer, and offscreen ones. The back buffer is an overlay above an attached frame or a
 * background colour, and reads of it get the two blended from a cache that is remade only where
 * needed. A primary with a back buffer passes fills, device contexts and composite reads on to it,
 * and Flip hands the frame and overlay to the display. The logical screen size is also kept here,
 * saved at the first mode switch and put back on restore. A mode has to be set before the primary
 * is created, because it gives the primary its size.
 */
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
// The size in force before the first mode switch, which RestoreDisplayMode puts back.
ScreenSize desktop_screen;
ScreenSize screen;
}  // namespace

ScreenSize Screen() { return screen; }
void SetScreen(ScreenSize size) { screen = size; }

namespace {

// Right and bottom are exclusive, so equal edges already mean no pixels.
bool IsEmpty(const SurfRect& r) { return r.right <= r.left || r.bottom <= r.top; }
bool Contains(const SurfRect& outer, const SurfRect& inner) {
  return !IsEmpty(outer) && inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}
// The bounding box of both, any gap included: 0..10 and 20..30 give 0..30. An empty operand is
// ignored; otherwise an all-zero rectangle would stretch the result to the origin.
SurfRect Union(const SurfRect& a, const SurfRect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

void ImageFrame::ReadRegion(Image& out, int x, int y, int w, int h) {
  // The output has the size of the whole frame, so a region lands at its own coordinates, and
  // parts read earlier survive while the size is unchanged.
  if (out.width != image_.width || out.height != image_.height) out = Image(image_.width, image_.height);
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(image_.width, x + w), y1 = std::min(image_.height, y + h);
  for (int row = y0; row < y1; ++row)
    std::copy_n(image_.pixels.begin() + size_t(row) * image_.width + x0, std::max(0, x1 - x0),
                out.pixels.begin() + size_t(row) * image_.width + x0);
}

// The device context of a surface. The back buffer's reads see the composite, which is kept
// up to date only where it was read since the last change.
class Surface::SurfaceCanvas : public Canvas {
 public:
  SurfaceCanvas(Surface& owner, int w, int h, uint32_t fill) : Canvas(w, h, fill), owner_(owner) {}
  // The returned image is full size, but for a back buffer only the requested region is sure to be
  // current.
  const Image& SourceRegion(int x, int y, int w, int h) const override {
    if (owner_.kind_ == Kind::kOffscreen) return image();
    return owner_.CompositeRegion(x, y, w, h);
  }
  mutable Image composite;
  mutable SurfRect composite_valid;
  // The highest value stands for "never made", so the first comparison with an ordinary counter
  // fails and the cache is built.
  mutable uint64_t made_from_changes = ~0ull, made_from_frame = ~0ull;
  mutable uint32_t made_from_background = 0;
  mutable Image frame_pixels;
  mutable SurfRect frame_valid;
  mutable uint64_t frame_read_version = ~0ull;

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
  // A fill here opens the overlay instead of painting it: the pixels turn see-through and the
  // colour goes into the background, so an attached frame is not hidden by the fill.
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
  // The top byte is dropped, because Blt compares colours without their alpha.
  key_low_ = low & 0xFFFFFFu;
  key_high_ = high & 0xFFFFFFu;
}

namespace {

SurfRect Whole(const Surface& s) { return SurfRect{0, 0, s.Width(), s.Height()}; }

}  // namespace

void Surface::BltFast(int x, int y, Surface& src, const SurfRect* src_rect, unsigned flags) {
  SurfRect r = src_rect ? *src_rect : Whole(src);
  // Same size as the source rectangle, so this path never stretches.
  SurfRect d{x, y, x + r.width(), y + r.height()};
  Blt(&d, src, &r, flags);
}

void Surface::Blt(const SurfRect* dst_rect, Surface& src, const SurfRect* src_rect, unsigned flags) {
  SurfRect d = dst_rect ? *dst_rect : Whole(*this);
  SurfRect s = src_rect ? *src_rect : Whole(src);
  // Inverted rectangles copy nothing; passed on, a negative extent would make StretchPixels
  // mirror.
  if (d.width() <= 0 || d.height() <= 0 || s.width() <= 0 || s.height() <= 0) return;
  Image copy;
  const Image* from = &src.canvas_->SourceRegion(s.left, s.top, s.width(), s.height());
  // Copying within one surface reads from a snapshot, or an overlapping copy would pick up pixels
  // it had just written.
  if (&src == this) {
    copy = *from;
    from = &copy;
  }
  bool keyed = (flags & kBltSrcColorKey) && src.has_key_;
  uint32_t lo = src.key_low_, hi = src.key_high_;
  StretchPixels(canvas_->image(), d.left, d.top, d.width(), d.height(), *from, s.left, s.top, s.width(), s.height(),
                [keyed, lo, hi](uint32_t& out, uint32_t p, int, int) {
                  uint32_t c = p & 0xFFFFFFu;
                  // Both ends belong to the key, and the colour is compared as one 24-bit number,
                  // not by channel: a key from 0x000000 to 0x010000 also skips 0x00FFFF.
                  if (keyed && c >= lo && c <= hi) return;
                  // Made opaque, so that on a back buffer the copied pixel covers the frame
                  // beneath.
                  out = p | 0xFF000000u;
                });
}

Canvas& Surface::GetDC() {
  // One holder at a time: a second GetDC before ReleaseDC throws. A primary with a back buffer
  // gives out the back buffer's context, which marks both as held.
  if (dc_held_) throw Error(kErrInvalidCall, "The surface's device context is already held");
  dc_held_ = true;
  if (kind_ == Kind::kPrimary && back_) return back_->GetDC();
  return *canvas_;
}

void Surface::ReleaseDC() {
  if (kind_ == Kind::kPrimary && back_) {
    // The back buffer makes the check and throws if its context is not held.
    back_->ReleaseDC();
    dc_held_ = false;
    return;
  }
  if (!dc_held_) throw Error(kErrInvalidCall, "The surface's device context is not held");
  dc_held_ = false;
}

// A null frame detaches the current one, and the background colour then shows under the overlay.
void Surface::AttachFrame(std::shared_ptr<FrameSource> frame) { frame_ = std::move(frame); }

void Surface::ClearOverlay(int x, int y, int w, int h) {
  if (kind_ == Kind::kPrimary && back_) {
    back_->ClearOverlay(x, y, w, h);
    return;
  }
  // Other kinds have no overlay, so the call does nothing for them.
  if (kind_ != Kind::kBackBuffer) return;
  canvas_->ClearRect(x, y, x + w, y + h);
}

const Image& Surface::Composite() const { return CompositeRegion(0, 0, Width(), Height()); }

// Returns a reference to the cached picture, which later calls rewrite; a caller that needs it to
// stay unchanged must copy it.
const Image& Surface::CompositeRegion(int x, int y, int w, int h) const {
  if (kind_ == Kind::kPrimary) {
    if (back_) return back_->CompositeRegion(x, y, w, h);
    return canvas_->image();
  }
  if (kind_ != Kind::kBackBuffer) return canvas_->image();
  SurfaceCanvas& c = *canvas_;
  const Image& over = c.image();
  Image& out = c.composite;
  if (out.width != over.width || out.height != over.height) {
    out = Image(over.width, over.height);
    c.composite_valid = {};
  }
  uint64_t fv = frame_ ? frame_->version() : 0;
  // The blend depends on the overlay, the frame and the background; a change in any one voids the
  // whole valid rectangle.
  if (c.made_from_changes != c.changes() || c.made_from_frame != fv || c.made_from_background != background_) {
    c.composite_valid = {};
    c.made_from_changes = c.changes();
    c.made_from_frame = fv;
    c.made_from_background = background_;
  }
  // Clipped to the surface, and a negative size counts as 0, so such a request ends up empty and
  // blends nothing.
  SurfRect want{std::max(0, x), std::max(0, y), std::min(over.width, x + std::max(0, w)),
                std::min(over.height, y + std::max(0, h))};
  if (IsEmpty(want) || Contains(c.composite_valid, want)) return out;
  // Made up over the smallest rectangle holding both what was valid and what is asked for.
  SurfRect r = Union(c.composite_valid, want);
  const Image* f = nullptr;
  if (frame_) {
    // Frame pixels have their own version and valid area, so a change to the overlay alone blends
    // again without reading the frame again.
    if (c.frame_read_version != fv) {
      c.frame_valid = {};
      c.frame_read_version = fv;
    }
    if (!Contains(c.frame_valid, r)) {
      if (frame_->reads_regions()) {
        // Valid areas are single rectangles, so the read covers the old area and the new one
        // together.
        SurfRect need = Union(c.frame_valid, r);
        frame_->ReadRegion(c.frame_pixels, need.left, need.top, need.width(), need.height());
        c.frame_valid = need;
      } else {
        frame_->ReadPixels(c.frame_pixels);
        c.frame_valid = {0, 0, c.frame_pixels.width, c.frame_pixels.height};
      }
    }
    f = &c.frame_pixels;
  }
  // The frame may be smaller than the overlay; columns and rows beyond it use the background
  // colour.
  int frame_w = f ? std::min(f->width, r.right) : 0;
  for (int py = r.top; py < r.bottom; ++py) {
    const uint32_t* orow = over.pixels.data() + size_t(py) * over.width;
    uint32_t* drow = out.pixels.data() + size_t(py) * out.width;
    const uint32_t* frow = f && py < f->height ? f->pixels.data() + size_t(py) * f->width : nullptr;
    for (int px = r.left; px < r.right; ++px) {
      uint32_t o = orow[px];
      uint32_t a = o >> 24;
      if (a == 255) {
        drow[px] = o;
        continue;
      }
      uint32_t base = frow && px < frame_w ? frow[px] | 0xFF000000u : background_;
      if (a == 0) {
        drow[px] = base;
        continue;
      }
      uint32_t res = 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t oc = (o >> shift) & 0xFF, uc = (base >> shift) & 0xFF;
        // Adding 127 rounds to nearest: 200 over 50 at alpha 100 is 108.8 and is stored as 109.
        res |= ((oc * a + uc * (255 - a) + 127) / 255) << shift;
      }
      drow[px] = res;
    }
  }
  c.composite_valid = r;
  return out;
}

void Surface::Flip() {
  if (kind_ != Kind::kPrimary || !back_) throw Error(kErrInvalidCall, "Only the primary surface flips");
  // Counted before the display check, so flips without a window count too.
  ++flips_;
  Display& d = Display::Get();
  if (!on_display_ || !d.is_open()) return;
  // The back buffer keeps its content: after the flip it holds the frame just shown.
  const auto& frame = back_->frame_;
  unsigned tex = frame ? frame->gl_texture() : 0;
  // A frame with a GL texture is composed from it directly; otherwise its pixels are read back
  // first.
  if (tex) {
    d.Compose(tex, nullptr, back_->overlay());
  } else if (frame) {
    Image pixels;
    frame->ReadPixels(pixels);
    d.Compose(0, &pixels, back_->overlay());
  } else {
    // With no frame attached, a plain picture in the background colour takes its place.
    Image base(back_->Width(), back_->Height(), back_->background_);
    d.Compose(0, &base, back_->overlay());
  }
  d.Swap();
}

std::shared_ptr<DirectDraw> DirectDraw::Create(Backend backend) {
  std::shared_ptr<DirectDraw> dd(new DirectDraw());
  dd->backend_ = backend;
  // Only the display backend opens the window, and failing to open it is an error.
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
  // Saved only on the first switch: going from 1024 x 768 to 640 x 480 and then 800 x 600 still
  // restores 1024 x 768.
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
  // Without a mode set there is no saved size, so the screen size is left alone.
  if (in_mode_) SetScreen(desktop_screen);
  in_mode_ = false;
}

std::shared_ptr<Surface> DirectDraw::CreatePrimary(int back_buffers, bool video_memory) {
  if (mode_w_ <= 0) throw Error(kErrInvalidCall, "No display mode set for the primary surface");
  video_memory_ = video_memory;
  std::shared_ptr<Surface> primary(new Surface(Surface::Kind::kPrimary, mode_w_, mode_h_));
  if (back_buffers > 0) primary->back_.reset(new Surface(Surface::Kind::kBackBuffer, mode_w_, mode_h_));
  // Flip reads this flag and leaves the display untouched when it is false.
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
  // Blending treats alpha 0 as see-through, so the loaded pixels are all made opaque.
  for (auto& p : s->canvas_->image().pixels) p |= 0xFF000000u;
  return s;
}

void SaveSurfaceBmp(const Surface& surface, const std::filesystem::path& path, int bits) {
  // Depths round up to the next format: 4 gives 8 bits and 15 gives 16, while anything above 16,
  // 32 included, is written as 24.
  BmpDepth depth = bits <= 8 ? BmpDepth::k8 : bits <= 16 ? BmpDepth::k16 : BmpDepth::k24;
  SaveBmp(surface.Composite(), path, depth);
}

}  // namespace qv::draw

#pragma once
// DirectDraw in the form the race uses it: a display in one of the race's logical modes, a
// primary surface with one back buffer and Flip, off-screen surfaces with source colour keys,
// colour fills and blits, and device contexts (canvases) on every surface.
//
// Every surface is a picture in memory. The back buffer is two layers: the 3D frame that the
// retained-mode renderer draws (a GL colour texture, or a picture for the null renderer) and the
// overlay canvas that blits and GDI drawing go to. Flip composites the overlay over the frame and
// shows it; reading the back buffer (as a blit or copy source, a screenshot) reads that same
// composite. A viewport clear or a colour fill clears the overlay inside its rectangle: the
// renderer attaches its frame with AttachFrame and calls ClearOverlay from its viewport clear.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/draw/canvas.h"
#include "platform/draw/image.h"

namespace qv::draw {

struct SurfRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// Blit flags, as the game passes them.
enum BltFlags : unsigned {
  kBltWait = 1u << 0,
  kBltSrcColorKey = 1u << 1,
};

// The 3D frame under the back buffer's overlay.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The frame's GL colour texture (bottom row first, as GL renders), 0 when it has none.
  virtual unsigned gl_texture() const { return 0; }
  // The frame as a picture, top row first.
  virtual void ReadPixels(Image& out) = 0;
  // Only the rectangle is needed (out keeps the frame's size; pixels outside may be stale).
  // Sources that can read part of a frame say so with reads_regions; the others read it all.
  virtual void ReadRegion(Image& out, int x, int y, int w, int h) { ReadPixels(out); }
  virtual bool reads_regions() const { return false; }
  // Changes whenever the frame's pixels may have changed.
  virtual uint64_t version() const = 0;
};

// A frame held as a picture: the null renderer's frame, and frames made by tests.
class ImageFrame : public FrameSource {
 public:
  explicit ImageFrame(Image image) : image_(std::move(image)) {}
  int width() const override { return image_.width; }
  int height() const override { return image_.height; }
  void ReadPixels(Image& out) override { out = image_; }
  void ReadRegion(Image& out, int x, int y, int w, int h) override;
  bool reads_regions() const override { return true; }
  uint64_t version() const override { return version_; }
  Image& image() {
    ++version_;
    return image_;
  }

 private:
  Image image_;
  uint64_t version_ = 1;
};

// A frame given by functions: how the renderer's offscreen target hands its colour texture and
// its read-back to the back buffer. Any of the functions may be empty.
class FunctionFrame : public FrameSource {
 public:
  FunctionFrame(int w, int h, std::function<unsigned()> texture, std::function<void(Image&)> read,
                std::function<uint64_t()> version)
      : w_(w), h_(h), texture_(std::move(texture)), read_(std::move(read)), version_(std::move(version)) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  unsigned gl_texture() const override { return texture_ ? texture_() : 0; }
  void ReadPixels(Image& out) override {
    if (read_) {
      read_(out);
    } else {
      out = Image(w_, h_);
    }
  }
  // Without a version function every read is taken as new.
  uint64_t version() const override { return version_ ? version_() : ++reads_; }

 private:
  int w_, h_;
  std::function<unsigned()> texture_;
  std::function<void(Image&)> read_;
  std::function<uint64_t()> version_;
  mutable uint64_t reads_ = 0;
};

class DirectDraw;

class Surface {
 public:
  enum class Kind { kOffscreen, kPrimary, kBackBuffer };
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  Kind kind() const { return kind_; }
  int Width() const;
  int Height() const;

  // Colour-fill blit of a Direct3D colour word (0xAARRGGBB, the top byte ignored), the whole
  // surface when rect is null. On the back buffer it clears the overlay there and gives the
  // colour to the part that no 3D frame covers.
  void Fill(uint32_t colour_word, const SurfRect* rect = nullptr);
  // Source colour key: pixels whose colour word (0x00RRGGBB) lies in [low, high] are not copied
  // by blits that ask for the key.
  void SetSrcColorKey(uint32_t low, uint32_t high);
  bool has_src_color_key() const { return has_key_; }

  // Copies src's rectangle (all of src when null) to (x, y), unstretched.
  void BltFast(int x, int y, Surface& src, const SurfRect* src_rect, unsigned flags = kBltWait);
  // Copies src's rectangle into dst_rect (the whole surface when null), stretching nearest.
  void Blt(const SurfRect* dst_rect, Surface& src, const SurfRect* src_rect, unsigned flags = kBltWait);

  // The surface's device context. One hold at a time: a second GetDC before ReleaseDC raises
  // an error, as does ReleaseDC without a hold.
  Canvas& GetDC();
  void ReleaseDC();
  bool dc_held() const { return dc_held_; }

  // Video memory is never lost here: both are no-ops kept for the callers' sake.
  void Restore() {}
  bool IsLost() const { return false; }

  // Primary: the attached back buffer, and the flip that shows it.
  std::shared_ptr<Surface> GetAttachedSurface() const { return back_; }
  void Flip();
  // How many flips this primary has shown.
  uint64_t flip_count() const { return flips_; }

  // Back buffer: the 3D frame under the overlay (null: none, the fill colour shows).
  void AttachFrame(std::shared_ptr<FrameSource> frame);
  const std::shared_ptr<FrameSource>& frame() const { return frame_; }
  // Makes the overlay see-through inside the rectangle (a viewport clear).
  void ClearOverlay(int x, int y, int w, int h);
  // What the surface shows: for the back buffer the frame with the overlay over it; for the
  // primary what the last flip showed; else the surface's picture.
  const Image& Composite() const;
  // The same, made up to date only inside the rectangle.
  const Image& CompositeRegion(int x, int y, int w, int h) const;
  // The overlay canvas of the back buffer (the device context's picture), for the compositor.
  const Image& overlay() const;
  // The canvas under the device context, without a hold: what the race window's own drawing
  // (a PictureBox on it) writes to, over the 3D frame.
  Canvas& window_canvas();

 private:
  friend class DirectDraw;
  Surface(Kind kind, int w, int h);
  class SurfaceCanvas;

  Kind kind_;
  std::unique_ptr<SurfaceCanvas> canvas_;
  bool dc_held_ = false;
  bool has_key_ = false;
  uint32_t key_low_ = 0, key_high_ = 0;
  std::shared_ptr<Surface> back_;
  std::shared_ptr<FrameSource> frame_;
  uint32_t background_ = 0xFF000000u;
  uint64_t flips_ = 0;
  bool on_display_ = false;
};

// Cooperative levels, as the game passes them.
enum CoopFlags : unsigned {
  kCoopNormal = 8,
  kCoopFullScreen = 1,
  kCoopExclusive = 16,
};

class DirectDraw : public std::enable_shared_from_this<DirectDraw> {
 public:
  // With a display: the race shows in the game's window (platform/draw/display.h), which is
  // opened if it is not yet. Headless: surfaces only, Flip composites in memory.
  enum class Backend { kDisplay, kHeadless };
  static std::shared_ptr<DirectDraw> Create(Backend backend = Backend::kDisplay);
  ~DirectDraw();

  Backend backend() const { return backend_; }
  void SetCooperativeLevel(unsigned flags);
  // Switches to a logical mode: the window goes full screen on the desktop, the mode scaled into
  // it with its aspect kept. bits is taken as the colour depth screenshots are saved in.
  void SetDisplayMode(int width, int height, int bits);
  // Gives the desktop back: the window leaves full screen and the cursor is shown again.
  // Safe to call twice, and before any mode was set.
  void RestoreDisplayMode();
  int mode_width() const { return mode_w_; }
  int mode_height() const { return mode_h_; }
  int mode_bits() const { return mode_bits_; }
  bool in_race_mode() const { return in_mode_; }

  // The primary surface of the current mode with one back buffer attached. video_memory only
  // records what was asked.
  std::shared_ptr<Surface> CreatePrimary(int back_buffers = 1, bool video_memory = true);
  std::shared_ptr<Surface> CreateSurface(int width, int height);
  // A surface holding a bitmap file, stretched over its whole size.
  std::shared_ptr<Surface> CreateSurfaceFromBmp(const std::filesystem::path& path);
  bool asked_video_memory() const { return video_memory_; }

  // Kept for the callers' sake: nothing is ever lost or flipped to another surface.
  void RestoreAllSurfaces() {}
  void FlipToGDISurface() {}

 private:
  DirectDraw() = default;
  Backend backend_ = Backend::kHeadless;
  unsigned coop_ = kCoopNormal;
  int mode_w_ = 0, mode_h_ = 0, mode_bits_ = 16;
  bool in_mode_ = false;
  bool video_memory_ = true;
};

// Saves what the surface shows as a bitmap in the colour depth of a display mode: 8 bits
// palettised, 16 bits 5-6-5, 24 or 32 bits as 24-bit.
void SaveSurfaceBmp(const Surface& surface, const std::filesystem::path& path, int bits);

}  // namespace qv::draw

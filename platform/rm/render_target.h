#pragma once
// Where a device draws. The retained-mode layer never makes windows or GL contexts: its GL
// backend draws into whatever context is current, into one of these.
#include <cstdint>
#include <memory>

#include "platform/draw/image.h"

namespace qv::rm {

class RenderTarget {
 public:
  virtual ~RenderTarget() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Makes the target the current GL draw framebuffer (a null target does nothing).
  virtual void Bind() = 0;
  // Changes whenever a device cleared or drew into the target (the back buffer's compositor
  // reads the pixels again only then).
  uint64_t Version() const { return version_; }
  void Touch() { ++version_; }

 private:
  uint64_t version_ = 1;
};

// For the null backend and headless races: a picture that viewport clears fill with the
// scene's background colour; nothing else is drawn into it.
class NullTarget : public RenderTarget {
 public:
  NullTarget(int w, int h) : image_(w, h, 0xFF000000u) {}
  int Width() const override { return image_.width; }
  int Height() const override { return image_.height; }
  void Bind() override {}
  const draw::Image& Image() const { return image_; }
  draw::Image& MutableImage() { return image_; }

 private:
  draw::Image image_;
};

// An offscreen GL framebuffer: RGBA8 colour texture and a 24-bit depth buffer. Made, used and
// destroyed while the same GL context is current. The colour texture holds the picture with its
// bottom row first, as GL keeps it; ReadPixels gives it top row first.
class OffscreenTarget : public RenderTarget {
 public:
  // Throws qv::Error when no GL context is current or the framebuffer cannot be made.
  static std::shared_ptr<OffscreenTarget> Create(int width, int height);
  ~OffscreenTarget() override;
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  int Width() const override { return w_; }
  int Height() const override { return h_; }
  void Bind() override;
  uint32_t ColorTexture() const { return color_; }
  uint32_t Framebuffer() const { return fbo_; }
  // The rectangle (x, y from the top-left, clipped to the target) as an opaque picture.
  draw::Image ReadPixels(int x, int y, int w, int h);
  draw::Image ReadPixels() { return ReadPixels(0, 0, w_, h_); }

 private:
  OffscreenTarget(int w, int h) : w_(w), h_(h) {}
  int w_, h_;
  uint32_t fbo_ = 0, color_ = 0, depth_ = 0;
};

}  // namespace qv::rm

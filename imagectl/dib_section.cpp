/*
 * Keeps a 24-bit bottom-up picture as a DIB section selected into its own memory context, so both
 * GDI copies and direct pixel access reach the same bits. Create empties the object and then sets
 * up context, section and pixel pointer; ClearUp takes them down again. Pixels come in through
 * BltFrom and leave through PaintPicture, the clipboard or a resampled copy. Copies in and out are
 * skipped while there is no context.
 */
#include "imagectl/dib_section.h"

#include <algorithm>
#include <cmath>

#include "platform/com/dispatch.h"
#include "platform/sys/random.h"

namespace imvarra {

namespace gdi = qv::draw::gdi;

namespace {
// Nearest whole number, ties to even (the rounding of the language the library was written in).
double RoundEven(double v) { return std::nearbyint(v); }
}  // namespace

int32_t cDIBSection::BytesPerScanLine() const {
  const int64_t w = BitmapHeader_.biWidth;
  // Three bytes per pixel, rounded up to a multiple of 4: a width of 5 gives 15 and then 16. The
  // sum is done in 64 bits so that a huge width cannot overflow.
  return int32_t(((w * 3 + 3) & ~int64_t(3)) & 0x7FFFFFFF);
}

bool cDIBSection::CreateDIB(Handle, int32_t lWidth, int32_t lHeight, Handle& hDib) {
  // The header is filled before the size is checked, so after a refusal it still holds the
  // requested size. Only the handle and the bits pointer tell whether pixels exist.
  BitmapHeader_ = {};
  BitmapHeader_.biSize = 40;
  BitmapHeader_.biWidth = lWidth;
  BitmapHeader_.biHeight = lHeight;
  BitmapHeader_.biPlanes = 1;
  BitmapHeader_.biBitCount = 24;
  BitmapHeader_.biSizeImage = int32_t(int64_t(BytesPerScanLine()) * lHeight);
  // Sizes that are not positive, or whose rows pass the cap, make no section: a negative
  // height would give a top-down picture that every reader here takes as bottom-up.
  if (!DibSizeAllowed(lWidth, lHeight)) {
    hDib = 0;
    DIBSectionBitsPtr_ = nullptr;
    return false;
  }
  uint8_t* bits = nullptr;
  hDib = gdi::CreateDIBSection(lWidth, lHeight, 24, {}, &bits);
  DIBSectionBitsPtr_ = hDib ? bits : nullptr;
  return hDib != 0;
}

bool cDIBSection::Create(int32_t lWidth, int32_t lHeight) {
  ClearUp();
  hDc_ = gdi::CreateCompatibleDC(0);
  if (!hDc_) return false;
  if (CreateDIB(hDc_, lWidth, lHeight, hDib_)) {
    // The context's first bitmap is kept because ClearUp must put it back before deleting the
    // section.
    hBmpOld_ = gdi::SelectObject(hDc_, hDib_);
    return true;
  }
  // Without a section the context goes too, so a non-zero hDc_ means that a section was made.
  gdi::DeleteDC(hDc_);
  hDc_ = 0;
  return false;
}

void cDIBSection::ClearUp() {
  if (hDc_) {
    if (hDib_) {
      // The section has to leave the context first, as GDI does not delete a selected bitmap. The
      // handles are zeroed afterwards, so a second call does nothing; BitmapHeader_ keeps its old
      // values.
      gdi::SelectObject(hDc_, hBmpOld_);
      gdi::DeleteObject(hDib_);
    }
    gdi::DeleteDC(hDc_);
  }
  hDib_ = 0;
  hBmpOld_ = 0;
  hDc_ = 0;
  DIBSectionBitsPtr_ = nullptr;
}

void cDIBSection::CreateFromPicture(const qv::draw::Picture* picThis) {
  int32_t w = 0, h = 0;
  if (picThis && picThis->type == qv::draw::PictureType::kBitmap) {
    if (auto info = gdi::GetBitmapInfo(picThis->handle)) {
      w = info->width;
      h = info->height;
    }
  }
  // A null or non-bitmap picture leaves the size at 0 by 0, which Create refuses after emptying
  // the object. Past this line picThis is therefore not null.
  if (!Create(w, h)) return;
  // A copy that cannot be made leaves the object empty: a black picture would otherwise be
  // saved as if it were the caller's.
  bool copied = false;
  if (Handle screen = gdi::GetScreenDC()) {
    Handle dc = gdi::CreateCompatibleDC(screen);
    gdi::ReleaseScreenDC(screen);
    if (dc) {
      // Selection fails if the bitmap is already in another context; copied then stays false.
      if (Handle old = gdi::SelectObject(dc, picThis->handle)) {
        copied = BltFrom(dc, 0, 0, -1, -1, gdi::kSrcCopy);
        gdi::SelectObject(dc, old);
      }
      gdi::DeleteDC(dc);
    }
  }
  if (!copied) ClearUp();
}

bool cDIBSection::CopyToClipboard(const MessageFn& message, bool bAsDIB) {
  Handle screen = gdi::GetScreenDC();
  if (!screen) return false;
  bool result = false;
  Handle dc = gdi::CreateCompatibleDC(screen);
  if (dc) {
    // Asking for a DIB only shows the message and returns false, leaving the clipboard as it was.
    if (bAsDIB) {
      if (message) message("I don't know how to put a DIB on the clipboard! Copy as bitmap instead!!!", qv::com::kMsgOkOnly);
    } else if (Handle bmp = gdi::CreateCompatibleBitmap(screen, Width(), Height())) {
      Handle old = gdi::SelectObject(dc, bmp);
      PaintPicture(dc);
      // The bitmap must be out of the context before the clipboard can take it.
      gdi::SelectObject(dc, old);
      if (gdi::OpenClipboard()) {
        gdi::EmptyClipboard();
        result = gdi::SetClipboardBitmap(bmp);
        gdi::CloseClipboard();
      }
      // After a successful hand-over the system owns the bitmap, so it is deleted here only on
      // failure.
      if (!result) gdi::DeleteObject(bmp);
    }
    gdi::DeleteDC(dc);
  }
  gdi::ReleaseScreenDC(screen);
  return result;
}

void cDIBSection::LoadPictureBlt(Handle lhDC, int32_t lSrcLeft, int32_t lSrcTop, int32_t lSrcWidth, int32_t lSrcHeight,
                                 uint32_t eRop) {
  BltFrom(lhDC, lSrcLeft, lSrcTop, lSrcWidth, lSrcHeight, eRop);
}

bool cDIBSection::BltFrom(Handle lhDC, int32_t lSrcLeft, int32_t lSrcTop, int32_t lSrcWidth, int32_t lSrcHeight,
                          uint32_t eRop) {
  if (!hDc_) return false;
  // A negative size selects the full width or height of this section, not of the source.
  if (lSrcWidth < 0) lSrcWidth = Width();
  if (lSrcHeight < 0) lSrcHeight = Height();
  return gdi::BitBlt(hDc_, 0, 0, lSrcWidth, lSrcHeight, lhDC, lSrcLeft, lSrcTop, eRop);
}

void cDIBSection::PaintPicture(Handle lhDC, int32_t lDestLeft, int32_t lDestTop, int32_t lDestWidth, int32_t lDestHeight,
                               int32_t lSrcLeft, int32_t lSrcTop, uint32_t eRop) {
  if (!hDc_) return;
  if (lDestWidth < 0) lDestWidth = Width();
  if (lDestHeight < 0) lDestHeight = Height();
  gdi::BitBlt(lhDC, lDestLeft, lDestTop, lDestWidth, lDestHeight, hDc_, lSrcLeft, lSrcTop, eRop);
}

void cDIBSection::RandomiseBits(bool bGray) {
  if (!DIBSectionBitsPtr_) return;
  qv::sys::RandomizeTimer();
  const int32_t w = Width(), h = Height(), stride = BytesPerScanLine();
  uint8_t* bits = DIBSectionBitsPtr_;
  // Scales to 0 .. 255 with ties to even: a draw of 0.5 gives 127.5 and so 128.
  auto draw = [] { return uint8_t(RoundEven(double(qv::sys::Rnd()) * 255.0)); };
  if (bGray) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = bits + size_t(y) * size_t(stride) + size_t(x) * 3;
        p[0] = p[1] = p[2] = draw();
      }
  } else {
    // Goes column by column where the grey branch goes row by row. The loop order decides which
    // random number lands on which pixel, so swapping the loops changes the picture.
    for (int32_t x = 0; x < w; ++x)
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = bits + size_t(y) * size_t(stride) + size_t(x) * 3;
        // Bytes are stored blue, green, red, so the noise mixes red and green only.
        p[0] = 0;
        p[1] = draw();
        p[2] = draw();
      }
  }
}

std::unique_ptr<cDIBSection> cDIBSection::Resample(int32_t lNewHeight, int32_t lNewWidth) const {
  auto out = std::make_unique<cDIBSection>();
  // Null means the new size was refused. A source without pixels still yields a section of the new
  // size, with nothing copied into it.
  if (!out->Create(lNewWidth, lNewHeight)) return nullptr;
  if (!DIBSectionBitsPtr_) return out;
  // Equal sizes need the plain copy to stay exact: BilinearResize would scale a width of 4 by 3/4
  // and blend neighbouring pixels.
  if (lNewWidth == Width() && lNewHeight == Height())
    out->LoadPictureBlt(hDc_);
  else
    BilinearResize(*out);
  return out;
}

void cDIBSection::BilinearResize(cDIBSection& target) const {
  const int32_t ws = Width(), hs = Height(), wt = target.Width(), ht = target.Height();
  // Maps target positions onto the span between the first and last source pixels. From width 4 to
  // 8 the scale is 0.375, so x = 7 falls at 2.625, between pixels 2 and 3.
  const float x_scale = float(ws - 1) / float(wt);
  const float y_scale = float(hs - 1) / float(ht);
  const int32_t src_stride = BytesPerScanLine(), dst_stride = target.BytesPerScanLine();
  const uint8_t* src = DIBSectionBitsPtr_;
  uint8_t* dst = target.DIBSectionBitsPtr();
  for (int32_t y = 0; y < ht; ++y) {
    const float fy = float(y) * y_scale;
    // The neighbours are clamped to the last row and column: a 1-pixel source has none, and
    // single precision can round fy up onto the last row.
    const int32_t iy = std::min<int32_t>(int32_t(fy), hs - 1);
    const float dy = fy - float(int32_t(fy));
    const int32_t iy1 = std::min(iy + 1, hs - 1);
    const uint8_t* r0 = src + size_t(iy) * size_t(src_stride);
    const uint8_t* r1 = src + size_t(iy1) * size_t(src_stride);
    uint8_t* out = dst + size_t(y) * size_t(dst_stride);
    for (int32_t x = 0; x < wt; ++x) {
      const float fx = float(x) * x_scale;
      const int32_t ix = std::min<int32_t>(int32_t(fx), ws - 1);
      const float dx = fx - float(int32_t(fx));
      const int32_t ix1 = std::min(ix + 1, ws - 1);
      for (int c = 0; c < 3; ++c) {
        const double p1 = r0[ix * 3 + c], p2 = r0[ix1 * 3 + c], p3 = r1[ix * 3 + c], p4 = r1[ix1 * 3 + c];
        // Blends down the two columns first and then across, rounding at each stage. Values 10 and
        // 13 with dy 0.5 give 11.5 and so 12; rounding only once at the end could change some
        // results.
        const double a = RoundEven(p1 * (1.0 - double(dy)) + p3 * double(dy));
        const double b = RoundEven(p2 * (1.0 - double(dy)) + p4 * double(dy));
        const double v = RoundEven(a * (1.0 - double(dx)) + b * double(dx));
        out[x * 3 + c] = uint8_t(std::clamp(v, 0.0, 255.0));
      }
    }
  }
}

}  // namespace imvarra

#pragma once
// cDIBSection: a 24-bit bottom-up picture whose pixel memory is addressed directly, kept
// selected into a memory device context of its own. Only the library makes and uses these.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/draw/gdi_objects.h"
#include "platform/draw/picture.h"

namespace imvarra {

using qv::draw::gdi::Handle;

// Shows a message box (text, style) through the control that owns the picture.
using MessageFn = std::function<void(const std::string& text, int style)>;

// Whether a 24-bit picture of this size may be made: both sides positive and its padded rows
// within the drawing layer's limit for one bitmap (about 89 million pixels, so a 6000 x 4000
// photograph fits). Checked before any memory is taken.
inline bool DibSizeAllowed(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > qv::draw::gdi::kMaxSide || height > qv::draw::gdi::kMaxSide) return false;
  const int64_t stride = (width * 3 + 3) & ~int64_t(3);
  return uint64_t(stride) * uint64_t(height) <= qv::draw::gdi::kMaxBitmapBytes;
}

struct BitmapHeader {
  int32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  int16_t biPlanes = 0;
  int16_t biBitCount = 0;
  int32_t biCompression = 0;
  int32_t biSizeImage = 0;
};

class cDIBSection {
 public:
  cDIBSection() = default;
  ~cDIBSection() { ClearUp(); }
  cDIBSection(const cDIBSection&) = delete;
  cDIBSection& operator=(const cDIBSection&) = delete;

  bool CopyToClipboard(const MessageFn& message, bool bAsDIB = true);
  void CreateFromPicture(const qv::draw::Picture* picThis);
  bool Create(int32_t lWidth, int32_t lHeight);
  int32_t BytesPerScanLine() const;
  int32_t Width() const { return BitmapHeader_.biWidth; }
  int32_t Height() const { return BitmapHeader_.biHeight; }
  void LoadPictureBlt(Handle lhDC, int32_t lSrcLeft = 0, int32_t lSrcTop = 0, int32_t lSrcWidth = -1,
                      int32_t lSrcHeight = -1, uint32_t eRop = qv::draw::gdi::kSrcCopy);
  void PaintPicture(Handle lhDC, int32_t lDestLeft = 0, int32_t lDestTop = 0, int32_t lDestWidth = -1,
                    int32_t lDestHeight = -1, int32_t lSrcLeft = 0, int32_t lSrcTop = 0,
                    uint32_t eRop = qv::draw::gdi::kSrcCopy);
  Handle hDc() const { return hDc_; }
  Handle hDib() const { return hDib_; }
  uint8_t* DIBSectionBitsPtr() const { return DIBSectionBitsPtr_; }
  void RandomiseBits(bool bGray = false);
  void ClearUp();
  std::unique_ptr<cDIBSection> Resample(int32_t lNewHeight, int32_t lNewWidth) const;

 private:
  // Kept private: a caller could otherwise part the header and the pixel address from the
  // selected section.
  bool CreateDIB(Handle lhDC, int32_t lWidth, int32_t lHeight, Handle& hDib);
  void BilinearResize(cDIBSection& target) const;
  // LoadPictureBlt, telling whether the transfer was made.
  bool BltFrom(Handle lhDC, int32_t lSrcLeft, int32_t lSrcTop, int32_t lSrcWidth, int32_t lSrcHeight, uint32_t eRop);

  Handle hDib_ = 0;
  Handle hBmpOld_ = 0;
  Handle hDc_ = 0;
  uint8_t* DIBSectionBitsPtr_ = nullptr;
  BitmapHeader BitmapHeader_;
};

}  // namespace imvarra

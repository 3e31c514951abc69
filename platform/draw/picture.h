#pragma once
// The standard picture object: a type (none, bitmap, icon, metafile) and a handle. A bitmap
// picture owns its bitmap and deletes it when the last reference goes.
#include <memory>

#include "platform/draw/gdi_objects.h"
#include "platform/draw/image.h"

namespace qv::draw {

enum class PictureType { kNone = 0, kBitmap = 1, kMetafile = 2, kIcon = 3 };

struct Picture {
  PictureType type = PictureType::kNone;
  gdi::Handle handle = 0;
  bool owns_handle = true;

  Picture() = default;
  Picture(PictureType t, gdi::Handle h, bool owns = true) : type(t), handle(h), owns_handle(owns) {}
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

// A bitmap picture of `image`: 8 bits with its palette when the image has palette indexes,
// else 24 bits. Null when the image is empty or too large.
std::shared_ptr<Picture> MakeBitmapPicture(const Image& image);
// A bitmap picture that owns an existing bitmap handle.
std::shared_ptr<Picture> AdoptBitmapPicture(gdi::Handle bitmap);
// The pixels of a bitmap as an Image (top-down, opaque); empty for a bad handle.
Image BitmapToImage(gdi::Handle bitmap);

}  // namespace qv::draw

/*
 * Tells a file's kind by its first bytes and makes a bitmap picture of it. After the path and size
 * checks, a BMP is decoded from the bytes in memory, while a JPEG is read again by path through
 * ReadJPEGToDIB. Content that neither branch accepts ends in Invalid.
 */
#include "imagectl/picture_loader.h"

#include <cstring>
#include <filesystem>

#include "imagectl/jpeg_binding.h"
#include "platform/draw/bmp.h"
#include "platform/draw/picture.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/error.h"

namespace imvarra {

namespace {
constexpr int kErrInvalidPicture = 481;
constexpr size_t kMaxPictureFileBytes = 128u << 20;

[[noreturn]] void Invalid() { throw qv::Error(kErrInvalidPicture, "Invalid picture"); }
}  // namespace

qv::com::PicturePtr LoadPictureFile(const std::string& path) {
  if (path.empty()) return std::make_shared<qv::draw::Picture>();
  if (path.find('\0') != std::string::npos) throw qv::Error(qv::kErrBadFileName, "Bad file name or number");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw qv::Error(qv::kErrFileNotFound, "File not found");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size < 4 || size > kMaxPictureFileBytes) Invalid();
  std::vector<uint8_t> head(4);
  {
    std::vector<uint8_t> bytes = qv::sys::ReadFileBytes(path);
    if (bytes.size() < 4) Invalid();
    if (bytes[0] == 'B' && bytes[1] == 'M') {
      // The one BMP reader knows every header form and checks the size against its cap
      // before it allocates anything.
      qv::draw::Image image;
      try {
        image = qv::draw::DecodeBmp(bytes);
      } catch (const qv::Error&) {
        Invalid();
      }
      qv::com::PicturePtr pic = qv::draw::MakeBitmapPicture(image);
      if (!pic) Invalid();
      return pic;
    }
    // Only these four bytes outlive the block, so the file's buffer is freed before the JPEG
    // reader loads the file itself.
    head.assign(bytes.begin(), bytes.begin() + 4);
  }
  if (head[0] == 0xFF && head[1] == 0xD8) {
    cDIBSection dib;
    int32_t quality = 0;
    // The empty MessageFn keeps the reader from showing message boxes; a failure surfaces as the
    // error thrown here.
    if (!ReadJPEGToDIB(dib, path, quality, {})) Invalid();
    uint8_t* bits = nullptr;
    auto h = qv::draw::gdi::CreateDIBSection(dib.Width(), dib.Height(), 24, {}, &bits);
    if (!h) Invalid();
    // dib clears up its own section on leaving scope, so the picture gets a copy. Equal size and
    // depth give both the same padded rows.
    std::memcpy(bits, dib.DIBSectionBitsPtr(), size_t(dib.BytesPerScanLine()) * size_t(dib.Height()));
    return qv::draw::AdoptBitmapPicture(h);
  }
  Invalid();
}

}  // namespace imvarra

#pragma once
// The one BMP reader and writer. The reader takes uncompressed 1, 4, 8, 16 (5-5-5 and 5-6-5 bit
// fields), 24 and 32-bit files, bottom-up or top-down, and run-length 8-bit and 4-bit files
// (bottom-up), with the 12-byte or a 40-byte-or-longer header. Every header field is checked
// against the bytes present, and the picture's size against the cap before anything is
// allocated.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/draw/gdi_objects.h"
#include "platform/draw/image.h"
#include "platform/sys/error.h"

namespace qv::draw {

// Pictures whose 32-bit pixels would pass the drawing layer's limit for one bitmap (about 67
// million pixels) are refused before anything is allocated.
constexpr uint64_t kMaxBmpImageBytes = gdi::kMaxBitmapBytes;

// Compression values of the run-length forms.
constexpr uint32_t kBmpRle8 = 1;
constexpr uint32_t kBmpRle4 = 2;

// Throws qv::Error(kErrBadFormat, text naming what is wrong) for a damaged or unsupported file.
Image DecodeBmp(std::span<const uint8_t> bytes);
Image LoadBmp(const std::filesystem::path& path);

enum class BmpDepth { k8 = 8, k16 = 16, k24 = 24 };

// 24-bit: the pixels as they are. 16-bit: 5-6-5 bit fields, as a 16-bit screen holds them.
// 8-bit: the image's own palette and indexes when it has them, else the colours quantised to a
// 6x7x6 colour cube.
std::vector<uint8_t> EncodeBmp(const Image& image, BmpDepth depth = BmpDepth::k24);
// Written whole or not at all (see qv::sys::WriteFileAtomic).
void SaveBmp(const Image& image, const std::filesystem::path& path, BmpDepth depth = BmpDepth::k24);

}  // namespace qv::draw

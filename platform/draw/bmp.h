#pragma once
// The one BMP reader and writer: uncompressed 1, 4, 8, 16 (5-5-5 and 5-6-5 bit fields), 24 and
// 32-bit files, bottom-up or top-down. Every header field is checked against the bytes present.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/draw/image.h"
#include "platform/sys/error.h"

namespace qv::draw {

// Pictures above this many pixels per side are refused before anything is allocated.
constexpr int kMaxBmpSide = 16384;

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

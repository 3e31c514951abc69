/*
 * Turns a drawn picture into a PNG file and a PNG file back into a picture, both through libpng.
 * WritePng packs each pixel into three bytes, row by row, and drops the top byte. ReadPng opens
 * the file and sets up libpng, then leaves the decoding to ReadPngRows. Both report failure
 * through their result: false when writing, an empty picture when reading.
 */
#pragma once
// Writes a picture as a PNG file for a person to look at (test artifacts), and reads one back.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/draw/image.h"

namespace qv::test {

inline bool WritePng(const qv::draw::Image& img, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A libpng error in a later call jumps back to this setjmp, which then returns non-zero, so
  // set-up failures and write errors share one way out.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, uint32_t(img.width), uint32_t(img.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(img.width) * 3);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      uint32_t p = img.At(x, y);
      // Pixels are 0xAARRGGBB and the cast keeps the low eight bits: 0xFF102030 is stored as 10,
      // 20, 30 hex.
      row[size_t(x) * 3] = png_byte(p >> 16);
      row[size_t(x) * 3 + 1] = png_byte(p >> 8);
      row[size_t(x) * 3 + 2] = png_byte(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at fclose, so its result decides whether the file
  // counts as written.
  return std::fclose(f) == 0;
}

// Reads a PNG file into opaque 0xAARRGGBB pixels; an empty picture when it cannot be read.
inline void ReadPngRows(png_structp png, png_infop info, std::vector<png_byte>* row, qv::draw::Image* out) {
  png_read_info(png, info);
  // These four requests bring palette, grey, 16-bit and alpha pictures to three bytes a pixel.
  // They must come before png_read_update_info, which makes the row size below reflect them.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  png_read_update_info(png, info);
  const int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
  row->resize(png_get_rowbytes(png, info));
  *out = qv::draw::Image(w, h);
  for (int y = 0; y < h; ++y) {
    png_read_row(png, row->data(), nullptr);
    for (int x = 0; x < w; ++x)
      out->At(x, y) = 0xFF000000u | uint32_t((*row)[size_t(x) * 3]) << 16 | uint32_t((*row)[size_t(x) * 3 + 1]) << 8 |
                      uint32_t((*row)[size_t(x) * 3 + 2]);
  }
  png_read_end(png, nullptr);
}

inline qv::draw::Image ReadPng(const std::filesystem::path& path) {
  // Owned here and filled through pointers, so that libpng's error jump leaves nothing behind.
  std::vector<png_byte> row;
  qv::draw::Image img;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return img;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    // Returns a new empty picture, because img may already hold some of the rows.
    return qv::draw::Image();
  }
  png_init_io(png, f);
  ReadPngRows(png, info, &row, &img);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return img;
}

}  // namespace qv::test

#include "platform/draw/bmp.h"

#include <algorithm>
#include <string>

#include "platform/sys/binary_io.h"

namespace qv::draw {

namespace {

[[noreturn]] void Bad(const std::string& what) { throw Error(kErrBadFormat, "Invalid picture: " + what); }

int MaskShift(uint32_t mask) {
  int s = 0;
  if (!mask) return 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
int MaskBits(uint32_t mask) {
  int n = 0;
  for (; mask; mask >>= 1) n += mask & 1u;
  return n;
}
uint32_t Expand(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int bits = MaskBits(mask);
  uint32_t x = (v & mask) >> MaskShift(mask);
  if (bits >= 8) return x >> (bits - 8);
  // Replicate the high bits so that the full-scale value maps onto 255.
  uint32_t out = 0;
  int have = 0;
  while (have < 8) {
    out = (out << bits) | x;
    have += bits;
  }
  return out >> (have - 8);
}

}  // namespace

Image DecodeBmp(std::span<const uint8_t> bytes) {
  try {
    sys::BinaryReader r(bytes);
    if (r.ReadFixed(2) != "BM") Bad("not a BMP file");
    r.Skip(8);
    uint32_t data_offset = static_cast<uint32_t>(r.ReadLong());
    uint32_t header_size = static_cast<uint32_t>(r.ReadLong());
    int32_t w, h;
    int bpp;
    uint32_t compression = 0, colours_used = 0;
    if (header_size == 12) {
      w = r.ReadInt();
      h = r.ReadInt();
      r.ReadInt();
      bpp = r.ReadInt();
    } else if (header_size >= 40) {
      w = r.ReadLong();
      h = r.ReadLong();
      r.ReadInt();
      bpp = r.ReadInt();
      compression = static_cast<uint32_t>(r.ReadLong());
      r.Skip(12);
      colours_used = static_cast<uint32_t>(r.ReadLong());
      r.Skip(4);
    } else {
      Bad("unknown header size " + std::to_string(header_size));
    }
    bool top_down = h < 0;
    if (h == INT32_MIN) Bad("bad height");
    if (top_down) h = -h;
    if (w <= 0 || h <= 0 || w > kMaxBmpSide || h > kMaxBmpSide) Bad("bad size " + std::to_string(w) + "x" + std::to_string(h));
    uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
    if (compression == 3 && (bpp == 16 || bpp == 32)) {
      if (header_size >= 52) {
        rmask = static_cast<uint32_t>(r.ReadLong());
        gmask = static_cast<uint32_t>(r.ReadLong());
        bmask = static_cast<uint32_t>(r.ReadLong());
        if (header_size >= 56) amask = static_cast<uint32_t>(r.ReadLong());
      } else {
        // Masks follow a 40-byte header.
        rmask = static_cast<uint32_t>(r.ReadLong());
        gmask = static_cast<uint32_t>(r.ReadLong());
        bmask = static_cast<uint32_t>(r.ReadLong());
      }
    } else if (compression != 0) {
      Bad("compressed BMP files are not supported");
    } else if (bpp == 16) {
      rmask = 0x7C00;
      gmask = 0x03E0;
      bmask = 0x001F;
    } else if (bpp == 32) {
      rmask = 0x00FF0000;
      gmask = 0x0000FF00;
      bmask = 0x000000FF;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Bad("unsupported depth " + std::to_string(bpp));
    Image img(w, h);
    if (bpp <= 8) {
      size_t entries = colours_used ? colours_used : (1u << bpp);
      if (entries > 256) Bad("bad palette size");
      sys::BinaryReader pr(bytes);
      pr.Skip(14 + header_size);
      size_t entry_size = header_size == 12 ? 3 : 4;
      img.palette.resize(entries);
      for (size_t i = 0; i < entries; ++i) {
        uint8_t b = pr.ReadByte(), g = pr.ReadByte(), rr = pr.ReadByte();
        if (entry_size == 4) pr.ReadByte();
        img.palette[i] = 0xFF000000u | (uint32_t(rr) << 16) | (uint32_t(g) << 8) | b;
      }
      img.indexes.assign(size_t(w) * size_t(h), 0);
    }
    size_t stride = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
    if (data_offset > bytes.size() || stride * size_t(h) > bytes.size() - data_offset) Bad("pixel data cut short");
    const uint8_t* base = bytes.data() + data_offset;
    for (int row = 0; row < h; ++row) {
      int y = top_down ? row : h - 1 - row;
      const uint8_t* p = base + stride * size_t(row);
      for (int x = 0; x < w; ++x) {
        uint32_t argb;
        if (bpp <= 8) {
          int per_byte = 8 / bpp;
          uint8_t byte = p[x / per_byte];
          int shift = 8 - bpp * (x % per_byte + 1);
          uint8_t idx = static_cast<uint8_t>((byte >> shift) & ((1 << bpp) - 1));
          if (idx >= img.palette.size()) Bad("palette index out of range");
          img.indexes[size_t(y) * size_t(w) + size_t(x)] = idx;
          argb = img.palette[idx];
        } else if (bpp == 24) {
          const uint8_t* q = p + size_t(x) * 3;
          argb = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
        } else {
          uint32_t v = bpp == 16 ? uint32_t(p[x * 2] | (p[x * 2 + 1] << 8))
                                 : uint32_t(p[x * 4] | (p[x * 4 + 1] << 8) | (p[x * 4 + 2] << 16) | (uint32_t(p[x * 4 + 3]) << 24));
          uint32_t a = amask ? Expand(v, amask) : 0xFF;
          argb = (a << 24) | (Expand(v, rmask) << 16) | (Expand(v, gmask) << 8) | Expand(v, bmask);
        }
        img.At(x, y) = argb;
      }
    }
    return img;
  } catch (const sys::ShortRead&) {
    Bad("file cut short");
  }
}

Image LoadBmp(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes = sys::ReadFileBytes(path);
  try {
    return DecodeBmp(bytes);
  } catch (const Error& e) {
    throw Error(e.number(), std::string(e.what()) + " (" + path.string() + ")");
  }
}

std::vector<uint8_t> EncodeBmp(const Image& image, BmpDepth depth) {
  if (image.Empty()) throw Error(kErrInvalidCall, "Invalid picture: empty");
  int bpp = static_cast<int>(depth);
  int w = image.width, h = image.height;
  size_t stride = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> indexes;
  if (depth == BmpDepth::k8) {
    if (!image.palette.empty() && image.indexes.size() == image.pixels.size() && image.palette.size() <= 256) {
      palette = image.palette;
      indexes = image.indexes;
    } else {
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
          for (int b = 0; b < 6; ++b)
            palette.push_back(0xFF000000u | (uint32_t(r * 51) << 16) | (uint32_t(g * 255 / 6) << 8) | uint32_t(b * 51));
      indexes.resize(image.pixels.size());
      for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t c = image.pixels[i];
        int r = ((c >> 16) & 0xFF) * 5 / 255, g = ((c >> 8) & 0xFF) * 6 / 255, b = (c & 0xFF) * 5 / 255;
        indexes[i] = static_cast<uint8_t>(r * 42 + g * 6 + b);
      }
    }
  }
  uint32_t header = depth == BmpDepth::k16 ? 40 + 12 : 40;
  uint32_t pal_bytes = static_cast<uint32_t>(palette.size() * 4);
  uint32_t offset = 14 + header + pal_bytes;
  sys::BinaryWriter out;
  out.WriteFixed("BM", 2);
  out.WriteLong(static_cast<int32_t>(offset + stride * size_t(h)));
  out.WriteLong(0);
  out.WriteLong(static_cast<int32_t>(offset));
  out.WriteLong(40);
  out.WriteLong(w);
  out.WriteLong(h);
  out.WriteInt(1);
  out.WriteInt(static_cast<int16_t>(bpp));
  out.WriteLong(depth == BmpDepth::k16 ? 3 : 0);
  out.WriteLong(static_cast<int32_t>(stride * size_t(h)));
  out.WriteLong(3780);
  out.WriteLong(3780);
  out.WriteLong(static_cast<int32_t>(palette.size()));
  out.WriteLong(0);
  if (depth == BmpDepth::k16) {
    out.WriteLong(0xF800);
    out.WriteLong(0x07E0);
    out.WriteLong(0x001F);
  }
  for (uint32_t c : palette) {
    out.WriteByte(c & 0xFF);
    out.WriteByte((c >> 8) & 0xFF);
    out.WriteByte((c >> 16) & 0xFF);
    out.WriteByte(0);
  }
  std::vector<uint8_t> row(stride);
  for (int y = h - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < w; ++x) {
      uint32_t c = image.At(x, y);
      uint8_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      switch (depth) {
        case BmpDepth::k24:
          row[size_t(x) * 3] = b;
          row[size_t(x) * 3 + 1] = g;
          row[size_t(x) * 3 + 2] = r;
          break;
        case BmpDepth::k16: {
          uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
          row[size_t(x) * 2] = v & 0xFF;
          row[size_t(x) * 2 + 1] = v >> 8;
          break;
        }
        case BmpDepth::k8:
          row[size_t(x)] = indexes[size_t(y) * size_t(w) + size_t(x)];
          break;
      }
    }
    out.WriteBytes(row.data(), row.size());
  }
  return out.Take();
}

void SaveBmp(const Image& image, const std::filesystem::path& path, BmpDepth depth) {
  std::vector<uint8_t> bytes = EncodeBmp(image, depth);
  sys::WriteFileAtomic(path, bytes);
}

}  // namespace qv::draw

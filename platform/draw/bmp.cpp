/*
 * Turns BMP bytes into an Image and back. DecodeBmp checks header, size, masks, depth and pixel
 * extent before it reads the palette and allocates the picture, then fills it from run-length
 * data, packed indexes or direct colours. Pictures of 8 bits or fewer keep their palette and
 * indexes beside the 32-bit pixels, and EncodeBmp reuses them for 8-bit output. Data the decoder
 * refuses raises kErrBadFormat through Bad; LoadBmp and SaveBmp add the file access.
 */
#include "platform/draw/bmp.h"

#include <algorithm>
#include <string>

#include "platform/sys/binary_io.h"

namespace qv::draw {

namespace {

[[noreturn]] void Bad(const std::string& what) { throw Error(kErrBadFormat, "Invalid picture: " + what); }

// Counts the zero bits below the mask, 10 for 0x7C00. A zero mask has no set bit to stop the loop,
// hence the early return.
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
// Extracts one channel and scales it to 0..255. Mask 0x7C00 has 5 bits: the value 16 is repeated
// as 10000 10000 (528, 10 bits) and shifted right by 2 to give 132, while 31 gives 255. Channels
// wider than 8 bits keep their top 8, and an absent mask gives 0.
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

// Run-length data (8-bit or 4-bit indexes) into `indexes`, row 0 the top of the picture. The
// file's rows run bottom-up. Pixels that a delta or a line end skips keep index 0.
void DecodeRle(std::span<const uint8_t> data, int bpp, int w, int h, size_t palette_size, std::vector<uint8_t>& indexes) {
  size_t at = 0;
  int x = 0, row = 0;  // row counts from the bottom
  auto next = [&]() -> uint8_t {
    if (at >= data.size()) Bad("run-length data cut short");
    return data[at++];
  };
  // Maps the bottom-up row onto top-down storage. Only the palette index is checked here, so room
  // must have been called first for the pixels about to be written.
  auto put = [&](uint8_t index) {
    if (index >= palette_size) Bad("palette index out of range");
    indexes[size_t(h - 1 - row) * size_t(w) + size_t(x)] = index;
    ++x;
  };
  // After a full row x equals w and nothing wraps by itself, so further pixels are refused until
  // an end of line resets x.
  auto room = [&](int n) {
    if (row >= h) Bad("run-length data passes the last row");
    if (n > w - x) Bad("run-length data passes the right edge");
  };
  for (;;) {
    // Data may end once the last row is whole.
    if (at >= data.size() && (row >= h || (row == h - 1 && x == w))) return;
    const uint8_t count = next();
    const uint8_t code = next();
    if (count > 0) {
      room(count);
      // In 4-bit form the code byte holds two indexes used in turn: 0xAB with count 5 gives A, B,
      // A, B, A.
      for (int i = 0; i < count; ++i)
        put(bpp == 8 ? code : uint8_t(i % 2 == 0 ? code >> 4 : code & 0x0F));
      continue;
    }
    switch (code) {
      case 0:  // end of line
        if (row < h) ++row;
        x = 0;
        break;
      case 1:  // end of picture
        return;
      case 2: {  // delta: right and up
        const int dx = next(), dy = next();
        if (dx > w - x) Bad("run-length delta passes the right edge");
        // A delta with dy of 0 passes even when row is already h, as after the last end of line,
        // since it writes nothing.
        if (dy > 0 && row + dy >= h) Bad("run-length delta passes the last row");
        x += dx;
        row += dy;
        break;
      }
      default: {  // literal indexes, padded to a 16-bit boundary
        const int n = code;
        room(n);
        // Two 4-bit indexes share a byte: n = 5 takes 3 bytes, an odd number, so one padding byte
        // follows.
        const size_t bytes = bpp == 8 ? size_t(n) : size_t(n + 1) / 2;
        for (int i = 0; i < n; ++i) {
          if (bpp == 8) {
            put(next());
          } else {
            const uint8_t b = i % 2 == 0 ? next() : data[at - 1];
            put(uint8_t(i % 2 == 0 ? b >> 4 : b & 0x0F));
          }
        }
        if (bytes % 2) next();
      }
    }
  }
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
      // The small header's sides are unsigned.
      w = static_cast<uint16_t>(r.ReadInt());
      h = static_cast<uint16_t>(r.ReadInt());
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
    // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the negation.
    if (h == INT32_MIN) Bad("bad height");
    if (top_down) h = -h;
    // Past this check both sides lie between 1 and 2^31 - 1, so the 64-bit product times 4 cannot
    // wrap.
    if (w <= 0 || h <= 0) Bad("bad size " + std::to_string(w) + "x" + std::to_string(h));
    // The largest buffer made for the picture is its 32-bit pixels; nothing is allocated before
    // they are known to fit.
    if (uint64_t(w) * uint64_t(h) * 4 > kMaxBmpImageBytes)
      Bad("too large " + std::to_string(w) + "x" + std::to_string(h));
    const bool rle = compression == kBmpRle8 || compression == kBmpRle4;
    uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
    // Bit fields are accepted at 16 and 32 bits only; at other depths the value 3 falls through to
    // the unsupported error. In both header forms the masks start at byte 54.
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
    } else if (rle) {
      if (bpp != (compression == kBmpRle8 ? 8 : 4)) Bad("run-length form does not match " + std::to_string(bpp) + " bits");
      if (top_down) Bad("run-length picture stored top-down");
    } else if (compression != 0) {
      Bad("compression " + std::to_string(compression) + " is not supported");
    } else if (bpp == 16) {
      rmask = 0x7C00;
      gmask = 0x03E0;
      bmask = 0x001F;
    } else if (bpp == 32) {
      // Without bit fields the fourth byte is reserved: the picture stays opaque.
      rmask = 0x00FF0000;
      gmask = 0x0000FF00;
      bmask = 0x000000FF;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Bad("unsupported depth " + std::to_string(bpp));
    // This check must precede the next one, whose unsigned subtraction would otherwise wrap.
    // Run-length data has no length known in advance, so DecodeRle checks it while reading.
    if (data_offset > bytes.size()) Bad("pixel data cut short");
    // Rows are padded to 4 bytes: 3 pixels at 24 bits give (72 + 31) / 32 * 4 = 12 bytes, 9 of
    // them used.
    const size_t stride = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
    if (!rle && stride * size_t(h) > bytes.size() - data_offset) Bad("pixel data cut short");
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
      size_t entries = colours_used ? colours_used : (1u << bpp);
      // The small header gives no count: its table fills the gap before the pixels.
      if (header_size == 12 && data_offset >= 14 + 12) entries = std::min<size_t>(entries, (data_offset - 14 - 12) / 3);
      if (entries > 256) Bad("bad palette size");
      sys::BinaryReader pr(bytes);
      pr.Skip(14 + header_size);
      size_t entry_size = header_size == 12 ? 3 : 4;
      palette.resize(entries);
      for (size_t i = 0; i < entries; ++i) {
        uint8_t b = pr.ReadByte(), g = pr.ReadByte(), rr = pr.ReadByte();
        if (entry_size == 4) pr.ReadByte();
        palette[i] = 0xFF000000u | (uint32_t(rr) << 16) | (uint32_t(g) << 8) | b;
      }
    }
    Image img(w, h);
    const uint8_t* base = bytes.data() + data_offset;
    if (bpp <= 8) {
      img.palette = std::move(palette);
      img.indexes.assign(size_t(w) * size_t(h), 0);
      if (rle) {
        DecodeRle(bytes.subspan(data_offset), bpp, w, h, img.palette.size(), img.indexes);
      } else {
        const int per_byte = 8 / bpp;
        for (int row = 0; row < h; ++row) {
          const int y = top_down ? row : h - 1 - row;
          const uint8_t* p = base + stride * size_t(row);
          for (int x = 0; x < w; ++x) {
            // The leftmost pixel sits in the highest bits: at 4 bits x = 0 shifts by 4 and x = 1
            // by 0; at 1 bit x = 0 shifts by 7.
            const int shift = 8 - bpp * (x % per_byte + 1);
            const uint8_t idx = static_cast<uint8_t>((p[x / per_byte] >> shift) & ((1 << bpp) - 1));
            if (idx >= img.palette.size()) Bad("palette index out of range");
            img.indexes[size_t(y) * size_t(w) + size_t(x)] = idx;
          }
        }
      }
      for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = img.palette[img.indexes[i]];
      return img;
    }
    for (int row = 0; row < h; ++row) {
      int y = top_down ? row : h - 1 - row;
      const uint8_t* p = base + stride * size_t(row);
      for (int x = 0; x < w; ++x) {
        uint32_t argb;
        if (bpp == 24) {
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
  // Reading the file stays outside the try, so only decoding errors gain the path here; their
  // number is kept.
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
    // A picture that has a palette and one index per pixel is written from those, so its pixel
    // colours do not affect 8-bit output.
    if (!image.palette.empty() && image.indexes.size() == image.pixels.size() && image.palette.size() <= 256) {
      palette = image.palette;
      indexes = image.indexes;
    } else {
      // Otherwise a fixed set of 6 x 7 x 6 = 252 colours is built with blue changing fastest, then
      // green, then red, the order the index formula below relies on.
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
          for (int b = 0; b < 6; ++b)
            palette.push_back(0xFF000000u | (uint32_t(r * 51) << 16) | (uint32_t(g * 255 / 6) << 8) | uint32_t(b * 51));
      indexes.resize(image.pixels.size());
      for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t c = image.pixels[i];
        // Each channel is rounded down to a level: 0xFF8000 gives r = 5, g = 128 * 6 / 255 = 3 and
        // b = 0, so index 5 * 42 + 3 * 6 = 228, whose palette colour is 0xFF7F00.
        int r = ((c >> 16) & 0xFF) * 5 / 255, g = ((c >> 8) & 0xFF) * 6 / 255, b = (c & 0xFF) * 5 / 255;
        indexes[i] = static_cast<uint8_t>(r * 42 + g * 6 + b);
      }
    }
  }
  // The 12 extra bytes are the three masks written after the 40-byte header; 16-bit pixels then
  // start at 14 + 52 = 66.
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
  // A positive height declares bottom-up rows, so the row loop must run from h - 1 down to 0.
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
          // Packs 5, 6 and 5 bits to match the masks written above: 0xFF8000 becomes 31, 32 and 0,
          // or 0xFC00, stored low byte first.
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
  // Encoding finishes before the file is touched, so an empty picture throws and leaves an
  // existing file as it was.
  std::vector<uint8_t> bytes = EncodeBmp(image, depth);
  sys::WriteFileAtomic(path, bytes);
}

}  // namespace qv::draw

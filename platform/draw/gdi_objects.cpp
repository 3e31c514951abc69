/*
 * Keeps bitmaps, drawing contexts and a one-bitmap clipboard in memory behind integer handles,
 * following the rules of Windows GDI. A bitmap is created, selected into a context, copied with
 * BitBlt between contexts and deleted once no context or clipboard holds it. All of this state
 * sits in one table under one lock. Pixels are stored bottom row first, blue byte first, with rows
 * padded to four bytes, while pixel coordinates count from the top. The Picture functions at the
 * end build on these handles to convert to and from Image.
 */
#include "platform/draw/gdi_objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <map>
#include <mutex>

#include "platform/draw/picture.h"

namespace qv::draw::gdi {

namespace {

// Pixel memory from calloc: fresh pages come zeroed from the system without a second pass.
class ZeroedBytes {
 public:
  ZeroedBytes() = default;
  // If the allocation fails the copy is left empty, with a null pointer and size 0.
  ZeroedBytes(const ZeroedBytes& o) {
    if (o.size_ && Allocate(o.size_)) std::memcpy(p_, o.p_, o.size_);
  }
  ZeroedBytes(ZeroedBytes&& o) noexcept : p_(std::exchange(o.p_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  // Taking the argument by value serves copy and move alike; the old memory is freed when o goes
  // out of scope.
  ZeroedBytes& operator=(ZeroedBytes o) noexcept {
    std::swap(p_, o.p_);
    std::swap(size_, o.size_);
    return *this;
  }
  ~ZeroedBytes() { std::free(p_); }
  // Drops the previous block first, so old contents are gone even when the new allocation fails.
  bool Allocate(size_t n) {
    std::free(p_);
    p_ = static_cast<uint8_t*>(std::calloc(n, 1));
    size_ = p_ ? n : 0;
    return p_ != nullptr;
  }
  uint8_t* data() const { return p_; }

 private:
  uint8_t* p_ = nullptr;
  size_t size_ = 0;
};

// The pixel layout follows from info; the other fields decide who may select or delete the bitmap.
struct Bitmap {
  BitmapInfo info;
  ZeroedBytes bits;
  std::vector<uint32_t> palette;  // 256 entries for 8 bits
  Handle selected_in = 0;         // the context holding it, 0 when none
  bool stock = false;
};

// A screen context has no bitmap selected; a memory context starts with the stock bitmap.
struct Dc {
  bool screen = false;
  Handle selected = 0;
};

struct Table {
  // Recursive because some functions call others that lock again, such as EmptyClipboard calling
  // DeleteObject.
  std::recursive_mutex mutex;
  std::map<Handle, Bitmap> bitmaps;
  std::map<Handle, Dc> dcs;
  // Bitmaps and contexts draw from the same counter, so one value never names both, and 0 is free
  // to mean failure or none.
  Handle next = 0x100;
  Handle stock = 0;
  int screen_depth = 32;
  bool clipboard_open = false;
  Handle clipboard = 0;
};

Table& T() {
  static Table t;
  return t;
}

// Takes no lock itself; callers hold it. The pointer stays good until that bitmap is erased,
// because map nodes do not move.
Bitmap* FindBitmap(Handle h) {
  auto it = T().bitmaps.find(h);
  return it == T().bitmaps.end() ? nullptr : &it->second;
}

Dc* FindDc(Handle h) {
  auto it = T().dcs.find(h);
  return it == T().dcs.end() ? nullptr : &it->second;
}

bool ValidDepth(int bpp) { return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// Returns 0 for a bad size, a bad depth or failed memory. The sizes are computed in 64 bits so the
// limit is tested before anything can overflow.
Handle MakeBitmap(int w, int h, int bpp, const std::vector<uint32_t>& palette, bool stock = false) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || !ValidDepth(bpp)) return 0;
  // Rounds the row up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, 12 bytes.
  const uint64_t stride = (uint64_t(w) * uint64_t(bpp) + 31) / 32 * 4;
  const uint64_t bytes = stride * uint64_t(h);
  if (bytes > kMaxBitmapBytes) return 0;
  Bitmap b;
  b.info = {w, h, bpp, int(stride)};
  if (!b.bits.Allocate(size_t(bytes))) return 0;
  if (bpp == 8) {
    // Padded with black to 256 entries, so that any pixel byte is a valid index in ReadPixel.
    b.palette.assign(256, 0);
    std::copy_n(palette.begin(), std::min<size_t>(palette.size(), 256), b.palette.begin());
  }
  b.stock = stock;
  Handle id = T().next++;
  T().bitmaps.emplace(id, std::move(b));
  return id;
}

// The 1x1 bitmap that new memory contexts start with, made on first need. Many contexts share it,
// so its selected_in is not tracked and it cannot be deleted.
Handle Stock() {
  if (!T().stock) T().stock = MakeBitmap(1, 1, 32, {}, true);
  return T().stock;
}

// Returns 0xRRGGBB. The caller must keep x and y_top inside the bitmap; nothing is checked here.
uint32_t ReadPixel(const Bitmap& b, int x, int y_top) {
  const uint8_t* row = b.bits.data() + size_t(b.info.height - 1 - y_top) * size_t(b.info.stride);
  switch (b.info.bpp) {
    case 8: return b.palette[row[x]] & 0xFFFFFF;
    case 16: {
      uint16_t v = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
      uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, bl = v & 31;
      // Repeats the high bits in the low ones so the full range is reached: 31 becomes 248 | 7 =
      // 255, and 16 becomes 128 | 4 = 132.
      return RgbOf(uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(bl << 3 | bl >> 2));
    }
    case 24: return RgbOf(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: return RgbOf(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
}

// Smallest squared distance in RGB. On a tie the lowest index wins, and an empty palette gives 0.
int Nearest(const std::vector<uint32_t>& palette, uint32_t rgb) {
  int best = 0;
  long best_d = -1;
  const int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int pr = palette[i] >> 16 & 255, pg = palette[i] >> 8 & 255, pb = palette[i] & 255;
    const long d = long(r - pr) * (r - pr) + long(g - pg) * (g - pg) + long(b - pb) * (b - pb);
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  return best;
}

// Nearest-entry lookups are cached per table, since pictures repeat their colours.
class NearestCache {
 public:
  explicit NearestCache(const std::vector<uint32_t>& palette) : palette_(palette) {}
  uint8_t operator()(uint32_t rgb) {
    auto it = cache_.find(rgb);
    if (it != cache_.end()) return it->second;
    uint8_t v = uint8_t(Nearest(palette_, rgb));
    cache_.emplace(rgb, v);
    return v;
  }

 private:
  // Held by reference, so the palette must outlive the cache and stay unchanged while it is used.
  const std::vector<uint32_t>& palette_;
  std::map<uint32_t, uint8_t> cache_;
};

// The counterpart of ReadPixel, with the same row flip. The nearest argument is used only for
// 8-bit bitmaps and must not be null there.
void WritePixel(Bitmap& b, int x, int y_top, uint32_t rgb, NearestCache* nearest) {
  uint8_t* row = b.bits.data() + size_t(b.info.height - 1 - y_top) * size_t(b.info.stride);
  const uint8_t r = rgb >> 16 & 255, g = rgb >> 8 & 255, bl = rgb & 255;
  switch (b.info.bpp) {
    case 8: row[x] = (*nearest)(rgb); break;
    case 16: {
      // Drops the low bits of each channel: (255, 128, 0) gives 31, 32 and 0, packed as 0xFC00 and
      // stored low byte first.
      uint16_t v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | bl >> 3);
      row[2 * x] = uint8_t(v & 255);
      row[2 * x + 1] = uint8_t(v >> 8);
      break;
    }
    case 24:
      row[3 * x] = bl;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
      break;
    default:
      row[4 * x] = bl;
      row[4 * x + 1] = g;
      row[4 * x + 2] = r;
      row[4 * x + 3] = 0;
      break;
  }
}

}  // namespace

uint32_t RgbOf(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

int ScreenDepth() {
  std::lock_guard lock(T().mutex);
  return T().screen_depth;
}

// Other depths are ignored and leave the old one in place. Existing bitmaps keep their format.
void SetScreenDepth(int bpp) {
  std::lock_guard lock(T().mutex);
  if (bpp == 16 || bpp == 24 || bpp == 32) T().screen_depth = bpp;
}

Handle GetScreenDC() {
  std::lock_guard lock(T().mutex);
  Handle id = T().next++;
  T().dcs.emplace(id, Dc{true, 0});
  return id;
}

bool ReleaseScreenDC(Handle dc) {
  std::lock_guard lock(T().mutex);
  Dc* d = FindDc(dc);
  if (!d || !d->screen) return false;
  T().dcs.erase(dc);
  return true;
}

// The argument is only checked to be 0 or a live context; nothing is copied from it.
Handle CreateCompatibleDC(Handle compatible_with) {
  std::lock_guard lock(T().mutex);
  if (compatible_with != 0 && !FindDc(compatible_with)) return 0;
  Handle stock = Stock();
  Handle id = T().next++;
  T().dcs.emplace(id, Dc{false, stock});
  return id;
}

bool DeleteDC(Handle dc) {
  std::lock_guard lock(T().mutex);
  Dc* d = FindDc(dc);
  if (!d) return false;
  // Frees the bitmap from the context first, otherwise it would count as selected for good and
  // could not be deleted.
  if (Bitmap* b = FindBitmap(d->selected); b && !b->stock) b->selected_in = 0;
  T().dcs.erase(dc);
  return true;
}

// Returns the previous bitmap, which the caller can select again later, or 0 on failure.
Handle SelectObject(Handle dc, Handle bitmap) {
  std::lock_guard lock(T().mutex);
  Dc* d = FindDc(dc);
  Bitmap* b = FindBitmap(bitmap);
  if (!d || d->screen || !b) return 0;
  // A bitmap can be in one context at a time; only the stock bitmap is exempt.
  if (!b->stock && b->selected_in != 0 && b->selected_in != dc) return 0;
  Handle old = d->selected;
  // The old bitmap is released before the new one is marked, so selecting the bitmap already held
  // leaves it correctly marked.
  if (Bitmap* ob = FindBitmap(old); ob && !ob->stock) ob->selected_in = 0;
  d->selected = bitmap;
  if (!b->stock) b->selected_in = dc;
  return old;
}

Handle SelectedBitmap(Handle dc) {
  std::lock_guard lock(T().mutex);
  Dc* d = FindDc(dc);
  return d ? d->selected : 0;
}

// The address stored in bits belongs to the bitmap and holds until it is deleted. On failure it is
// set to null and the result is 0.
Handle CreateDIBSection(int width, int height, int bpp, const std::vector<uint32_t>& palette, uint8_t** bits) {
  std::lock_guard lock(T().mutex);
  Handle h = MakeBitmap(width, height, bpp, palette);
  if (bits) *bits = h ? FindBitmap(h)->bits.data() : nullptr;
  return h;
}

Handle CreateCompatibleBitmap(Handle dc, int width, int height) {
  std::lock_guard lock(T().mutex);
  Dc* d = FindDc(dc);
  if (!d) return 0;
  int bpp = T().screen_depth;
  std::vector<uint32_t> palette;
  // Takes depth and colours from the selected bitmap. The stock bitmap does not count, so a fresh
  // context gets the screen depth.
  if (Bitmap* sel = FindBitmap(d->selected); sel && !sel->stock) {
    bpp = sel->info.bpp;
    palette = sel->palette;
  }
  return MakeBitmap(width, height, bpp, palette);
}

bool DeleteObject(Handle bitmap) {
  std::lock_guard lock(T().mutex);
  Bitmap* b = FindBitmap(bitmap);
  // Refused while a context or the clipboard still holds the bitmap, so neither is left with a
  // dead handle.
  if (!b || b->stock || b->selected_in != 0 || bitmap == T().clipboard) return false;
  T().bitmaps.erase(bitmap);
  return true;
}

std::optional<BitmapInfo> GetBitmapInfo(Handle bitmap) {
  std::lock_guard lock(T().mutex);
  Bitmap* b = FindBitmap(bitmap);
  if (!b) return std::nullopt;
  return b->info;
}

uint8_t* BitmapBits(Handle bitmap) {
  std::lock_guard lock(T().mutex);
  Bitmap* b = FindBitmap(bitmap);
  return b ? b->bits.data() : nullptr;
}

std::vector<uint32_t> BitmapPalette(Handle bitmap) {
  std::lock_guard lock(T().mutex);
  Bitmap* b = FindBitmap(bitmap);
  return b ? b->palette : std::vector<uint32_t>{};
}

bool IsBitmap(Handle h) {
  std::lock_guard lock(T().mutex);
  return FindBitmap(h) != nullptr;
}

size_t LiveObjectCount() {
  std::lock_guard lock(T().mutex);
  // The shared stock bitmap is left out, so the count returns to 0 once callers have deleted
  // everything they made.
  return T().bitmaps.size() + T().dcs.size() - (T().stock ? 1 : 0);
}

// False for another raster operation or a context without a bitmap, which includes screen
// contexts. An empty or fully clipped block is a success that copies nothing.
bool BitBlt(Handle dst_dc, int x, int y, int w, int h, Handle src_dc, int sx, int sy, uint32_t rop) {
  std::lock_guard lock(T().mutex);
  if (rop != kSrcCopy) return false;
  Dc* dd = FindDc(dst_dc);
  Dc* sd = FindDc(src_dc);
  if (!dd || !sd) return false;
  Bitmap* db = FindBitmap(dd->selected);
  Bitmap* sb = FindBitmap(sd->selected);
  if (!db || !sb) return false;
  if (w <= 0 || h <= 0) return true;
  // Clip the block to the source and the destination alike.
  long x0 = 0, y0 = 0, x1 = w, y1 = h;
  // The bounds are offsets inside the block. With x = -3, sx = 2, w = 10 and a destination 5 wide,
  // x0 is 3 and x1 at most 8, so source columns from 5 on land in destination columns from 0 on.
  x0 = std::max({x0, -long(x), -long(sx)});
  y0 = std::max({y0, -long(y), -long(sy)});
  x1 = std::min({x1, long(db->info.width) - x, long(sb->info.width) - sx});
  y1 = std::min({y1, long(db->info.height) - y, long(sb->info.height) - sy});
  if (x0 >= x1 || y0 >= y1) return true;
  NearestCache nearest(db->palette);
  if (db == sb) {
    // Overlapping copy within one bitmap: go through a copy of the source.
    Bitmap copy = *sb;
    for (long j = y0; j < y1; ++j)
      for (long i = x0; i < x1; ++i)
        WritePixel(*db, int(x + i), int(y + j), ReadPixel(copy, int(sx + i), int(sy + j)), &nearest);
    return true;
  }
  const int sbpp = sb->info.bpp, dbpp = db->info.bpp;
  // Flips block row j, counted from the top, into the bottom-up storage.
  auto src_row = [&](long j) {
    return sb->bits.data() + size_t(sb->info.height - 1 - (sy + j)) * size_t(sb->info.stride);
  };
  auto dst_row = [&](long j) {
    return db->bits.data() + size_t(db->info.height - 1 - (y + j)) * size_t(db->info.stride);
  };
  // The common cases row by row: the same format, and a 5-6-5 screen into a 24-bit picture.
  if (sbpp == dbpp && sbpp != 8) {
    const size_t bytes_pp = size_t(sbpp / 8);
    for (long j = y0; j < y1; ++j)
      std::memcpy(dst_row(j) + size_t(x + x0) * bytes_pp, src_row(j) + size_t(sx + x0) * bytes_pp,
                  size_t(x1 - x0) * bytes_pp);
    return true;
  }
  if (sbpp == 16 && dbpp == 24) {
    for (long j = y0; j < y1; ++j) {
      const uint8_t* in = src_row(j) + size_t(sx + x0) * 2;
      uint8_t* out = dst_row(j) + size_t(x + x0) * 3;
      for (long i = x0; i < x1; ++i, in += 2, out += 3) {
        const unsigned v = unsigned(in[0]) | unsigned(in[1]) << 8;
        const unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        // The same bit expansion as in ReadPixel, so both paths give identical colours.
        out[0] = uint8_t(b << 3 | b >> 2);
        out[1] = uint8_t(g << 2 | g >> 4);
        out[2] = uint8_t(r << 3 | r >> 2);
      }
    }
    return true;
  }
  for (long j = y0; j < y1; ++j)
    for (long i = x0; i < x1; ++i)
      WritePixel(*db, int(x + i), int(y + j), ReadPixel(*sb, int(sx + i), int(sy + j)), &nearest);
  return true;
}

// Reads one row as palette indexes. scan_line counts from the bottom, as the rows are stored, and
// out needs room for the bitmap's width in bytes.
bool GetDIBits8(Handle bitmap, int scan_line, uint8_t* out, std::vector<uint32_t>* palette,
                const std::vector<uint32_t>& cube) {
  std::lock_guard lock(T().mutex);
  Bitmap* b = FindBitmap(bitmap);
  if (!b || scan_line < 0 || scan_line >= b->info.height || !out) return false;
  const int top_row = b->info.height - 1 - scan_line;
  if (b->info.bpp == 8) {
    // An 8-bit bitmap gives its own indexes and its own palette; cube plays no part.
    std::copy_n(b->bits.data() + size_t(scan_line) * size_t(b->info.stride), b->info.width, out);
    if (palette) *palette = b->palette;
    return true;
  }
  NearestCache nearest(cube);
  for (int x = 0; x < b->info.width; ++x) out[x] = nearest(ReadPixel(*b, x, top_row));
  if (palette) {
    *palette = cube;
    // Callers get 256 entries here too, filled up with black or cut off.
    palette->resize(256, 0);
  }
  return true;
}

// Only one opening at a time; a second call fails until CloseClipboard.
bool OpenClipboard() {
  std::lock_guard lock(T().mutex);
  if (T().clipboard_open) return false;
  T().clipboard_open = true;
  return true;
}

bool EmptyClipboard() {
  std::lock_guard lock(T().mutex);
  if (!T().clipboard_open) return false;
  Handle old = T().clipboard;
  // Cleared before the delete, since DeleteObject refuses the bitmap the clipboard holds.
  T().clipboard = 0;
  if (old) DeleteObject(old);
  return true;
}

// On success the clipboard holds the bitmap and deletes it when it is emptied or given another
// one. On failure the bitmap stays with the caller.
bool SetClipboardBitmap(Handle bitmap) {
  std::lock_guard lock(T().mutex);
  Bitmap* b = FindBitmap(bitmap);
  if (!T().clipboard_open || !b || b->stock || b->selected_in != 0) return false;
  // Setting the same bitmap again must not delete it.
  if (T().clipboard && T().clipboard != bitmap) {
    Handle old = T().clipboard;
    T().clipboard = 0;
    DeleteObject(old);
  }
  T().clipboard = bitmap;
  return true;
}

bool CloseClipboard() {
  std::lock_guard lock(T().mutex);
  if (!T().clipboard_open) return false;
  T().clipboard_open = false;
  return true;
}

// Works without opening the clipboard. The bitmap still belongs to the clipboard and can go away
// when that is emptied.
Handle ClipboardBitmap() {
  std::lock_guard lock(T().mutex);
  return T().clipboard;
}

}  // namespace qv::draw::gdi

namespace qv::draw {

// A picture that only borrows its handle leaves the bitmap alone.
Picture::~Picture() {
  if (owns_handle && type == PictureType::kBitmap && handle) gdi::DeleteObject(handle);
}

// The picture takes over the bitmap and deletes it at its end. On null nothing was taken over.
std::shared_ptr<Picture> AdoptBitmapPicture(gdi::Handle bitmap) {
  if (!gdi::IsBitmap(bitmap)) return nullptr;
  return std::make_shared<Picture>(PictureType::kBitmap, bitmap, true);
}

std::shared_ptr<Picture> MakeBitmapPicture(const Image& image) {
  if (image.Empty()) return nullptr;
  // The indexes are used only when there is exactly one per pixel; otherwise the image's colours
  // go into a 24-bit bitmap.
  const bool indexed = !image.palette.empty() && image.indexes.size() == size_t(image.width) * size_t(image.height);
  std::vector<uint32_t> palette;
  // Drops the top byte, since palette entries here are plain 0xRRGGBB.
  for (uint32_t c : image.palette) palette.push_back(c & 0xFFFFFF);
  uint8_t* bits = nullptr;
  gdi::Handle h = gdi::CreateDIBSection(image.width, image.height, indexed ? 8 : 24, palette, &bits);
  if (!h) return nullptr;
  const int stride = gdi::GetBitmapInfo(h)->stride;
  for (int y = 0; y < image.height; ++y) {
    // Image rows run from the top, bitmap rows from the bottom, and the stride includes the
    // padding.
    uint8_t* row = bits + size_t(image.height - 1 - y) * size_t(stride);
    for (int x = 0; x < image.width; ++x) {
      if (indexed) {
        row[x] = image.indexes[size_t(y) * size_t(image.width) + size_t(x)];
      } else {
        uint32_t p = image.At(x, y);
        row[3 * x] = uint8_t(p);
        row[3 * x + 1] = uint8_t(p >> 8);
        row[3 * x + 2] = uint8_t(p >> 16);
      }
    }
  }
  return AdoptBitmapPicture(h);
}

// Copies through a temporary 32-bit bitmap, so BitBlt does the conversion from whatever depth the
// source has. An unknown handle gives an empty image.
Image BitmapToImage(gdi::Handle bitmap) {
  std::optional<gdi::BitmapInfo> info = gdi::GetBitmapInfo(bitmap);
  if (!info) return {};
  Image img(info->width, info->height);
  gdi::Handle dc = gdi::CreateCompatibleDC(0);
  gdi::Handle tmp = gdi::CreateDIBSection(info->width, info->height, 32);
  gdi::Handle src = gdi::CreateCompatibleDC(0);
  gdi::Handle old_src = gdi::SelectObject(src, bitmap);
  gdi::Handle old_dst = gdi::SelectObject(dc, tmp);
  if (old_src && old_dst && gdi::BitBlt(dc, 0, 0, info->width, info->height, src, 0, 0)) {
    const uint8_t* bits = gdi::BitmapBits(tmp);
    for (int y = 0; y < info->height; ++y)
      for (int x = 0; x < info->width; ++x) {
        // Width times 4 equals the stride here, because 32-bit rows need no padding.
        const uint8_t* p = bits + size_t(info->height - 1 - y) * size_t(info->width) * 4 + size_t(x) * 4;
        // The stored fourth byte is not alpha, so each pixel is made opaque.
        img.At(x, y) = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
  }
  // Puts the old selections back, which releases the caller's bitmap for later use and lets tmp be
  // deleted below.
  if (old_src) gdi::SelectObject(src, old_src);
  if (old_dst) gdi::SelectObject(dc, old_dst);
  gdi::DeleteDC(src);
  gdi::DeleteDC(dc);
  gdi::DeleteObject(tmp);
  return img;
}

}  // namespace qv::draw

#pragma once
// Memory bitmaps and device contexts behind handles, the way the control libraries address
// pictures: a bitmap is bottom-up, rows padded to 4 bytes, 8 (with a 256-entry colour table),
// 16 (5-6-5), 24 (blue, green, red) or 32 bits a pixel; a device context holds one selected
// bitmap. Handles are small whole numbers (they travel as Long); every use checks them, so a
// stale or foreign handle fails instead of crashing. The "screen" is a virtual display of
// ScreenDepth() bits. The clipboard is in-process.
#include <cstdint>
#include <optional>
#include <vector>

namespace qv::draw::gdi {

using Handle = int32_t;

// Block-transfer operation: a plain copy of the source (the only one supported).
inline constexpr uint32_t kSrcCopy = 0xCC0020;
// Bitmaps whose pixels or bytes pass these are refused before anything is allocated.
inline constexpr int kMaxSide = 65535;
inline constexpr uint64_t kMaxBitmapBytes = 256ull << 20;

struct BitmapInfo {
  int width = 0;
  int height = 0;
  int bpp = 0;
  int stride = 0;  // bytes per row
};

// Colours as 0x00RRGGBB.
uint32_t RgbOf(uint8_t r, uint8_t g, uint8_t b);

int ScreenDepth();
void SetScreenDepth(int bpp);  // 16, 24 or 32

// Device contexts. 0 as `compatible_with` means the screen. A new memory context holds a 1 x 1
// stock bitmap until another is selected.
Handle GetScreenDC();
bool ReleaseScreenDC(Handle dc);
Handle CreateCompatibleDC(Handle compatible_with);
bool DeleteDC(Handle dc);
// Selects `bitmap` and returns the one it replaces, or 0 when either handle is bad or the bitmap
// is already selected into another context.
Handle SelectObject(Handle dc, Handle bitmap);
// The bitmap selected into `dc` (0 for a screen context or a bad handle).
Handle SelectedBitmap(Handle dc);

// Bitmaps. The pixel memory is zero-filled. `palette` (8 bits only) gives up to 256 colours;
// missing entries are black.
Handle CreateDIBSection(int width, int height, int bpp, const std::vector<uint32_t>& palette = {},
                        uint8_t** bits = nullptr);
// A bitmap of the context's depth (its selected bitmap's, or the screen's).
Handle CreateCompatibleBitmap(Handle dc, int width, int height);
// Fails for a bitmap still selected into a context, and for the stock bitmap.
bool DeleteObject(Handle bitmap);
std::optional<BitmapInfo> GetBitmapInfo(Handle bitmap);
// Direct access to a bitmap's memory and colour table (null for a bad handle).
uint8_t* BitmapBits(Handle bitmap);
std::vector<uint32_t> BitmapPalette(Handle bitmap);
bool IsBitmap(Handle h);
size_t LiveObjectCount();  // bitmaps and contexts made and not yet deleted (for leak checks)

// Plain copy of a w x h block, clipped to both bitmaps, converting the pixel format: 5-6-5 widens
// by bit replication, 8 bits go through the colour table, and into an 8-bit bitmap each colour
// maps to the nearest entry of its table (lowest index on ties). Coordinates are top-down.
bool BitBlt(Handle dst_dc, int x, int y, int w, int h, Handle src_dc, int sx, int sy, uint32_t rop = kSrcCopy);

// One scan line (0 = the bottom row) of `bitmap` as 8-bit indexes, with the colour table in
// `palette`: an 8-bit bitmap gives its own; any other depth maps its colours onto `cube` (the
// caller's table, nearest entry). False for a bad handle or line.
bool GetDIBits8(Handle bitmap, int scan_line, uint8_t* out, std::vector<uint32_t>* palette,
                const std::vector<uint32_t>& cube);

// Clipboard, holding at most one bitmap. SetClipboardBitmap takes ownership of the bitmap.
bool OpenClipboard();
bool EmptyClipboard();
bool SetClipboardBitmap(Handle bitmap);
bool CloseClipboard();
Handle ClipboardBitmap();

}  // namespace qv::draw::gdi

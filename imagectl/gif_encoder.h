#pragma once
// The GIF file the GIF control writes: one image, 256-entry global colour table, optional
// transparency, LZW with fixed 9-bit codes, a clear code at every row start and after 253 table
// entries. The layout is fixed byte for byte, so the table is kept the exact way the format
// here requires: the first entry after a row-start clear is the row's second pixel alone (a
// dummy that is counted but never matched), not the usual first-plus-second pair.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace imvarra {

struct GifPicture {
  int width = 0;
  int height = 0;
  // Palette indexes, `stride` bytes a row, row 0 the top of the picture.
  const uint8_t* rows = nullptr;
  int stride = 0;
  // The global colour table as 0x00RRGGBB.
  std::array<uint32_t, 256> palette{};
};

// The colour cube used for pictures that are not 8-bit: entry 25b + 5g + r at levels
// 0, 64, 128, 192, 255; entries 125-255 black.
std::vector<uint32_t> ColourCube();

// Percentages raised after `row` (1-based) of `height`: row * 100 / height, half to even.
int16_t ProgressPercent(int row, int height);

// Writes the whole file into `out`. `transparent_index` < 0 writes the extension (the file is
// still GIF89a when `use_trans`) with the transparent flag cleared. `on_row_block` runs after
// every tenth row with its percentage.
void EncodeGif(const GifPicture& pic, bool use_trans, int transparent_index, std::vector<uint8_t>* out,
               const std::function<void(int16_t percent)>& on_row_block = {});

// Only the code-and-write stage: the LZW data sub-blocks, terminator excluded.
void EncodeGifData(const GifPicture& pic, std::vector<uint8_t>* out,
                   const std::function<void(int16_t percent)>& on_row_block = {});

}  // namespace imvarra

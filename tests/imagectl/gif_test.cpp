/*
 * Tests the GIF encoder without a control around it. Encode wraps an index array in a picture with
 * a grey palette and returns the file in memory. From there SubBlocks strips the fixed parts and
 * Codes unpacks the LZW stream for exact comparison, or the bytes go to disk and Decode reads them
 * back with giflib. The expected code lists pin the encoder's own table rules, which differ from
 * textbook LZW, while the round trips show that an ordinary decoder accepts the result.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <random>

#include "imagectl/gif_encoder.h"
#include "imagectl_test_support.h"
#include "support/temp_dir.h"

namespace {

using namespace imvarra;
using namespace imvarra::test;
namespace fs = std::filesystem;

std::vector<uint32_t> GrayTable() {
  std::vector<uint32_t> t(256);
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint32_t(i) * 0x010101u;
  return t;
}

// The image data of a file written by the encoder: sub-block sizes and the bytes they hold.
struct Data {
  std::vector<int> blocks;
  std::vector<uint8_t> bytes;
  size_t after = 0;  // offset just past the terminator
};

// Expects a file from this encoder with a full 256-entry palette, since the offsets are fixed: 13
// header bytes, 768 palette bytes, an optional 8-byte extension, the 10-byte descriptor and the
// code size byte. It does not check that the file is long enough for these.
Data SubBlocks(const std::vector<uint8_t>& file) {
  size_t pos = 13 + 768;
  if (file[pos] == 0x21) pos += 8;
  pos += 10;  // image descriptor
  EXPECT_EQ(file[pos], 8);
  ++pos;
  Data d;
  while (pos < file.size() && file[pos] != 0) {
    const int n = file[pos];
    d.blocks.push_back(n);
    d.bytes.insert(d.bytes.end(), file.begin() + long(pos + 1), file.begin() + long(pos + 1 + size_t(n)));
    pos += 1 + size_t(n);
  }
  d.after = pos + 1;
  return d;
}

// Reads back the 9-bit codes, least significant bit first, up to and including the end code.
std::vector<int> Codes(const std::vector<uint8_t>& data) {
  std::vector<int> codes;
  size_t bit = 0;
  while (bit + 9 <= data.size() * 8) {
    int c = 0;
    for (int i = 0; i < 9; ++i, ++bit) c |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    codes.push_back(c);
    if (c == 257) break;
  }
  return codes;
}

// pic borrows the pixels from idx, which must stay alive during the call. Rows are packed without
// padding, so the stride equals the width.
std::vector<uint8_t> Encode(int w, int h, const std::vector<uint8_t>& idx, bool trans = false, int ti = -1,
                            std::vector<int16_t>* progress = nullptr) {
  GifPicture pic;
  pic.width = w;
  pic.height = h;
  pic.rows = idx.data();
  pic.stride = w;
  for (int i = 0; i < 256; ++i) pic.palette[size_t(i)] = GrayTable()[size_t(i)];
  std::vector<uint8_t> out;
  EncodeGif(pic, trans, ti, &out, [&](int16_t p) {
    if (progress) progress->push_back(p);
  });
  return out;
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> indexes;
  std::vector<uint32_t> palette;
  int transparent = -1;
};

Decoded Decode(const fs::path& path) {
  Decoded d;
  int err = 0;
  GifFileType* g = DGifOpenFileName(path.c_str(), &err);
  if (!g) return d;
  if (DGifSlurp(g) == GIF_OK && g->ImageCount == 1) {
    const SavedImage& im = g->SavedImages[0];
    d.width = im.ImageDesc.Width;
    d.height = im.ImageDesc.Height;
    d.indexes.assign(im.RasterBits, im.RasterBits + size_t(d.width) * size_t(d.height));
    for (int i = 0; g->SColorMap && i < g->SColorMap->ColorCount; ++i) {
      const GifColorType c = g->SColorMap->Colors[i];
      d.palette.push_back(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
    }
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(g, 0, &gcb) == GIF_OK) d.transparent = gcb.TransparentColor;
  }
  DGifCloseFile(g, &err);
  return d;
}

// The final 18 bytes are the descriptor (10), code size (1), block length (1), four data bytes,
// terminator and trailer. Three codes of nine bits make 27 bits, hence four bytes.
TEST(GifEncoder, OnePixelFileIsExactlyTheFixedBytes) {
  std::vector<uint8_t> f = Encode(1, 1, {5});
  ASSERT_EQ(f.size(), 799u);
  const std::vector<uint8_t> head = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0xF7, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 13), head);
  EXPECT_EQ(f[13 + 5 * 3], 5);
  const std::vector<uint8_t> tail = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x07, 0x08, 0x04, 0x00, 0x0B, 0x04, 0x04, 0x00, 0x3B};
  EXPECT_EQ(std::vector<uint8_t>(f.end() - 18, f.end()), tail);

  std::vector<uint8_t> t = Encode(1, 1, {5}, true, 5);
  ASSERT_EQ(t.size(), 807u);
  EXPECT_EQ(std::string(t.begin(), t.begin() + 6), "GIF89a");
  const std::vector<uint8_t> ext = {0x21, 0xF9, 0x04, 0x09, 0x00, 0x00, 0x05, 0x00, 0x2C};
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + 781, t.begin() + 790), ext);
  EXPECT_EQ(std::vector<uint8_t>(t.end() - 18, t.end()), tail);
}

TEST(GifEncoder, CodeSequencesForShortRowsFollowTheFixedTableRules) {
  const int a = 7, b = 9;
  struct Row {
    std::vector<uint8_t> pixels;
    std::vector<int> codes;
  };
  // Entry 258 is left unused by the encoder. For four equal pixels, a decoder files aa as 258
  // after the second a, then meets 259 before having defined it and takes it as the previous
  // string plus its own first pixel, again aa. That gives a, a, aa: four pixels.
  const Row rows[] = {
      {{uint8_t(a)}, {256, a, 257}},
      {{uint8_t(a), uint8_t(b)}, {256, a, b, 257}},
      {{uint8_t(a), uint8_t(a), uint8_t(a), uint8_t(a)}, {256, a, a, 259, 257}},
      // A textbook table would give 256, a, b, 258, 258.
      {{uint8_t(a), uint8_t(b), uint8_t(a), uint8_t(b), uint8_t(a), uint8_t(b)}, {256, a, b, a, 259, b, 257}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Codes(SubBlocks(Encode(int(r.pixels.size()), 1, r.pixels)).bytes), r.codes) << r.pixels.size();
  // Two rows: each starts with its own clear.
  EXPECT_EQ(Codes(SubBlocks(Encode(2, 2, {1, 2, 3, 4})).bytes), (std::vector<int>{256, 1, 2, 256, 3, 4, 257}));
}

TEST(GifEncoder, LongRowsClearAfter253EntriesAndStayWithinNineBits) {
  std::mt19937 rng(12345);
  std::vector<uint8_t> row(600);
  for (auto& p : row) p = uint8_t(rng());
  const std::vector<int> codes = Codes(SubBlocks(Encode(600, 1, row)).bytes);
  ASSERT_EQ(codes.front(), 256);
  ASSERT_EQ(codes.back(), 257);
  std::vector<size_t> clears;
  for (size_t i = 0; i < codes.size(); ++i) {
    // After a clear, 254 codes make a decoder add 253 entries, numbered 258 to 510. With 511 never
    // assigned, it has no reason to move to ten-bit codes.
    EXPECT_LT(codes[i], 511);
    if (codes[i] == 256) clears.push_back(i);
  }
  ASSERT_GE(clears.size(), 2u);
  // 253 entries, each added with one code, then the code that meets the full table.
  EXPECT_EQ(clears[1] - clears[0] - 1, 254u);
  for (size_t i = clears[0]; i < clears[1]; ++i) EXPECT_NE(codes[i], 258) << i;
}

TEST(GifEncoder, SubBlocksHold255BytesExceptTheLast) {
  struct Row {
    int w, h;
    std::vector<int> blocks;
  };
  // 1-wide rows give two codes each, 2-wide rows three; plus the end code.
  for (const Row& r : {Row{2, 75, {255}}, Row{1, 113, {255, 1}}, Row{1, 226, {255, 255}}, Row{1, 2, {6}}}) {
    std::vector<uint8_t> idx(size_t(r.w) * size_t(r.h), 3);
    std::vector<uint8_t> f = Encode(r.w, r.h, idx);
    Data d = SubBlocks(f);
    EXPECT_EQ(d.blocks, r.blocks) << r.w << "x" << r.h;
    EXPECT_EQ(d.after + 1, f.size());
    EXPECT_EQ(f.back(), 0x3B);
  }
}

TEST(GifEncoder, ProgressEveryTenthRowRoundsHalfToEven) {
  struct Row {
    int h;
    std::vector<int16_t> values;
  };
  // With 80 rows each step is 12.5 percent, so ties occur: 12.5 gives 12, 37.5 gives 38 and 62.5
  // gives 62. Nine rows never reach a tenth and report nothing.
  for (const Row& r : {Row{9, {}}, Row{10, {100}}, Row{95, {11, 21, 32, 42, 53, 63, 74, 84, 95}},
                       Row{80, {12, 25, 38, 50, 62, 75, 88, 100}}}) {
    std::vector<int16_t> got;
    Encode(1, r.h, std::vector<uint8_t>(size_t(r.h), 0), false, -1, &got);
    EXPECT_EQ(got, r.values) << r.h;
  }
}

TEST(GifEncoder, IndependentDecoderReadsBackEveryPixelAndTheTable) {
  qv::test::TempDir dir;
  std::mt19937 rng(99);
  struct Size {
    int w, h;
    int kind;  // 0 random, 1 all equal, 2 few colours
  };
  // The sizes cover single rows and columns, random rows long enough to force several clears (2000
  // wide), and repetitive data where long strings are matched.
  for (Size s : {Size{1, 1, 0}, Size{1, 37, 0}, Size{37, 1, 0}, Size{317, 211, 0}, Size{2000, 3, 0},
                 Size{64, 64, 1}, Size{300, 40, 2}}) {
    std::vector<uint8_t> idx(size_t(s.w) * size_t(s.h));
    for (auto& p : idx) p = s.kind == 1 ? 200 : s.kind == 2 ? uint8_t(rng() % 3) : uint8_t(rng());
    const fs::path p = dir.path() / "x.gif";
    WriteAll(p, Encode(s.w, s.h, idx));
    Decoded d = Decode(p);
    EXPECT_EQ(d.width, s.w);
    EXPECT_EQ(d.height, s.h);
    EXPECT_EQ(d.indexes, idx) << s.w << "x" << s.h;
    EXPECT_EQ(d.palette, GrayTable());
    if (s.w == 317) {
      EXPECT_EQ(RunCommand("gif2rgb -1 -o /dev/null " + Quote(p)), 0);
    }
  }
}

TEST(GifEncoder, ColourCubeHas125LevelsThenBlack) {
  std::vector<uint32_t> cube = ColourCube();
  ASSERT_EQ(cube.size(), 256u);
  EXPECT_EQ(cube[0], 0u);
  EXPECT_EQ(cube[1], 0x400000u);           // r = 1
  EXPECT_EQ(cube[5], 0x004000u);           // g = 1
  EXPECT_EQ(cube[25], 0x000040u);          // b = 1
  // An entry's number is r + 5g + 25b with each level from 0 to 4, so white is 4 + 20 + 100 = 124.
  EXPECT_EQ(cube[124], 0xFFFFFFu);
  for (int i = 125; i < 256; ++i) EXPECT_EQ(cube[size_t(i)], 0u);
}

}  // namespace

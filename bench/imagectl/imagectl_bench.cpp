// JPEG save and load through the control's binding against a plain libjpeg-turbo loop with the
// same parameters on the same memory; a whole SavePicJPEG of a 16-bit frame; the GIF
// code-and-write stage against giflib's EGifPutLine on the same indexes.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <jpeglib.h>

#include "imagectl/controls.h"
#include "imagectl/gif_encoder.h"
#include "imagectl/imvarra_ids.h"
#include "imagectl/jpeg_binding.h"
#include "platform/com/com.h"
#include "platform/draw/picture.h"
#include "support/temp_dir.h"

namespace {

using namespace imvarra;

// Two smooth waves and a fine x ^ y pattern, three bytes a pixel. The waves stay within 28 to 228,
// so they fit a byte: pixel (0, 0) gets 128, 228, 0. Rows are stepped by BytesPerScanLine, not
// width times 3, because a row may be padded.
void Fill(cDIBSection& d) {
  for (int y = 0; y < d.Height(); ++y)
    for (int x = 0; x < d.Width(); ++x) {
      uint8_t* p = d.DIBSectionBitsPtr() + size_t(y) * size_t(d.BytesPerScanLine()) + size_t(x) * 3;
      p[0] = uint8_t(128 + 100 * std::sin(x * 0.03));
      p[1] = uint8_t(128 + 100 * std::cos(y * 0.05));
      p[2] = uint8_t((x ^ y) & 255);
    }
}

std::vector<uint8_t> DirectEncode(const cDIBSection& d) {
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&ci, &out, &size);
  ci.image_width = JDIMENSION(d.Width());
  ci.image_height = JDIMENSION(d.Height());
  ci.input_components = 3;
  ci.in_color_space = JCS_EXT_BGR;
  // Derives the defaults from in_color_space, so that must be set first; the quality and DCT
  // settings must come after, or they would be overwritten.
  jpeg_set_defaults(&ci);
  jpeg_set_quality(&ci, 90, TRUE);
  ci.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&ci, TRUE);
  while (ci.next_scanline < ci.image_height) {
    // JPEG runs from the top row down and the section from the bottom up: at height 480, scanline
    // 0 comes from stored row 479 and scanline 479 from row 0.
    JSAMPROW row = d.DIBSectionBitsPtr() + size_t(d.Height() - 1 - int(ci.next_scanline)) * size_t(d.BytesPerScanLine());
    jpeg_write_scanlines(&ci, &row, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  // Given a null out and size 0, jpeg_mem_dest allocates the buffer with malloc and leaves it to
  // the caller, so it survives the destroy above.
  std::vector<uint8_t> v(out, out + size);
  std::free(out);
  return v;
}

// d must already have the JPEG's width and height at three bytes a pixel: rows go straight into
// its memory and nothing here resizes it.
void DirectDecode(const std::vector<uint8_t>& jpg, cDIBSection& d) {
  jpeg_decompress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  jpeg_create_decompress(&ci);
  jpeg_mem_src(&ci, jpg.data(), static_cast<unsigned long>(jpg.size()));
  jpeg_read_header(&ci, TRUE);
  // Must stand between these two calls: jpeg_read_header resets the output colour space to a
  // default, and jpeg_start_decompress sets up the conversion from it.
  ci.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&ci);
  while (ci.output_scanline < ci.output_height) {
    JSAMPROW row = d.DIBSectionBitsPtr() + size_t(d.Height() - 1 - int(ci.output_scanline)) * size_t(d.BytesPerScanLine());
    jpeg_read_scanlines(&ci, &row, 1);
  }
  jpeg_finish_decompress(&ci);
  jpeg_destroy_decompress(&ci);
}

void BM_JpegSave_Binding(benchmark::State& s) {
  cDIBSection d;
  d.Create(int32_t(s.range(0)), int32_t(s.range(1)));
  Fill(d);
  for (auto _ : s) benchmark::DoNotOptimize(EncodeJpegBottomUp(d.DIBSectionBitsPtr(), d.Width(), d.Height(), d.BytesPerScanLine(), 90));
}
void BM_JpegSave_DirectLoop(benchmark::State& s) {
  cDIBSection d;
  d.Create(int32_t(s.range(0)), int32_t(s.range(1)));
  Fill(d);
  for (auto _ : s) benchmark::DoNotOptimize(DirectEncode(d));
}
void BM_JpegLoad_Binding(benchmark::State& s) {
  qv::test::TempDir dir;
  cDIBSection d;
  d.Create(int32_t(s.range(0)), int32_t(s.range(1)));
  Fill(d);
  const std::string path = (dir.path() / "b.jpg").string();
  WriteDIBToJPEG(d, path, 90, {});
  for (auto _ : s) {
    int32_t q = 0;
    benchmark::DoNotOptimize(ReadJPEGToDIB(d, path, q, {}));
  }
}
void BM_JpegLoad_DirectLoop(benchmark::State& s) {
  cDIBSection d;
  d.Create(int32_t(s.range(0)), int32_t(s.range(1)));
  Fill(d);
  const std::vector<uint8_t> jpg = DirectEncode(d);
  for (auto _ : s) DirectDecode(jpg, d);
}

void BM_SavePicJPEG_16bit_1280x1024(benchmark::State& s) {
  qv::test::TempDir dir;
  // Static, so one module serves every call of this function, which the library may enter several
  // times while it settles the iteration count.
  static qv::com::Module module(&DescribeImvarra, &CreateImvarraObject);
  auto ctl = qv::com::ComPtr<CtrJpg>::Adopt(new CtrJpg(module, *DescribeImvarra().FindClass(kClsidCtrJpg)));
  uint8_t* bits = nullptr;
  auto h = qv::draw::gdi::CreateDIBSection(1280, 1024, 16, {}, &bits);
  // A row is 1280 * 2 = 2560 bytes, a multiple of four, so there is no padding and one flat loop
  // covers the image. The product is shifted, then cut to a byte: i = 100 gives 3100 >> 3 = 387,
  // stored as 131.
  for (size_t i = 0; i < size_t(1280) * 1024 * 2; ++i) bits[i] = uint8_t(i * 31 >> 3);
  auto pic = qv::draw::AdoptBitmapPicture(h);
  const std::string path = (dir.path() / "Race1Img00000.jpg").string();
  for (auto _ : s) ctl->SavePicJPEG(path, pic, 90);
}

// The fixed seed gives both GIF benchmarks the same indexes. The base value steps every 7 pixels,
// plus 0 to 3 of noise, and wraps at 64: i = 444 with noise 2 gives 63 + 2 = 65, stored as 1.
std::vector<uint8_t> Indexes(int w, int h) {
  std::mt19937 rng(7);
  std::vector<uint8_t> v(size_t(w) * size_t(h));
  // Picture-like content: runs of a few colours.
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i / 7 + (rng() % 4)) % 64);
  return v;
}

void BM_GifData_Ours(benchmark::State& s) {
  const int w = int(s.range(0)), h = int(s.range(1));
  std::vector<uint8_t> idx = Indexes(w, h);
  GifPicture pic;
  pic.width = w;
  pic.height = h;
  pic.rows = idx.data();
  pic.stride = w;
  std::vector<uint8_t> out;
  for (auto _ : s) {
    // Clearing keeps the capacity, so later passes hardly pay for growing the vector.
    out.clear();
    EncodeGifData(pic, &out);
    benchmark::DoNotOptimize(out.data());
  }
  s.counters["bytes"] = double(out.size());
}

// UserData is the vector handed to EGifOpen. giflib takes a count other than n as a failed write,
// so the full n is returned.
int MemoryWrite(GifFileType* g, const GifByteType* data, int n) {
  auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
  v->insert(v->end(), data, data + n);
  return n;
}

void BM_GifData_Giflib(benchmark::State& s) {
  const int w = int(s.range(0)), h = int(s.range(1));
  std::vector<uint8_t> idx = Indexes(w, h);
  std::vector<uint8_t> out;
  // The colours do not affect how indexes are coded, so none are given. EGifPutScreenDesc copies
  // the map, which lets one map serve every pass and be freed after the loop.
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (auto _ : s) {
    out.clear();
    int err = 0;
    GifFileType* g = EGifOpen(&out, MemoryWrite, &err);
    EGifPutScreenDesc(g, w, h, 8, 0, map);
    EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
    for (int y = 0; y < h; ++y) EGifPutLine(g, idx.data() + size_t(y) * size_t(w), w);
    EGifCloseFile(g, &err);
    benchmark::DoNotOptimize(out.data());
  }
  GifFreeMapObject(map);
  // This size includes the header, colour map and trailer that giflib writes around the image
  // data.
  s.counters["bytes"] = double(out.size());
}

}  // namespace

BENCHMARK(BM_JpegSave_Binding)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegSave_DirectLoop)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLoad_Binding)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLoad_DirectLoop)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePicJPEG_16bit_1280x1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifData_Ours)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifData_Giflib)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);

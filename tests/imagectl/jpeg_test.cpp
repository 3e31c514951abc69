/*
 * Checks the JPEG control by saving and loading real files in a temporary folder and comparing
 * pixels, quality numbers and message boxes. The fixture gives each test its own control, folder
 * and box capture, and failures of the direct save and load calls are read from boxes_.texts.
 * Results are judged against something independent of the control: the cjpeg and djpeg programs,
 * streams built directly with libjpeg, or the source picture through Psnr. A loaded picture stays
 * in the control, where jpg_dib, PaintPic and SaveJPEG use it, so the order of loads within a test
 * matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>

#include "imagectl/jpeg_binding.h"
#include "platform/draw/bmp.h"
#include "imagectl_test_support.h"
#include "support/temp_dir.h"

namespace {

using namespace imvarra;
using namespace imvarra::test;
using qv::com::Variant;
namespace fs = std::filesystem;

constexpr int kWarn = qv::com::kMsgExclamation;
constexpr int kInfo = qv::com::kMsgInformation;

// Each channel stays within a byte, so the shifts need no masks: red and green lie between 28 and
// 228, blue between 60 and 187. Blue drops back to 60 where x + y reaches 256, an edge the 128 x
// 96 picture does not contain (127 + 95 = 222).
uint32_t Smooth(int x, int y) {
  const int r = 128 + int(100 * std::sin(x * 0.05));
  const int g = 128 + int(100 * std::cos(y * 0.07));
  const int b = (x + y) % 256 / 2 + 60;
  return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

class JpegTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order: the message-box hook is restored first and the control
  // is released last.
  qv::com::ComPtr<CtrJpg> ctl_ = MakeControl<CtrJpg>(kClsidCtrJpg);
  qv::test::TempDir dir_;
  BoxCapture boxes_;

  fs::path P(const std::string& name) const { return dir_.path() / name; }
  std::string S(const std::string& name) const { return P(name).string(); }

  // Saves `img` through SavePicJPEG and loads it back through LoadJPEG; returns the quality read.
  int32_t RoundTrip(const qv::draw::Image& img, int32_t quality, const std::string& name) {
    auto pic = qv::draw::MakeBitmapPicture(img);
    ctl_->SavePicJPEG(S(name), pic, quality);
    // A load that leaves `q` alone returns -1, which matches none of the qualities the tests
    // expect.
    int32_t q = -1;
    ctl_->LoadJPEG(S(name), q);
    return q;
  }

  // Peak signal-to-noise ratio in decibels between the loaded picture and `img`, from the mean
  // squared error over all three channels. An error of 2 in every channel gives a mean of 4 and so
  // about 42 dB; an exact match gives infinity. The loaded picture must hold pixels and be at
  // least as large as `img`, because nothing here checks it.
  double Psnr(const qv::draw::Image& img) const {
    const cDIBSection* d = ctl_->jpg_dib();
    double se = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        // Rows are stored bottom-up with blue first, so in a picture 40 high, row 0 of `img` is
        // compared with memory row 39.
        const uint8_t* p = d->DIBSectionBitsPtr() + size_t(img.height - 1 - y) * size_t(d->BytesPerScanLine()) + 3 * x;
        const uint32_t c = img.At(x, y);
        const int diffs[3] = {int(p[0]) - int(c & 255), int(p[1]) - int(c >> 8 & 255), int(p[2]) - int(c >> 16 & 255)};
        for (int v : diffs) se += double(v) * v;
      }
    const double mse = se / (3.0 * img.width * img.height);
    return 10 * std::log10(255.0 * 255.0 / mse);
  }
};

TEST_F(JpegTest, SavedFileHasTheRightOrientationAndChannelOrder) {
  // Odd width: rows carry padding.
  const int w = 37, h = 23;
  auto quadrant = [&](int x, int y) -> uint32_t {
    // With w = 37 and h = 23 the right half starts at x = 19 and the bottom half at y = 12. Four
    // different colours make a flip, a mirror image or a swap of red and blue visible.
    const bool right = x >= w / 2 + 1, bottom = y >= h / 2 + 1;
    return !right && !bottom ? 0xFF0000 : right && !bottom ? 0x00FF00 : !right ? 0x0000FF : 0xFFFFFF;
  };
  auto pic = qv::draw::MakeBitmapPicture(MakeImage(w, h, quadrant));
  ctl_->SavePicJPEG(S("q.jpg"), pic, 95);
  ASSERT_TRUE(boxes_.texts.empty());
  ASSERT_EQ(RunCommand("djpeg -ppm -outfile " + Quote(P("q.ppm")) + " " + Quote(P("q.jpg"))), 0);
  int pw = 0, ph = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ReadPpm(P("q.ppm"), &pw, &ph, &rgb));
  ASSERT_EQ(pw, w);
  ASSERT_EQ(ph, h);
  // Means over each quadrant's interior (away from the chroma-blurred edges).
  struct Q {
    int x0, y0;
    uint32_t colour;
  };
  // Each block is 8 wide and 6 high. The right-hand ones start at x = 25, six columns past the
  // edge at 19, and the lower ones at y = 15, three rows past the edge at 12.
  for (Q q : {Q{2, 2, 0xFF0000}, Q{w - 12, 2, 0x00FF00}, Q{2, h - 8, 0x0000FF}, Q{w - 12, h - 8, 0xFFFFFF}}) {
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int y = q.y0; y < q.y0 + 6; ++y)
      for (int x = q.x0; x < q.x0 + 8; ++x, ++n)
        for (int c = 0; c < 3; ++c) sum[c] += rgb[size_t(y * w + x) * 3 + size_t(c)];
    // The shift 16 - 8 * c picks red, green and blue in turn, the order in which ReadPpm returns
    // them. A tolerance of 24 allows for coding loss but not for a wrong channel, which would be
    // off by 255.
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(sum[c] / n, double(q.colour >> (16 - 8 * c) & 255), 24.0) << q.x0 << "," << q.y0 << " ch " << c;
  }
}

TEST_F(JpegTest, LoadMatchesTheReferenceDecoderPixelForPixel) {
  // Both decoders read the same cjpeg output, so the loss made by encoding is common to both sides
  // and the decoded rows can be compared byte for byte.
  WritePpm(P("s.ppm"), MakeImage(61, 40, Smooth));
  ASSERT_EQ(RunCommand("cjpeg -quality 90 -outfile " + Quote(P("s.jpg")) + " " + Quote(P("s.ppm"))), 0);
  ASSERT_EQ(RunCommand("djpeg -bmp -outfile " + Quote(P("s.bmp")) + " " + Quote(P("s.jpg"))), 0);
  int32_t q = 0;
  ctl_->LoadJPEG(S("s.jpg"), q);
  ASSERT_TRUE(boxes_.texts.empty());
  EXPECT_EQ(q, 90);
  const cDIBSection* d = ctl_->jpg_dib();
  ASSERT_EQ(d->Width(), 61);
  ASSERT_EQ(d->Height(), 40);
  // A 24-bit BMP holds the same bottom-up, blue-green-red, 4-byte padded rows.
  std::vector<uint8_t> bmp = ReadAll(P("s.bmp"));
  uint32_t off = 0;
  // Bytes 10 to 13 of a BMP file hold the offset of the pixel data. The copy avoids an unaligned
  // read and relies on a little-endian host.
  std::memcpy(&off, bmp.data() + 10, 4);
  const size_t n = size_t(d->BytesPerScanLine()) * 40;
  ASSERT_GE(bmp.size(), off + n);
  // 61 pixels take 183 bytes of a 184-byte row, so the one padding byte is left out of the
  // comparison.
  for (int row = 0; row < 40; ++row)
    ASSERT_EQ(0, std::memcmp(bmp.data() + off + size_t(row) * size_t(d->BytesPerScanLine()),
                             d->DIBSectionBitsPtr() + size_t(row) * size_t(d->BytesPerScanLine()), 61 * 3))
        << "row " << row;
}

TEST_F(JpegTest, RoundTripQualityRisesWithTheQualitySetting) {
  const qv::draw::Image img = MakeImage(128, 96, Smooth);
  double last = 0;
  // Each pass replaces both the file and the loaded picture, so Psnr has to run before the next
  // round trip.
  for (int q : {30, 60, 90}) {
    RoundTrip(img, q, "p.jpg");
    const double psnr = Psnr(img);
    EXPECT_GT(psnr, last) << q;
    last = psnr;
  }
  EXPECT_GE(last, 38.0);
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(JpegTest, QualityIsReadBackFromTheQuantisationTables) {
  const qv::draw::Image img = MakeImage(16, 16, Smooth);
  // A JPEG file stores quantisation tables but no quality number, so the value has to be worked
  // out from the tables. The list covers both ends of the range and both sides of 50, where
  // libjpeg's scaling changes from 5000 / q to 200 - 2 * q percent.
  for (int q : {1, 2, 5, 10, 25, 50, 75, 90, 99, 100}) EXPECT_EQ(RoundTrip(img, q, "r.jpg"), q);
  // Out of range is clamped by the codec.
  EXPECT_EQ(RoundTrip(img, 250, "r.jpg"), 100);
  EXPECT_EQ(RoundTrip(img, -4, "r.jpg"), 1);
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(JpegTest, GrayscaleFilesLoadAsEqualChannels) {
  WritePpm(P("g.ppm"), MakeImage(20, 10, Smooth));
  ASSERT_EQ(RunCommand("cjpeg -grayscale -outfile " + Quote(P("g.jpg")) + " " + Quote(P("g.ppm"))), 0);
  int32_t q = 0;
  ctl_->LoadJPEG(S("g.jpg"), q);
  ASSERT_TRUE(boxes_.texts.empty());
  const cDIBSection* d = ctl_->jpg_dib();
  // The file stores one channel, which the loader has to spread over the three bytes of each pixel
  // to keep the row layout that jpg_dib promises its readers.
  for (int row = 0; row < 10; ++row)
    for (int x = 0; x < 20; ++x) {
      const uint8_t* p = d->DIBSectionBitsPtr() + size_t(row) * size_t(d->BytesPerScanLine()) + 3 * x;
      ASSERT_EQ(p[0], p[1]);
      ASSERT_EQ(p[1], p[2]);
    }
}

// Builds an 8 x 8 four-channel JPEG in memory. The stream itself is valid, but libjpeg has no
// conversion from CMYK to RGB, so a reader that asks for RGB gets past the header and fails when
// decoding starts.
std::vector<uint8_t> CmykJpeg() {
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which may already report an
  // error through it.
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&ci, &out, &size);
  ci.image_width = 8;
  ci.image_height = 8;
  ci.input_components = 4;
  ci.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&ci);
  jpeg_start_compress(&ci, TRUE);
  // One row is 8 pixels of 4 bytes, and the same 32 bytes serve for all eight rows.
  std::vector<uint8_t> row(32, 100);
  while (ci.next_scanline < 8) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&ci, &r, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  // libjpeg may move the buffer as it grows, and the final size is known only after
  // jpeg_finish_compress, so both are read here. The caller owns the buffer, hence the free below.
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST_F(JpegTest, LoadFailuresShowTheirMessagesInOrderAndKeepTheDocumentedState) {
  // A good 64 x 64 picture first: loads that fail before creating keep it.
  auto good = qv::draw::MakeBitmapPicture(MakeImage(64, 64, Smooth));
  ctl_->SavePicJPEG(S("good.jpg"), good, 90);
  int32_t q = 0;
  ctl_->LoadJPEG(S("good.jpg"), q);
  ASSERT_TRUE(boxes_.texts.empty());
  const std::vector<uint8_t> jpg = ReadAll(P("good.jpg"));

  WriteAll(P("text.jpg"), std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
  // Two thirds of the file keep the header readable, so this load fails later, in the pixel data.
  WriteAll(P("short.jpg"), std::vector<uint8_t>(jpg.begin(), jpg.begin() + long(jpg.size() * 2 / 3)));
  std::vector<uint8_t> huge = jpg;
  // Overwrites the height and width in the frame header with 0xFFDC, which is 65500, the largest
  // side libjpeg accepts. The header therefore still reads well, but the picture would need about
  // 12.9 GB at three bytes a pixel. The bound i + 8 keeps the last byte written inside the file.
  for (size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
      huge[i + 5] = 0xFF, huge[i + 6] = 0xDC, huge[i + 7] = 0xFF, huge[i + 8] = 0xDC;
      break;
    }
  WriteAll(P("huge.jpg"), huge);
  WriteAll(P("cmyk.jpg"), CmykJpeg());

  // Failures before the header is read keep the picture; later ones leave none.
  struct Row {
    std::string file;
    std::vector<std::string> first_messages;
    int width_after;  // 0: no picture (no size, no pixel memory)
  };
  const Row rows[] = {
      {"missing.jpg", {"Failed to read JPG|48"}, 64},
      {"text.jpg", {"Failed to read JPG|48"}, 64},
      {"short.jpg", {"Cannot read Image Data from file.|48"}, 0},
      {"huge.jpg", {}, 0},
      {"cmyk.jpg", {"Cannot read Image Data from file.|48"}, 0},
  };
  for (const Row& r : rows) {
    // Reloading the good file gives every row the same 64 x 64 starting picture; without it a row
    // would inherit the empty state left by the one before. Boxes are cleared afterwards, so only
    // the failing load is counted.
    ctl_->LoadJPEG(S("good.jpg"), q);
    boxes_.texts.clear();
    q = 1234;
    ctl_->LoadJPEG(S(r.file), q);
    std::vector<std::string> expected = r.first_messages;
    // The message about the whole file comes last and holds its path, so it is added here rather
    // than in the table. For huge.jpg it is the only one.
    expected.push_back("Failed to Load the file " + S(r.file) + "|" + std::to_string(kInfo));
    EXPECT_EQ(boxes_.texts, expected) << r.file;
    const cDIBSection* d = ctl_->jpg_dib();
    EXPECT_EQ(d->Width(), r.width_after) << r.file;
    // The good picture is square, so one number serves for both width and height.
    EXPECT_EQ(d->Height(), r.width_after) << r.file;
    EXPECT_EQ(d->DIBSectionBitsPtr() != nullptr, r.width_after > 0) << r.file;
  }
}

TEST_F(JpegTest, AfterALoadThatFailsPastTheHeaderThereIsNothingToPaintOrSave) {
  auto white = [](int, int) { return 0xFFFFFFu; };
  ctl_->SavePicJPEG(S("white64.jpg"), qv::draw::MakeBitmapPicture(MakeImage(64, 64, white)), 90);
  ctl_->SavePicJPEG(S("white8.jpg"), qv::draw::MakeBitmapPicture(MakeImage(8, 8, white)), 90);
  const std::vector<uint8_t> jpg = ReadAll(P("white64.jpg"));
  // Without its last 30 bytes the file keeps an intact header but runs out of data before the
  // picture is complete.
  WriteAll(P("cut.jpg"), std::vector<uint8_t>(jpg.begin(), jpg.end() - 30));
  WriteAll(P("cmyk.jpg"), CmykJpeg());  // the size of white8.jpg, so decoded into the same picture
  cDIBSection target;
  ASSERT_TRUE(target.Create(8, 8));
  for (auto [good, bad] : {std::pair{"white64.jpg", "cut.jpg"}, std::pair{"white8.jpg", "cmyk.jpg"}}) {
    SCOPED_TRACE(bad);
    int32_t q = 0;
    ctl_->LoadJPEG(S(good), q);
    // Bright pixels prove that the good file was loaded, so the empty state checked below must
    // come from the bad one.
    ASSERT_GT(ctl_->jpg_dib()->DIBSectionBitsPtr()[0], 200);
    ctl_->LoadJPEG(S(bad), q);
    ASSERT_EQ(boxes_.texts.size(), 2u);
    EXPECT_EQ(boxes_.texts[0], "Cannot read Image Data from file.|48");
    EXPECT_EQ(ctl_->jpg_dib()->Width(), 0);
    EXPECT_EQ(ctl_->jpg_dib()->Height(), 0);
    ctl_->PaintPic(target.hDc());
    // The target is still all zero in both passes, as nothing has been painted on it. Pixels left
    // over from the white picture would show here.
    for (int i = 0; i < target.BytesPerScanLine() * 8; ++i) ASSERT_EQ(target.DIBSectionBitsPtr()[i], 0) << i;
    boxes_.texts.clear();
    ctl_->SaveJPEG(S("resaved.jpg"));
    EXPECT_EQ(boxes_.texts, (std::vector<std::string>{
                                "Failed to save to JPG|48", "Failed to Save the picture to the file: " + S("resaved.jpg") + "|48"}));
    EXPECT_FALSE(fs::exists(P("resaved.jpg")));
    boxes_.texts.clear();
  }
}

// Inserts `extra` before the first marker `code` after the start of image.
std::vector<uint8_t> InsertBeforeMarker(std::vector<uint8_t> jpg, uint8_t code, const std::vector<uint8_t>& extra) {
  // Starts at 2 to step over the start-of-image marker. If `code` does not occur, the bytes come
  // back unchanged.
  for (size_t i = 2; i + 1 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == code) {
      jpg.insert(jpg.begin() + long(i), extra.begin(), extra.end());
      break;
    }
  return jpg;
}

TEST_F(JpegTest, FilesWithHarmlessWarningsLoadEverywhere) {
  auto pic = qv::draw::MakeBitmapPicture(MakeImage(16, 8, Smooth));
  ctl_->SavePicJPEG(S("clean.jpg"), pic, 90);
  const std::vector<uint8_t> clean = ReadAll(P("clean.jpg"));
  ASSERT_EQ(clean[6], 'J');  // the JFIF segment follows the start of image
  std::vector<uint8_t> jfif2 = clean;
  // Offset 11 is 2 bytes for the start of image, 4 for the segment's marker and length, and 5 for
  // "JFIF" with its closing zero. The check of byte 6 above confirms that layout.
  jfif2[11] = 3;  // major revision
  const std::pair<const char*, std::vector<uint8_t>> files[] = {
      {"bytes before the frame marker", InsertBeforeMarker(clean, 0xC0, {0x00, 0x12, 0x34})},
      {"bytes before the scan marker", InsertBeforeMarker(clean, 0xDA, {0x55})},
      {"unknown JFIF revision", jfif2},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    WriteAll(P("w.jpg"), bytes);
    int32_t q = 0;
    ctl_->LoadJPEG(S("w.jpg"), q);
    EXPECT_TRUE(boxes_.texts.empty()) << (boxes_.texts.empty() ? "" : boxes_.texts[0]);
    EXPECT_EQ(ctl_->jpg_dib()->Width(), 16);
    // A failed EXPECT does not end the test, so the pointer is tested before Psnr reads through
    // it.
    if (ctl_->jpg_dib()->DIBSectionBitsPtr()) {
      EXPECT_GT(Psnr(MakeImage(16, 8, Smooth)), 30.0);
    }
    boxes_.texts.clear();
    // The same bytes also go through ConvJPG, which takes a file path instead of the picture
    // loaded above, so both routes must accept them.
    std::vector<Variant> args{Variant(S("w.jpg")), Variant(S("w2.jpg"))};
    EXPECT_TRUE(ctl_->Call("ConvJPG", args));
    EXPECT_TRUE(fs::exists(P("w2.jpg")));
    // Removed so that the next pass cannot succeed on the output of this one.
    fs::remove(P("w2.jpg"));
  }
}

// A flat-colour picture written row by row, so that a large one needs no picture in memory.
std::vector<uint8_t> FlatJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&ci, &out, &size);
  ci.image_width = JDIMENSION(w);
  ci.image_height = JDIMENSION(h);
  ci.input_components = 3;
  ci.in_color_space = JCS_RGB;
  jpeg_set_defaults(&ci);
  jpeg_start_compress(&ci, TRUE);
  // The single row is handed over again for each scanline: 18000 bytes for a picture 6000 wide,
  // against 72 MB for all of its 4000 rows.
  std::vector<uint8_t> row(size_t(w) * 3);
  for (size_t i = 0; i < row.size(); i += 3) row[i] = r, row[i + 1] = g, row[i + 2] = b;
  while (ci.next_scanline < ci.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&ci, &p, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST_F(JpegTest, ACameraSizedPhotographLoads) {
  WriteAll(P("photo.jpg"), FlatJpeg(6000, 4000, 200, 100, 50));
  int32_t q = 0;
  ctl_->LoadJPEG(S("photo.jpg"), q);
  EXPECT_TRUE(boxes_.texts.empty());
  const cDIBSection* d = ctl_->jpg_dib();
  ASSERT_EQ(d->Width(), 6000);
  ASSERT_EQ(d->Height(), 4000);
  ASSERT_NE(d->DIBSectionBitsPtr(), nullptr);
  // This is the very last pixel in memory, at byte 71,999,997 of 72,000,000, so a picture filled
  // only in part would fail here. Memory order is blue, green, red, hence 50, 100, 200.
  const uint8_t* last = d->DIBSectionBitsPtr() + size_t(3999) * size_t(d->BytesPerScanLine()) + 5999 * 3;
  EXPECT_NEAR(last[0], 50, 2);
  EXPECT_NEAR(last[1], 100, 2);
  EXPECT_NEAR(last[2], 200, 2);
}

TEST_F(JpegTest, SaveFailuresAndEmptyPaths) {
  // Nothing loaded: a 0 x 0 picture.
  ctl_->SaveJPEG(S("none.jpg"));
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"Failed to save to JPG|48",
                                                    "Failed to Save the picture to the file: " + S("none.jpg") + "|48"}));
  EXPECT_FALSE(fs::exists(P("none.jpg")));
  boxes_.texts.clear();

  qv::draw::Picture icon(qv::draw::PictureType::kIcon, 0);
  // The empty deleter lets a stack object pass as a shared pointer. It must outlive any copy the
  // control keeps.
  ctl_->SavePicJPEG(S("icon.jpg"), std::shared_ptr<qv::draw::Picture>(&icon, [](qv::draw::Picture*) {}));
  // SavePicJPEG writes "Picture" with a capital where SaveJPEG above writes "picture"; the
  // comparison is exact, so the two texts must stay different.
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"Failed to save to JPG|48",
                                                    "Failed to Save the Picture to the file: " + S("icon.jpg") + "|48"}));
  boxes_.texts.clear();

  // A bitmap that cannot be copied (held by another context) writes nothing, not black.
  auto pic = qv::draw::MakeBitmapPicture(MakeImage(4, 4, Smooth));
  const qv::draw::gdi::Handle holder = qv::draw::gdi::CreateCompatibleDC(0);
  // A GDI bitmap can be selected into only one device context at a time, so holding it here makes
  // the control's own attempt fail. Putting the stock bitmap back before DeleteDC frees `pic` for
  // the saves further down.
  const qv::draw::gdi::Handle stock = qv::draw::gdi::SelectObject(holder, pic->handle);
  ctl_->SavePicJPEG(S("held.jpg"), pic);
  qv::draw::gdi::SelectObject(holder, stock);
  qv::draw::gdi::DeleteDC(holder);
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"Failed to save to JPG|48",
                                                    "Failed to Save the Picture to the file: " + S("held.jpg") + "|48"}));
  EXPECT_FALSE(fs::exists(P("held.jpg")));
  boxes_.texts.clear();

  // An empty path is passed over without any message, unlike the failures above, which each show
  // two.
  ctl_->SaveJPEG("");
  ctl_->SavePicJPEG("", pic);
  EXPECT_TRUE(boxes_.texts.empty());

  // A path with a NUL inside would name another file: refused.
  ctl_->SavePicJPEG(S("a") + std::string(1, '\0') + "b.jpg", pic);
  EXPECT_EQ(boxes_.texts.size(), 2u);
  EXPECT_FALSE(fs::exists(P("a")));
}

TEST_F(JpegTest, SaveOntoADirectoryFailsAndLeavesNoDebris) {
  fs::create_directory(P("d.jpg"));
  auto pic = qv::draw::MakeBitmapPicture(MakeImage(4, 4, Smooth));
  ctl_->SavePicJPEG(S("d.jpg"), pic);
  EXPECT_EQ(boxes_.texts.size(), 2u);
  EXPECT_TRUE(fs::is_directory(P("d.jpg")));
  // Only d.jpg itself may be in the folder; a temporary file left by the failed save would make
  // the count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);

  // A replaced file keeps its mode.
  boxes_.texts.clear();
  WriteAll(P("shared.jpg"), {9});
  ::chmod(P("shared.jpg").c_str(), 0640);
  ctl_->SavePicJPEG(S("shared.jpg"), pic);
  // The word `struct` is needed because stat is also the name of a function.
  struct stat st {};
  ASSERT_EQ(::stat(P("shared.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The old file held one byte, so a size above 100 shows that its content really was replaced.
  EXPECT_GT(st.st_size, 100);
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(JpegTest, FailedSaveLeavesTheOldFileWholeAndNoDebris) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::create_directory(P("ro"));
  // The old file has to be written before the folder loses its write permission. With mode 0500
  // nothing in the folder can be created, renamed or removed.
  WriteAll(P("ro") / "old.jpg", {1, 2, 3});
  ::chmod(P("ro").c_str(), 0500);
  auto pic = qv::draw::MakeBitmapPicture(MakeImage(4, 4, Smooth));
  // The folder gets its write permission back straight after the save, before any check, so its
  // contents can be deleted again whatever the checks find.
  ctl_->SavePicJPEG((P("ro") / "old.jpg").string(), pic);
  ::chmod(P("ro").c_str(), 0700);
  EXPECT_EQ(boxes_.texts.size(), 2u);
  EXPECT_EQ(ReadAll(P("ro") / "old.jpg"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::distance(fs::directory_iterator(P("ro")), fs::directory_iterator()), 1);

  // A read-only file in a writable folder also stays refused, and keeps its mode when replaced.
  WriteAll(P("locked.jpg"), {9});
  ::chmod(P("locked.jpg").c_str(), 0444);
  boxes_.texts.clear();
  // On POSIX systems a rename needs write permission on the folder, not on the file it replaces.
  // The refusal therefore has to come from the save respecting the file's own mode, 0444.
  ctl_->SavePicJPEG(S("locked.jpg"), pic);
  EXPECT_EQ(boxes_.texts.size(), 2u);
  EXPECT_EQ(ReadAll(P("locked.jpg")), std::vector<uint8_t>{9});
}

TEST_F(JpegTest, LateBoundSavePicJpegWithTwoArgumentsUsesQuality90) {
  auto pic = qv::draw::MakeBitmapPicture(MakeImage(24, 16, Smooth));
  std::vector<Variant> args{Variant(S("v.jpg")), Variant(pic)};
  ASSERT_TRUE(ctl_->Call("SavePicJPEG", args));
  // The second argument is passed by reference: it goes in as 0 and comes back as the quality read
  // from the file, which shows the default used by the two-argument save.
  std::vector<Variant> load{Variant(S("v.jpg")), Variant(int32_t(0))};
  ASSERT_TRUE(ctl_->Call("LoadJPEG", load));
  EXPECT_EQ(load[1].ToInt32(), 90);
  // Ret_Quality may be left off.
  std::vector<Variant> one{Variant(S("v.jpg"))};
  EXPECT_TRUE(ctl_->Call("LoadJPEG", one));
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(JpegTest, ConvJpgConvertsPictureFilesAndPassesLoaderErrorsToTheCaller) {
  qv::draw::SaveBmp(MakeImage(10, 6, Smooth), P("in.bmp"));
  std::vector<Variant> args{Variant(S("in.bmp")), Variant(S("out.jpg"))};
  ASSERT_TRUE(ctl_->Call("ConvJPG", args));
  int32_t q = 0;
  ctl_->LoadJPEG(S("out.jpg"), q);
  EXPECT_EQ(q, 90);
  EXPECT_EQ(ctl_->jpg_dib()->Width(), 10);

  // A missing source gives code 53 and a damaged one 481. Both come back in the status of the
  // call, with no message box and no output file.
  args = {Variant(S("nothing.bmp")), Variant(S("out2.jpg"))};
  EXPECT_EQ(ctl_->Call("ConvJPG", args).code, 53);
  // Six bytes begin like a bitmap but end before its 14-byte file header does.
  WriteAll(P("bad.bmp"), {'B', 'M', 0, 0, 0, 0});
  args = {Variant(S("bad.bmp")), Variant(S("out2.jpg"))};
  EXPECT_EQ(ctl_->Call("ConvJPG", args).code, 481);
  EXPECT_FALSE(fs::exists(P("out2.jpg")));
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(JpegTest, PaintPicPaintsTheLoadedPictureAndNothingBeforeALoad) {
  cDIBSection target;
  ASSERT_TRUE(target.Create(8, 8));
  ctl_->PaintPic(target.hDc());
  for (int i = 0; i < target.BytesPerScanLine() * 8; ++i) ASSERT_EQ(target.DIBSectionBitsPtr()[i], 0);
  // A flat colour at quality 100 loses next to nothing, so white can be expected to stay at 250 or
  // more after painting.
  RoundTrip(MakeImage(8, 8, [](int, int) { return 0xFFFFFFu; }), 100, "w.jpg");
  ctl_->PaintPic(target.hDc());
  EXPECT_GE(target.DIBSectionBitsPtr()[0], 250);
}

}  // namespace

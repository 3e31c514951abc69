/*
 * Exercises the GIF control and then the built control library as a host would use it. The first
 * fixture creates the control in process, attaches a recording event sink and captures message
 * boxes; its tests save small pictures whose pixels are known by formula, then check the files
 * byte by byte or decode them with giflib. The second fixture registers the library in a temporary
 * registry with the external tool, so that lookup, creation and unloading run through the
 * registered class. Results come back by four routes: return values or Status, captured box texts,
 * progress events and files on disk. Progress handlers run inside the save, and two tests use that
 * to re-enter or release the control midway.
 */
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gif_lib.h>
#include <gtest/gtest.h>

#include "imagectl/gif_encoder.h"
#include "imagectl_test_support.h"
#include "platform/draw/bmp.h"
#include "support/temp_dir.h"

namespace {

using namespace imvarra;
using namespace imvarra::test;
using qv::com::Variant;
using qv::com::VarType;
namespace fs = std::filesystem;
namespace gdi = qv::draw::gdi;

constexpr int kCritical = qv::com::kMsgCritical;
constexpr int kWarn = qv::com::kMsgExclamation;

// An object with "Picture" and "hDc", as a picture box offers them to late binding.
class PictureHolder final : public qv::com::ControlBase {
 public:
  // Info is static because it runs while the base is being constructed, before pic_ exists.
  PictureHolder(qv::com::PicturePtr pic, bool with_hdc) : ControlBase(TestModule(), Info(with_hdc)), pic_(std::move(pic)) {}

 protected:
  // The dispids must agree with those Make assigns: 1 is Picture, 2 is hDc. hDc answers 0, and
  // saves through this holder still succeed with it.
  void InvokeMember(const qv::com::MemberInfo& m, std::vector<Variant>&, Variant* result) override {
    if (m.dispid == 1) *result = Variant(pic_);
    if (m.dispid == 2) *result = Variant(int32_t(0));
  }

 private:
  static const qv::com::ClassInfo& Info(bool with_hdc) {
    // Both descriptions are function statics because Info returns a reference, which must stay
    // valid for as long as any holder uses it. They are built together on the first call, and
    // with_hdc only selects between them.
    static const qv::com::ClassInfo both = Make(true), picture_only = Make(false);
    return with_hdc ? both : picture_only;
  }
  static qv::com::ClassInfo Make(bool with_hdc) {
    qv::com::ClassInfo c;
    c.name = "PictureBox";
    c.members.emplace_back("Picture", 1, qv::com::MemberKind::kPropertyGet, std::vector<qv::com::ParamInfo>{},
                           VarType::kPicture);
    if (with_hdc)
      c.members.emplace_back("hDc", 2, qv::com::MemberKind::kPropertyGet, std::vector<qv::com::ParamInfo>{},
                             VarType::kInt32);
    return c;
  }
  qv::com::PicturePtr pic_;
};

// Records each event's name and its first argument as a 16-bit integer, then runs the optional
// handler. Recording comes first, so a handler that re-enters the control finds its own event
// already listed. An event without arguments would throw from at(0).
class Recorder : public qv::com::EventSink {
 public:
  void OnEvent(std::string_view name, int, std::vector<Variant>& args) override {
    names.emplace_back(name);
    values.push_back(args.at(0).ToInt16());
    if (handler) handler();
  }
  std::vector<std::string> names;
  std::vector<int16_t> values;
  std::function<void()> handler;
};

// Returns one palette index per pixel, row by row. The result is empty, with w and h untouched,
// when the file does not open, does not decode or holds anything but one image. The palette may be
// null; otherwise entries are appended as 0xRRGGBB, so pass an empty vector.
std::vector<uint8_t> ReadGifIndexes(const fs::path& p, int* w, int* h, std::vector<uint32_t>* palette) {
  int err = 0;
  GifFileType* g = DGifOpenFileName(p.c_str(), &err);
  std::vector<uint8_t> out;
  if (!g) return out;
  if (DGifSlurp(g) == GIF_OK && g->ImageCount == 1) {
    *w = g->SavedImages[0].ImageDesc.Width;
    *h = g->SavedImages[0].ImageDesc.Height;
    // RasterBits belongs to giflib and is freed by DGifCloseFile, so the pixels are copied out
    // before the close.
    out.assign(g->SavedImages[0].RasterBits, g->SavedImages[0].RasterBits + size_t(*w) * size_t(*h));
    // Testing palette first also keeps SColorMap from being read when the caller wants no colours.
    for (int i = 0; palette && i < g->SColorMap->ColorCount; ++i) {
      const GifColorType c = g->SColorMap->Colors[i];
      palette->push_back(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
    }
  }
  DGifCloseFile(g, &err);
  return out;
}

class GifControlTest : public ::testing::Test {
 protected:
  qv::com::ComPtr<CtrGif> ctl_ = MakeControl<CtrGif>(kClsidCtrGif);
  qv::test::TempDir dir_;
  BoxCapture boxes_;
  Recorder sink_;
  uint32_t cookie_ = 0;

  void SetUp() override { ASSERT_TRUE(ctl_->Advise(kIidCtrGifEvents, &sink_, &cookie_)); }
  void TearDown() override {
    // The sink is detached here because members are destroyed in reverse order: sink_ goes before
    // ctl_, which would be left with a pointer to a dead object. ctl_ is null when a test has
    // already released the control.
    if (ctl_) ctl_->Unadvise(cookie_);
  }
  fs::path P(const std::string& n) const { return dir_.path() / n; }
  std::string S(const std::string& n) const { return P(n).string(); }

  qv::com::PicturePtr Indexed(int w, int h) {
    std::vector<uint8_t> idx(size_t(w) * size_t(h));
    // 251 is prime, so any 251 neighbouring pixels have different indexes, and a shifted or
    // reordered row shows up. Indexes run from 0 to 250: pixel 36 gives 252 % 251 = 1.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i * 7 % 251);
    std::vector<uint32_t> table(256);
    // Red equals the entry number, so all 256 colours differ and a moved entry is noticed. Entry
    // 10 is red 10, green 245, blue 5, which is 0x0AF505.
    for (int i = 0; i < 256; ++i) table[size_t(i)] = uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i / 2);
    return qv::draw::MakeBitmapPicture(MakeIndexed(w, h, idx, table));
  }
  bool Write(const qv::com::PicturePtr& pic, const std::string& path, bool trans = false, int32_t colour = 0) {
    int32_t hdc = 0;
    return ctl_->WriteGIFFile(pic, path, hdc, trans, colour);
  }
};

TEST_F(GifControlTest, EightBitPictureKeepsItsIndexesAndTable) {
  auto pic = Indexed(33, 21);
  ASSERT_TRUE(Write(pic, S("a.gif")));
  int w = 0, h = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> got = ReadGifIndexes(P("a.gif"), &w, &h, &palette);
  // The size checks also protect the loop below: a failed read leaves w and h at 0 and got empty,
  // and the loop alone would then pass without comparing anything.
  ASSERT_EQ(w, 33);
  ASSERT_EQ(h, 21);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], uint8_t(i * 7 % 251)) << i;
  EXPECT_EQ(palette[10], 0x0AF505u);
}

TEST_F(GifControlTest, OnePixelPictureWritesTheFixedFile) {
  std::vector<uint32_t> table(256, 0);
  table[5] = 0x123456;  // unique
  auto pic = qv::draw::MakeBitmapPicture(MakeIndexed(1, 1, {5}, table));
  ASSERT_TRUE(Write(pic, S("one.gif")));
  EXPECT_EQ(ReadAll(P("one.gif")).size(), 799u);
  // The colour argument has red in its low byte while table entries have it in the high byte, so
  // 0x563412 has to match the entry 0x123456. The match is entry 5, which appears as the seventh
  // byte of the extension checked below.
  ASSERT_TRUE(Write(pic, S("one.gif"), true, 0x563412));  // red + 256 green + 65536 blue
  std::vector<uint8_t> f = ReadAll(P("one.gif"));
  ASSERT_EQ(f.size(), 807u);
  // Offset 781 is the 13-byte header plus 256 palette entries of 3 bytes. The eight bytes of the
  // graphic control extension start there, which also accounts for the growth from 799 to 807.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 781, f.begin() + 789),
            (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x09, 0x00, 0x00, 0x05, 0x00}));
}

TEST_F(GifControlTest, WidthsBeyond32767AreWritten) {
  // 33000 does not fit a signed 16-bit integer, so a width held in one would turn negative. Two
  // rows are enough to show that the row stride is right as well.
  std::vector<uint8_t> idx(33000 * 2);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i % 5);
  auto pic = qv::draw::MakeBitmapPicture(MakeIndexed(33000, 2, idx, std::vector<uint32_t>(256, 0)));
  ASSERT_TRUE(Write(pic, S("wide.gif")));
  int w = 0, h = 0;
  EXPECT_EQ(ReadGifIndexes(P("wide.gif"), &w, &h, nullptr), idx);
  EXPECT_EQ(w, 33000);
}

TEST_F(GifControlTest, TransparencyPicksTheLowestMatchingEntryOrClearsTheFlag) {
  std::vector<uint32_t> table(256, 0x010101);
  // Entries 7 and 9 share the colour, and the first pixel uses 9, so choosing the entry by first
  // use rather than lowest number would give the wrong answer. 0x00FF00 reads the same in either
  // byte order.
  table[7] = table[9] = 0x00FF00;
  auto pic = qv::draw::MakeBitmapPicture(MakeIndexed(2, 1, {9, 7}, table));
  ASSERT_TRUE(Write(pic, S("t.gif"), true, 0x00FF00));
  std::vector<uint8_t> f = ReadAll(P("t.gif"));
  EXPECT_EQ(f[781 + 3], 0x09);
  EXPECT_EQ(f[781 + 6], 7);
  ASSERT_TRUE(Write(pic, S("t.gif"), true, 0x0000FE));  // in no entry
  f = ReadAll(P("t.gif"));
  EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF89a");
  EXPECT_EQ(f[781 + 3], 0x08);  // disposal kept, transparent flag cleared
  EXPECT_EQ(f[781 + 6], 0);
}

TEST_F(GifControlTest, TrueColourPicturesMapOntoTheColourCube) {
  const int levels[5] = {0, 64, 128, 192, 255};
  // Returns the closest cube level. The strict comparison lets the lower level win a tie: 32 lies
  // equally far from 0 and 64 and gives 0, while 224 is 32 from 192 but 31 from 255 and gives 255.
  auto nearest = [&](int v) {
    int best = 0;
    for (int l : levels)
      if (std::abs(v - l) < std::abs(v - best)) best = l;
    return best;
  };
  auto colour = [](int x, int y) { return uint32_t((x * 37 + y * 11) % 256) << 16 | uint32_t((x * 5 + y * 91) % 256) << 8 | uint32_t((x * y) % 256); };
  qv::draw::Image img = MakeImage(40, 30, colour);
  auto pic = qv::draw::MakeBitmapPicture(img);
  ASSERT_TRUE(Write(pic, S("c.gif")));
  int w = 0, h = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> got = ReadGifIndexes(P("c.gif"), &w, &h, &palette);
  ASSERT_EQ(palette, ColourCube());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint32_t c = colour(x, y), g = palette[got[size_t(y * 40 + x)]];
      ASSERT_EQ(int(g >> 16), nearest(int(c >> 16))) << x << "," << y;
      ASSERT_EQ(int(g >> 8 & 255), nearest(int(c >> 8 & 255)));
      ASSERT_EQ(int(g & 255), nearest(int(c & 255)));
    }
}

TEST_F(GifControlTest, SaveFlowMessages) {
  qv::draw::SaveBmp(MakeImage(12, 12, [](int x, int) { return uint32_t(x * 20); }), P("in.bmp"));
  ctl_->ConvGIF(S("in.bmp"), S("conv.gif"));
  EXPECT_TRUE(fs::exists(P("conv.gif")));
  EXPECT_TRUE(boxes_.texts.empty());
  // A successful ConvGIF leaves no picture behind for SaveGIF, so this save is refused as if
  // nothing had been loaded. Captured texts have the form message, bar, box style.
  ctl_->SaveGIF(S("after.gif"));
  EXPECT_EQ(boxes_.texts, std::vector<std::string>{"Use LoadIMG First and SaveGif Later.|16"});
  boxes_.texts.clear();

  ctl_->LoadIMG(S("in.bmp"));
  ctl_->SaveGIF("");
  EXPECT_EQ(boxes_.texts, std::vector<std::string>{"Name File not Found.|16"});
  EXPECT_FALSE(fs::exists(P("after.gif")));
  boxes_.texts.clear();

  ctl_->SaveGIF(S("plain.gif"));
  // Colour 0 is black, which the colour cube contains, and asking for transparency moves the
  // signature from GIF87a to GIF89a.
  ctl_->SaveGIF(S("trans.gif"), true, 0);
  std::vector<uint8_t> plain = ReadAll(P("plain.gif"));
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 6), "GIF87a");
  std::vector<uint8_t> t = ReadAll(P("trans.gif"));
  EXPECT_EQ(std::string(t.begin(), t.begin() + 6), "GIF89a");
  EXPECT_TRUE(boxes_.titles.empty() || boxes_.titles[0] == "Imvarra");
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(GifControlTest, ProgressHandlerThatSavesAgainIsRefusedWhileTheFirstCompletes) {
  auto pic = Indexed(20, 95);
  std::vector<Variant> args{Variant(S("outer.gif")),
                            Variant(qv::com::ComPtr<qv::com::Unknown>::Adopt(new PictureHolder(pic, true)))};
  bool nested = false;
  sink_.handler = [&] {
    // The flag is set before the inner call, so the handler tries the nested save once and later
    // events of the outer save pass straight through.
    if (nested) return;
    nested = true;
    std::vector<Variant> again{Variant(S("inner.gif")), args[1]};
    // The refused save still returns a successful status; the refusal shows only in the message
    // box, the absent file and the lack of extra events.
    EXPECT_TRUE(ctl_->Call("SavePicGIF", again));
  };
  ASSERT_TRUE(ctl_->Call("SavePicGIF", args));
  // One event per ten rows of 95: row 10 is 10.53 percent and gives 11, row 90 is 94.7 and gives
  // 95. The last five rows raise nothing, so the list does not end at 100. Exactly nine values
  // also prove that the inner save reported no progress.
  EXPECT_EQ(sink_.values, (std::vector<int16_t>{11, 21, 32, 42, 53, 63, 74, 84, 95}));
  EXPECT_EQ(boxes_.texts, std::vector<std::string>{"Failed to Save the Picture to the file: " + S("inner.gif") + "|48"});
  EXPECT_FALSE(fs::exists(P("inner.gif")));
  int w = 0, h = 0;
  EXPECT_EQ(ReadGifIndexes(P("outer.gif"), &w, &h, nullptr).size(), 20u * 95u);
}

TEST_F(GifControlTest, ControlReleasedFromAProgressHandlerFinishesTheSave) {
  auto pic = Indexed(8, 30);
  // The raw pointer is needed because the handler empties ctl_ while the method is still running.
  // After that the fixture holds no reference, so the control has to keep itself alive until
  // WriteGIFFile returns.
  CtrGif* raw = ctl_.get();
  sink_.handler = [&] {
    if (ctl_) {
      ctl_->Unadvise(cookie_);
      ctl_.reset();  // the host closes the window mid-save
    }
  };
  int32_t hdc = 0;
  bool trans = false;
  EXPECT_TRUE(raw->WriteGIFFile(pic, S("gone.gif"), hdc, trans, 0));
  EXPECT_FALSE(ctl_);
  int w = 0, h = 0;
  EXPECT_EQ(ReadGifIndexes(P("gone.gif"), &w, &h, nullptr).size(), 8u * 30u);
}

TEST_F(GifControlTest, UnwritableFilesRaiseTheWritersErrorWithoutABoxAndLeaveTheControlReady) {
  auto pic = Indexed(4, 4);
  WriteAll(P("old.gif"), {1, 2, 3});
  ASSERT_TRUE(Write(pic, S("old.gif")));
  EXPECT_GT(ReadAll(P("old.gif")).size(), 800u);  // an existing file is replaced

  fs::create_directory(P("dir.gif"));
  // Counted after pic exists, so the comparison at the end sees only objects left over from the
  // failed saves.
  const size_t objects_before = gdi::LiveObjectCount();
  auto holder = qv::com::ComPtr<qv::com::Unknown>::Adopt(new PictureHolder(pic, true));
  qv::draw::SaveBmp(MakeImage(6, 5, [](int x, int y) { return uint32_t(x * 40 + y); }), P("in.bmp"));
  std::vector<std::string> targets = {S("dir.gif"), S("missing/x.gif")};
  if (::geteuid() != 0) {
    // Permissions do not bind the superuser.
    fs::create_directory(P("ro"));
    WriteAll(P("ro") / "old.gif", {7, 7});
    ::chmod(P("ro").c_str(), 0500);
    // Mode 0500 stops entries being created or replaced in the directory. This target differs from
    // the other two in that a file already exists there, and its old bytes must survive the failed
    // save.
    targets.push_back((P("ro") / "old.gif").string());
  }
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const std::vector<std::pair<const char*, std::vector<Variant>>> calls = {
        {"SavePicGIF", {Variant(target), Variant(holder)}},
        {"ConvGIF", {Variant(S("in.bmp")), Variant(target)}},
        {"SaveGIF", {Variant(target)}},  // the picture ConvGIF loaded is still held
    };
    // Each pair is copied rather than bound by reference, because calls is const and Call is given
    // a vector it may modify.
    for (auto [method, args] : calls) {
      const qv::com::Status st = ctl_->Call(method, args);
      EXPECT_EQ(st.code, qv::kErrPathNotFound) << method;
      EXPECT_NE(st.text.find("Cannot write"), std::string::npos) << method << ": " << st.text;
    }
    EXPECT_TRUE(boxes_.texts.empty());
  }
  ::chmod(P("ro").c_str(), 0700);
  // The directory is absent when the tests run as the superuser, so there is nothing to compare
  // then.
  if (fs::exists(P("ro"))) {
    EXPECT_EQ(ReadAll(P("ro") / "old.gif"), (std::vector<uint8_t>{7, 7}));
  }
  EXPECT_TRUE(fs::is_directory(P("dir.gif")));
  EXPECT_EQ(gdi::LiveObjectCount(), objects_before + 1);  // the picture ConvGIF loaded, still held
  // Not busy afterwards, and the held picture saves to a writable path.
  ctl_->SaveGIF(S("next.gif"));
  EXPECT_TRUE(boxes_.texts.empty());
  int w = 0, h = 0;
  // 30 is the 6 by 5 size of in.bmp, which shows that the picture kept from ConvGIF was saved and
  // not the 4 by 4 one.
  EXPECT_EQ(ReadGifIndexes(P("next.gif"), &w, &h, nullptr).size(), 30u);
  EXPECT_TRUE(Write(pic, S("again.gif")));

  // Refusals that are not the file's keep their box and make no file.
  auto icon = std::make_shared<qv::draw::Picture>(qv::draw::PictureType::kIcon, 0);
  EXPECT_FALSE(Write(icon, S("icon.gif")));
  EXPECT_FALSE(fs::exists(P("icon.gif")));
}

TEST_F(GifControlTest, LateBoundErrorsReachTheCaller) {
  auto pic = Indexed(2, 2);
  std::vector<Variant> args{Variant(S("x.gif")), Variant(qv::com::ComPtr<qv::com::Unknown>::Adopt(new PictureHolder(pic, false)))};
  // This holder offers Picture but no hDc, so the error shows that SavePicGIF looks up both
  // members. The next case passes a number where an object is needed and fails with a different
  // code.
  EXPECT_EQ(ctl_->Call("SavePicGIF", args).code, qv::com::kErrNoSuchMember);
  args = {Variant(S("x.gif")), Variant(int32_t(3))};
  EXPECT_EQ(ctl_->Call("SavePicGIF", args).code, qv::com::kErrObjectRequired);
  args = {Variant(S("missing.bmp"))};
  EXPECT_EQ(ctl_->Call("LoadIMG", args).code, 53);
  EXPECT_FALSE(fs::exists(P("x.gif")));
}

// ---- The library as a host sees it -----------------------------------------------------------

class ImvarraHostingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = dir_.path() / "registry";
    qv::com::SetRegistryPath(registry_);
    // The tool is a separate process and does not share the path set above, so it receives the
    // same registry on its command line.
    ASSERT_EQ(RunCommand(std::string(QV_REGCTL_PATH) + " register " + Quote(QV_IMVARRA_PATH) + " --registry " +
                         Quote(registry_) + " >/dev/null"),
              0);
  }
  void TearDown() override {
    qv::com::SetRegistryPath({});
    qv::com::FreeUnusedLibraries();
  }
  qv::test::TempDir dir_;
  fs::path registry_;
  BoxCapture boxes_;
};

TEST_F(ImvarraHostingTest, RegisteredIdentitiesMatchTheHeaderTheWindowsUse) {
  for (auto [clsid, iid, events, prog] :
       {std::tuple{kClsidCtrJpg, kIidCtrJpg, kIidCtrJpgEvents, kProgIdCtrJpg},
        std::tuple{kClsidCtrGif, kIidCtrGif, kIidCtrGifEvents, kProgIdCtrGif}}) {
    auto e = qv::com::FindClass(clsid);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->prog_id, prog);
    EXPECT_EQ(e->default_iid, iid);
    EXPECT_EQ(e->event_iid, events);
    EXPECT_EQ(e->typelib, kLibidImvarra);
  }
  auto t = qv::com::FindTypeLib(kLibidImvarra);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Imvarra");
  EXPECT_NE(std::find(t->description.begin(), t->description.end(),
                      "Event CtrGif.Progress 1 (ByVal Percents As Integer)"),
            t->description.end());
  // Unregistering must take effect in this process too: the two lookups that follow succeed only
  // while the entries exist, one searching by class id and the other by program id.
  ASSERT_EQ(RunCommand(std::string(QV_REGCTL_PATH) + " unregister " + Quote(QV_IMVARRA_PATH) + " --registry " +
                       Quote(registry_) + " >/dev/null"),
            0);
  EXPECT_FALSE(qv::com::FindClass(kClsidCtrJpg));
  EXPECT_FALSE(qv::com::FindProgId(kProgIdCtrGif));
}

TEST_F(ImvarraHostingTest, LibraryExportsVersionInformationAndToolboxBitmaps) {
  // RTLD_NOW makes a missing dependency fail at this call instead of at the first use of a
  // function. Pointers obtained from the library are valid only until dlclose, so all checks come
  // before it.
  void* h = ::dlopen(QV_IMVARRA_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(h);
  auto typelib = reinterpret_cast<const qv::com::TypeLib* (*)()>(::dlsym(h, "QvComTypeLib"));
  auto bitmap = reinterpret_cast<bool (*)(int, uint32_t*)>(::dlsym(h, "QvComToolboxBitmap"));
  ASSERT_TRUE(typelib && bitmap);
  EXPECT_EQ(typelib()->version.file_version, "1.00");
  EXPECT_EQ(typelib()->version.product_version, "1.00");
  EXPECT_TRUE(typelib()->version.self_register);
  EXPECT_EQ(typelib()->version.internal_name, "Imvarra");
  uint32_t px[16 * 15] = {};
  EXPECT_TRUE(bitmap(30000, px));
  EXPECT_TRUE(bitmap(30001, px));
  EXPECT_FALSE(bitmap(30002, px));
  ::dlclose(h);
}

TEST_F(ImvarraHostingTest, RaceWindowCreatesTheJpegControlAndSavesAFrameByName) {
  qv::com::ControlIdentity id{kClsidCtrJpg, kIidCtrJpg, kIidCtrJpgEvents, "CtrJpg1"};
  std::unique_ptr<qv::com::HostedControl> hc;
  ASSERT_TRUE(qv::com::HostedControl::Create(id, nullptr, nullptr, &hc));
  int w = 0, h = 0;
  hc->object()->GetExtent(&w, &h);
  EXPECT_EQ(w, 480);
  // A 16-bit frame, as the back buffer holds it.
  uint8_t* bits = nullptr;
  gdi::Handle frame = gdi::CreateDIBSection(64, 56, 16, {}, &bits);
  ASSERT_TRUE(frame);
  // A row is 64 pixels of 2 bytes, 128 in all and already a multiple of four, so there is no
  // padding and this length covers the whole bitmap.
  std::fill(bits, bits + 64 * 56 * 2, uint8_t(0x1F));
  std::vector<Variant> args{Variant(dir_.path() / "Race1Img00000.jpg").ToString(), Variant(qv::draw::AdoptBitmapPicture(frame))};
  ASSERT_TRUE(hc->Call("SavePicJPEG", args));
  EXPECT_TRUE(boxes_.texts.empty());
  std::vector<Variant> load{Variant((dir_.path() / "Race1Img00000.jpg").string()), Variant(int32_t(0))};
  ASSERT_TRUE(hc->Call("LoadJPEG", load));
  // LoadJPEG writes through its second argument, which goes in as 0 and comes back as 90.
  EXPECT_EQ(load[1].ToInt32(), 90);
  // The control has to be released first, since a library with a live object counts as in use and
  // would not be unloaded.
  hc.reset();
  qv::com::FreeUnusedLibraries();
  EXPECT_EQ(qv::com::LoadedLibraryCount(), 0u);
}

TEST_F(ImvarraHostingTest, GifControlDeliversProgressToTheHost) {
  // Declared before hc so that it is destroyed after it and outlives the control that sends it
  // events.
  Recorder sink;
  qv::com::ControlIdentity id{kClsidCtrGif, kIidCtrGif, kIidCtrGifEvents, "CtrGif1"};
  std::unique_ptr<qv::com::HostedControl> hc;
  ASSERT_TRUE(qv::com::HostedControl::Create(id, nullptr, &sink, &hc));
  qv::draw::SaveBmp(MakeImage(5, 20, [](int x, int y) { return uint32_t(x * y * 9); }), dir_.path() / "p.bmp");
  std::vector<Variant> args{Variant((dir_.path() / "p.bmp").string()), Variant((dir_.path() / "p.gif").string())};
  ASSERT_TRUE(hc->Call("ConvGIF", args));
  EXPECT_EQ(sink.names, (std::vector<std::string>{"Progress", "Progress"}));
  // The bitmap has 20 rows, so events come after rows 10 and 20, at 50 and 100 percent.
  EXPECT_EQ(sink.values, (std::vector<int16_t>{50, 100}));
}

}  // namespace

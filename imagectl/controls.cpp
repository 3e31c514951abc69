/*
 * Implements two picture controls and describes their library to callers. A call by member number
 * reaches InvokeMember, which converts the Variant arguments and runs the matching method, so its
 * numbers must equal those in DescribeImvarra. JPEG methods work on a cDIBSection, either the
 * control's own or a local copy of a picture, and hand it to the JPEG reader or writer. GIF saves
 * all end in WriteGIFFile, which turns the picture into 8-bit rows with a palette, encodes them in
 * memory and writes the file. A false result becomes a message box, while a qv::Error passes on to
 * the caller.
 */
#include "imagectl/controls.h"

#include "imagectl/gif_encoder.h"
#include "imagectl/imvarra_ids.h"
#include "imagectl/jpeg_binding.h"
#include "imagectl/picture_loader.h"
#include "platform/draw/picture.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/error.h"

namespace imvarra {

using qv::com::MemberInfo;
using qv::com::MemberKind;
using qv::com::Variant;
using qv::com::VarType;
namespace gdi = qv::draw::gdi;

// ---- CtrJpg -------------------------------------------------------------------------------

cDIBSection& CtrJpg::JpgDib() {
  // Made on first use, so painting or saving before any load meets an empty section and not a null
  // pointer.
  if (!JpgDib_) JpgDib_ = std::make_unique<cDIBSection>();
  return *JpgDib_;
}

MessageFn CtrJpg::Messages() {
  // The function captures this and so must not be kept longer than the control lives.
  return [this](const std::string& text, int style) { MsgBox(text, style); };
}

void CtrJpg::PaintPic(int32_t DestHDC) { JpgDib().PaintPicture(DestHDC); }

void CtrJpg::LoadJPEG(const std::string& PathFile, int32_t& Ret_Quality) {
  // Tells two kinds of failure apart: while it is still false, a failed load keeps the present
  // section object.
  bool header_read = false;
  if (!ReadJPEGToDIB(JpgDib(), PathFile, Ret_Quality, Messages(), &header_read)) {
    // Once the file's header has been read the old picture is gone; a fresh one reports no
    // size, where the emptied one would still report the file's and invite a read of no pixels.
    if (header_read) JpgDib_ = std::make_unique<cDIBSection>();
    MsgBox("Failed to Load the file " + PathFile, qv::com::kMsgInformation);
  }
}

void CtrJpg::SaveJPEG(const std::string& PathFile, int32_t Quality) {
  // An empty path returns without a box here, whereas the GIF saves show one.
  if (PathFile.empty()) return;
  if (!WriteDIBToJPEG(JpgDib(), PathFile, Quality, Messages()))
    MsgBox("Failed to Save the picture to the file: " + PathFile, qv::com::kMsgExclamation);
}

void CtrJpg::SavePicJPEG(const std::string& PathFile, const qv::com::PicturePtr& Pic, int32_t Quality) {
  // Working on a local section leaves the control's own picture as it was. A null or non-bitmap
  // Pic leaves the section empty, and the writer is then handed that empty section.
  cDIBSection local;
  local.CreateFromPicture(Pic.get());
  if (PathFile.empty()) return;
  if (!WriteDIBToJPEG(local, PathFile, Quality, Messages()))
    MsgBox("Failed to Save the Picture to the file: " + PathFile, qv::com::kMsgExclamation);
}

void CtrJpg::ConvJPG(const std::string& PathFileGraph, const std::string& PathFileJPG, int32_t Quality) {
  Picture1_ = LoadPictureFile(PathFileGraph);
  // A second owner: the picture lives until this method returns, even if Picture1_ is given
  // another one meanwhile.
  qv::com::PicturePtr pic = Picture1_;
  SavePicJPEG(PathFileJPG, pic, Quality);
  // Drops the loaded picture but leaves an empty Picture object in the member, not a null pointer.
  Picture1_ = std::make_shared<qv::draw::Picture>();
}

void CtrJpg::InvokeMember(const MemberInfo& m, std::vector<Variant>& args, Variant*) {
  // Arguments are read by position with no check of their count, so args must already hold an
  // entry for each parameter, optional ones included. No method here returns a value, hence the
  // unnamed result.
  switch (m.dispid) {
    case 1: PaintPic(args[0].ToInt32()); break;
    case 2: {
      // Ret_Quality is an in-out parameter: the value is copied to q, LoadJPEG may change it, and
      // it is stored back in args[1] for the caller.
      int32_t q = args[1].ToInt32();
      LoadJPEG(args[0].ToString(), q);
      args[1] = Variant(q);
      break;
    }
    case 3: SaveJPEG(args[0].ToString(), args[1].ToInt32()); break;
    case 4: SavePicJPEG(args[0].ToString(), args[1].ToPicture(), args[2].ToInt32()); break;
    case 5: ConvJPG(args[0].ToString(), args[1].ToString(), args[2].ToInt32()); break;
  }
}

// ---- CtrGif -------------------------------------------------------------------------------

namespace {

// Clears the busy flag and frees every context and section a save made, on every path.
class SaveResources {
 public:
  // Sets the flag at once, so this must be built only after Saving_ has been tested.
  explicit SaveResources(bool* saving) : saving_(saving) { *saving_ = true; }
  ~SaveResources() {
    // The source bitmap belongs to the picture. It is taken out of the temporary context so that
    // it can be selected elsewhere later.
    if (src_dc && src_old) gdi::SelectObject(src_dc, src_old);
    if (src_dc) gdi::DeleteDC(src_dc);
    // GDI does not delete a bitmap that is still selected in a context, so the old one goes back
    // in before the section is deleted.
    if (work_dc && work_old) gdi::SelectObject(work_dc, work_old);
    if (section) gdi::DeleteObject(section);
    if (work_dc) gdi::DeleteDC(work_dc);
    *saving_ = false;
  }
  // A copy would free the same handles twice and clear the flag early.
  SaveResources(const SaveResources&) = delete;
  SaveResources& operator=(const SaveResources&) = delete;

  // Zero means not made yet. The destructor skips such handles, so a return at any step frees just
  // what exists by then.
  gdi::Handle src_dc = 0, src_old = 0, work_dc = 0, work_old = 0, section = 0;

 private:
  bool* saving_;
};

// Swaps the red and blue bytes, since a colour value keeps red lowest and palette entries keep it
// highest: 0x112233 becomes 0x332211. The top byte is dropped.
uint32_t RgbFromColour(int32_t colour) {
  const uint32_t c = uint32_t(colour);
  return (c & 0xFF) << 16 | (c >> 8 & 0xFF) << 8 | (c >> 16 & 0xFF);
}

}  // namespace

bool CtrGif::WriteGIFFile(const qv::com::PicturePtr& picture, const std::string& path, int32_t& hdc, bool& UseTrans,
                          int32_t TransColor) {
  // A Progress handler can call a save again while one is running. The test stands before
  // SaveResources because the inner call's destructor would otherwise clear the flag of the outer
  // save.
  if (Saving_) return false;
  // Host code runs inside the save (Progress handlers, the pump) and may release this control:
  // it stays alive until the save is over.
  qv::com::ComPtr<CtrGif> self(this);
  if (!picture) throw qv::Error(91, "Object variable or With block variable not set");
  // Declared after self and therefore destroyed before it: the destructor writes Saving_, which
  // needs the control to be still alive.
  SaveResources res(&Saving_);
  // A picture that is not a bitmap, or a size over the cap, is refused before any file is touched.
  std::optional<gdi::BitmapInfo> info;
  if (picture->type == qv::draw::PictureType::kBitmap) info = gdi::GetBitmapInfo(picture->handle);
  if (!info || !DibSizeAllowed(info->width, info->height)) return false;
  // A NUL inside the path would end it early in C-style file calls and name a different file.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  const int w = info->width, h = info->height;
  // Rows are padded to a multiple of 4 bytes: a width of 5 gives 8, a width of 8 stays 8.
  const int stride = (w + 3) & ~3;
  std::vector<uint8_t> pixel_rows(size_t(stride) * size_t(h), 0);

  gdi::Handle source = hdc;
  // An hdc of 0 means the caller has no context to copy from, so the picture is selected into a
  // temporary one. That selection can fail, for example when the bitmap is already selected in
  // another context.
  if (!source) {
    res.src_dc = gdi::CreateCompatibleDC(0);
    res.src_old = gdi::SelectObject(res.src_dc, picture->handle);
    if (!res.src_old) return false;
    source = res.src_dc;
  }
  res.work_dc = gdi::CreateCompatibleDC(0);
  const std::vector<uint32_t> cube = ColourCube();
  std::vector<uint32_t> table;
  // An 8-bit picture is read directly with its own colours, and hdc plays no part in the result.
  // Other depths are first copied from source into an 8-bit section whose palette is the colour
  // cube. If the section, the selection or the copy fails, read_from stays on the picture itself.
  gdi::Handle read_from = picture->handle;
  if (info->bpp != 8) {
    res.section = gdi::CreateDIBSection(w, h, 8, cube);
    if (res.section && res.work_dc) {
      res.work_old = gdi::SelectObject(res.work_dc, res.section);
      if (res.work_old && gdi::BitBlt(res.work_dc, 0, 0, w, h, source, 0, 0)) read_from = res.section;
    }
  }
  for (int s = 0; s < h; ++s)
    if (!gdi::GetDIBits8(read_from, s, pixel_rows.data() + size_t(h - 1 - s) * size_t(stride), &table, cube))
      return false;
  // A shorter table is filled up with zeros because the loop below reads 256 entries.
  table.resize(256, 0);

  GifPicture pic;
  pic.width = w;
  pic.height = h;
  pic.rows = pixel_rows.data();
  pic.stride = stride;
  int trans_index = -1;
  const uint32_t wanted = RgbFromColour(TransColor);
  // RgbFromColour ignores the top byte, so without this range test a TransColor of -1 would match
  // white.
  const bool colour_valid = TransColor >= 0 && TransColor <= 0xFFFFFF;
  for (int i = 0; i < 256; ++i) {
    pic.palette[size_t(i)] = table[size_t(i)] & 0xFFFFFF;
    // The first matching entry wins. The index stays -1 when no entry has the wanted colour.
    if (trans_index < 0 && colour_valid && pic.palette[size_t(i)] == wanted) trans_index = i;
  }

  std::vector<uint8_t> file;
  // The callback lets host code run in the middle of the save, through the event and through
  // DoEvents. Nothing has been written to disk at that point, as the file bytes are still being
  // collected in memory.
  EncodeGif(pic, UseTrans, trans_index, &file, [this](int16_t percent) {
    std::vector<Variant> ev{Variant(percent)};
    RaiseEvent("Progress", ev);
    DoEvents();
  });
  // A file that cannot be written is the caller's run-time error, as the old file stays whole.
  qv::sys::WriteFileAtomic(path, file);
  return true;
}

void CtrGif::SavePictureGif(const std::string& PathFile, const qv::com::PicturePtr& pic, int32_t hdc, bool UseTrans,
                            int32_t TransColor) {
  // Tested here to give an empty path its own message, since WriteGIFFile would only answer false.
  // The hdc and UseTrans passed on by reference are this method's own copies, so a change to them
  // would not reach the caller.
  if (PathFile.empty()) {
    MsgBox("Name File not Found.", qv::com::kMsgCritical);
    return;
  }
  // The writer's run-time error passes to the caller without a box.
  if (!WriteGIFFile(pic, PathFile, hdc, UseTrans, TransColor))
    MsgBox("Failed to Save the Picture to the file: " + PathFile, qv::com::kMsgExclamation);
}

void CtrGif::LoadIMG(const std::string& PathFile) { PicAp_ = LoadPictureFile(PathFile); }

void CtrGif::SaveGIF(const std::string& PathFile, bool UseTrans, int32_t TransColor) {
  // The member is null before the first LoadIMG and again after ConvGIF has finished.
  if (!PicAp_ || PicAp_->type == qv::draw::PictureType::kNone) {
    MsgBox("Use LoadIMG First and SaveGif Later.", qv::com::kMsgCritical);
    return;
  }
  // A Progress handler may call LoadIMG during the save and replace PicAp_. This copy keeps the
  // picture being saved alive and unchanged.
  qv::com::PicturePtr pic = PicAp_;
  SavePictureGif(PathFile, pic, 0, UseTrans, TransColor);
}

void CtrGif::SavePicGIF(const std::string& PathFile, qv::com::Dispatch* PicControl, bool UseTrans, int32_t TransColor) {
  if (PathFile.empty()) {
    MsgBox("Name File not Found.", qv::com::kMsgCritical);
    return;
  }
  if (!PicControl) throw qv::Error(91, "Object variable or With block variable not set");
  Variant picture, hdc;
  // Both values are fetched by property name, so an object of another class will do if it has
  // Picture and hDc. A failed fetch is raised as a run-time error.
  if (qv::com::Status s = PicControl->GetProperty("Picture", &picture); !s) throw qv::Error(s.code, s.text);
  if (qv::com::Status s = PicControl->GetProperty("hDc", &hdc); !s) throw qv::Error(s.code, s.text);
  // Passing the control's context means that, for pictures not in 8 bits, the pixels saved are
  // those on the context, cut to the size of the picture.
  SavePictureGif(PathFile, picture.ToPicture(), hdc.ToInt32(), UseTrans, TransColor);
}

void CtrGif::ConvGIF(const std::string& PathFileGraph, const std::string& PathFileGIF, bool UseTrans,
                     int32_t TransColor) {
  // Takes the place of a picture loaded earlier with LoadIMG.
  PicAp_ = LoadPictureFile(PathFileGraph);
  qv::com::PicturePtr pic = PicAp_;
  // A save that raises leaves the loaded picture in place.
  SavePictureGif(PathFileGIF, pic, 0, UseTrans, TransColor);
  // Also reached after a save that only showed its failure box, so SaveGIF needs a new LoadIMG
  // afterwards.
  PicAp_.reset();
}

void CtrGif::InvokeMember(const MemberInfo& m, std::vector<Variant>& args, Variant*) {
  switch (m.dispid) {
    case 1: LoadIMG(args[0].ToString()); break;
    case 2: SaveGIF(args[0].ToString(), args[1].ToBool(), args[2].ToInt32()); break;
    case 3: {
      // Holds a reference for the length of the call, as SavePicGIF gets only the raw pointer.
      qv::com::ComPtr<qv::com::Dispatch> obj = args[1].ToObject();
      SavePicGIF(args[0].ToString(), obj.get(), args[2].ToBool(), args[3].ToInt32());
      break;
    }
    case 4: ConvGIF(args[0].ToString(), args[1].ToString(), args[2].ToBool(), args[3].ToInt32()); break;
  }
}

// ---- The library --------------------------------------------------------------------------

const qv::com::TypeLib& DescribeImvarra() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const qv::com::TypeLib lib = [] {
    using P = qv::com::ParamInfo;
    // Repeats the default quality in controls.h. C++ callers use that one, so change both
    // together.
    const Variant q90(int32_t(90));
    qv::com::TypeLib t;
    t.name = "Imvarra";
    t.id = kLibidImvarra;
    t.major = 1;
    t.minor = 0;
    t.lcid = 1033;
    t.version.internal_name = "Imvarra";
    t.version.original_file_name = "libimvarra.so";

    qv::com::ClassInfo jpg;
    jpg.name = "CtrJpg";
    jpg.clsid = kClsidCtrJpg;
    jpg.prog_id = kProgIdCtrJpg;
    jpg.default_iid = kIidCtrJpg;
    jpg.default_name = "_CtrJpg";
    jpg.event_iid = kIidCtrJpgEvents;
    jpg.event_name = "__CtrJpg";
    // The second value of each entry is the number that CtrJpg::InvokeMember switches on.
    jpg.members = {
        {"PaintPic", 1, MemberKind::kMethod, {P("DestHDC", VarType::kInt32)}},
        {"LoadJPEG", 2, MemberKind::kMethod, {P("PathFile", VarType::kString), P("Ret_Quality", VarType::kInt32, true)}},
        {"SaveJPEG", 3, MemberKind::kMethod, {P("PathFile", VarType::kString), P("Quality", VarType::kInt32, true, q90)}},
        {"SavePicJPEG", 4, MemberKind::kMethod,
         {P("PathFile", VarType::kString), P("Pic", VarType::kPicture), P("Quality", VarType::kInt32, true, q90)}},
        {"ConvJPG", 5, MemberKind::kMethod,
         {P("PathFileGraph", VarType::kString), P("PathFileJPG", VarType::kString),
          P("Quality", VarType::kInt32, true, q90)}},
    };
    t.classes.push_back(jpg);

    // These repeat the UseTrans and TransColor defaults in controls.h.
    const Variant no(false), zero(int32_t(0));
    qv::com::ClassInfo gif;
    gif.name = "CtrGif";
    gif.clsid = kClsidCtrGif;
    gif.prog_id = kProgIdCtrGif;
    gif.default_iid = kIidCtrGif;
    gif.default_name = "_CtrGif";
    gif.event_iid = kIidCtrGifEvents;
    gif.event_name = "__CtrGif";
    // Progress and LoadIMG both have number 1; the member kind tells them apart. The event's
    // 16-bit type matches the int16_t that WriteGIFFile puts in its Variant.
    gif.members = {
        {"LoadIMG", 1, MemberKind::kMethod, {P("PathFile", VarType::kString)}},
        {"SaveGIF", 2, MemberKind::kMethod,
         {P("PathFile", VarType::kString), P("UseTrans", VarType::kBool, true, no),
          P("TransColor", VarType::kInt32, true, zero)}},
        {"SavePicGIF", 3, MemberKind::kMethod,
         {P("PathFile", VarType::kString), P("PicControl", VarType::kObject), P("UseTrans", VarType::kBool, true, no),
          P("TransColor", VarType::kInt32, true, zero)}},
        {"ConvGIF", 4, MemberKind::kMethod,
         {P("PathFileGraph", VarType::kString), P("PathFileGIF", VarType::kString),
          P("UseTrans", VarType::kBool, true, no), P("TransColor", VarType::kInt32, true, zero)}},
        {"Progress", 1, MemberKind::kEvent, {P("Percents", VarType::kInt16, false, std::nullopt, false)}},
    };
    t.classes.push_back(gif);

    // The picture class: described, with no class object.
    qv::com::ClassInfo dib;
    dib.name = "cDIBSection";
    dib.default_iid = kIidDIBSection;
    dib.default_name = "cDIBSection";
    dib.control = false;
    // A width or height of -1 stands for the section's own size, and 0xCC0020 is the plain copy
    // raster operation.
    const Variant m1(int32_t(-1)), z(int32_t(0)), copy(int32_t(0xCC0020));
    // Mind the order of sizes: Create takes the width first, Resample the height first, as in the
    // C++ methods.
    dib.members = {
        {"CopyToClipboard", 1, MemberKind::kMethod, {P("bAsDIB", VarType::kBool, true, Variant(true), false)}, VarType::kBool},
        {"CreateFromPicture", 3, MemberKind::kMethod, {P("picThis", VarType::kPicture)}},
        {"Create", 4, MemberKind::kMethod, {P("lWidth", VarType::kInt32, false, std::nullopt, false),
                                            P("lHeight", VarType::kInt32, false, std::nullopt, false)}, VarType::kBool},
        {"BytesPerScanLine", 5, MemberKind::kPropertyGet, {}, VarType::kInt32},
        {"Width", 6, MemberKind::kPropertyGet, {}, VarType::kInt32},
        {"Height", 7, MemberKind::kPropertyGet, {}, VarType::kInt32},
        {"LoadPictureBlt", 8, MemberKind::kMethod,
         {P("lhDC", VarType::kInt32, false, std::nullopt, false), P("lSrcLeft", VarType::kInt32, true, z, false),
          P("lSrcTop", VarType::kInt32, true, z, false), P("lSrcWidth", VarType::kInt32, true, m1, false),
          P("lSrcHeight", VarType::kInt32, true, m1, false), P("eRop", VarType::kInt32, true, copy, false)}},
        {"PaintPicture", 9, MemberKind::kMethod,
         {P("lhDC", VarType::kInt32, false, std::nullopt, false), P("lDestLeft", VarType::kInt32, true, z, false),
          P("lDestTop", VarType::kInt32, true, z, false), P("lDestWidth", VarType::kInt32, true, m1, false),
          P("lDestHeight", VarType::kInt32, true, m1, false), P("lSrcLeft", VarType::kInt32, true, z, false),
          P("lSrcTop", VarType::kInt32, true, z, false), P("eRop", VarType::kInt32, true, copy, false)}},
        {"hDc", 10, MemberKind::kPropertyGet, {}, VarType::kInt32},
        {"hDib", 11, MemberKind::kPropertyGet, {}, VarType::kInt32},
        {"DIBSectionBitsPtr", 12, MemberKind::kPropertyGet, {}, VarType::kInt32},
        {"RandomiseBits", 13, MemberKind::kMethod, {P("bGray", VarType::kBool, true, Variant(false), false)}},
        {"ClearUp", 14, MemberKind::kMethod, {}},
        {"Resample", 15, MemberKind::kMethod, {P("lNewHeight", VarType::kInt32, false, std::nullopt, false),
                                               P("lNewWidth", VarType::kInt32, false, std::nullopt, false)}, VarType::kObject},
    };
    t.classes.push_back(dib);
    return t;
  }();
  return lib;
}

// Returns a newly allocated object that the caller has to take over, or null for a class id other
// than the two controls'.
qv::com::Dispatch* CreateImvarraObject(qv::com::Module& module, const qv::com::ClassInfo& cls) {
  if (cls.clsid == kClsidCtrJpg) return new CtrJpg(module, cls);
  if (cls.clsid == kClsidCtrGif) return new CtrGif(module, cls);
  return nullptr;
}

}  // namespace imvarra

#pragma once
// The two controls of the library, CtrJpg and CtrGif, and the library's type description.
#include <memory>
#include <string>

#include "imagectl/dib_section.h"
#include "platform/com/library.h"

namespace imvarra {

const qv::com::TypeLib& DescribeImvarra();
qv::com::Dispatch* CreateImvarraObject(qv::com::Module& module, const qv::com::ClassInfo& cls);

class CtrJpg final : public qv::com::ControlBase {
 public:
  using ControlBase::ControlBase;

  void PaintPic(int32_t DestHDC);
  void LoadJPEG(const std::string& PathFile, int32_t& Ret_Quality);
  void SaveJPEG(const std::string& PathFile, int32_t Quality = 90);
  void SavePicJPEG(const std::string& PathFile, const qv::com::PicturePtr& Pic, int32_t Quality = 90);
  void ConvJPG(const std::string& PathFileGraph, const std::string& PathFileJPG, int32_t Quality = 90);

  // For tests: the control's own picture (null until a method touches it).
  const cDIBSection* jpg_dib() const { return JpgDib_.get(); }

 protected:
  void InvokeMember(const qv::com::MemberInfo& m, std::vector<qv::com::Variant>& args,
                    qv::com::Variant* result) override;

 private:
  cDIBSection& JpgDib();
  MessageFn Messages();

  std::unique_ptr<cDIBSection> JpgDib_;
  qv::com::PicturePtr Picture1_;
};

class CtrGif final : public qv::com::ControlBase {
 public:
  using ControlBase::ControlBase;

  void LoadIMG(const std::string& PathFile);
  void SaveGIF(const std::string& PathFile, bool UseTrans = false, int32_t TransColor = 0);
  void SavePicGIF(const std::string& PathFile, qv::com::Dispatch* PicControl, bool UseTrans = false,
                  int32_t TransColor = 0);
  void ConvGIF(const std::string& PathFileGraph, const std::string& PathFileGIF, bool UseTrans = false,
               int32_t TransColor = 0);

  // False while another save of this control runs, and (unlike the original design) also when
  // the picture is not a bitmap or too large, or the path is unusable. Throws qv::Error(91)
  // when there is no picture object, and the writer's qv::Error when the file cannot be
  // written (the old file then stays whole).
  bool WriteGIFFile(const qv::com::PicturePtr& picture, const std::string& path, int32_t& hdc, bool& UseTrans,
                    int32_t TransColor);

 protected:
  void InvokeMember(const qv::com::MemberInfo& m, std::vector<qv::com::Variant>& args,
                    qv::com::Variant* result) override;

 private:
  void SavePictureGif(const std::string& PathFile, const qv::com::PicturePtr& pic, int32_t hdc, bool UseTrans,
                      int32_t TransColor);

  qv::com::PicturePtr PicAp_;
  bool Saving_ = false;
};

}  // namespace imvarra

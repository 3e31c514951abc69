// Kelfin as a control library: its type description, the hosted face of Kelfinctr, and the
// library's entry points.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftpctl/kelfin_ids.h"
#include "ftpctl/kelfinctr.h"
#include "platform/com/com.h"
#include "platform/draw/bmp.h"

namespace Kelfin {
namespace {

using qv::com::ClassInfo;
using qv::com::MemberInfo;
using qv::com::MemberKind;
using qv::com::ParamInfo;
using qv::com::Variant;
using qv::com::VarType;

// The server port of the connections the controls open; 0 for the FTP port, 21. Set only
// through KelfinSetServerPort below.
std::atomic<uint16_t> g_server_port{0};

enum Dispid : int {
  kOpenConn = 1,
  kCloseConn,
  kUpLoadFile,
  kDownLoadFile,
  kSetCurrentDirectory,
  kGetCurrentDirectory,
  kCreateDirectory,
  kRemoveDirectory,
  kDeleteFile,
  kRenameFile,
  kFindFirstFile,
  kGetContentDir,
};

const qv::com::TypeLib& Describe() {
  static const qv::com::TypeLib lib = [] {
    qv::com::TypeLib t;
    t.name = kLibraryName;
    t.id = kLibidKelfin;
    t.major = kTypeLibMajor;
    t.minor = kTypeLibMinor;
    t.lcid = kTypeLibLcid;
    t.version.file_version = "1.00.0003";
    t.version.product_version = "1.00.0003";
    t.version.internal_name = kLibraryName;
    t.version.original_file_name = "libKelfin.so";
    ClassInfo c;
    c.name = "Kelfinctr";
    c.clsid = kClsidKelfinctr;
    c.prog_id = kProgIdKelfinctr;
    c.default_iid = kIidKelfinctr;
    c.default_name = "_Kelfinctr";
    c.event_iid = kIidKelfinctrEvents;
    c.event_name = "__Kelfinctr";
    const VarType S = VarType::kString;
    const VarType B = VarType::kBool;
    c.members = {
        {"OpenConn", kOpenConn, MemberKind::kMethod,
         {{"FtpName", S}, {"UID", S}, {"PSW", S}, {"Title", S, true, Variant("")}}, B},
        {"CloseConn", kCloseConn, MemberKind::kMethod, {}},
        {"UpLoadFile", kUpLoadFile, MemberKind::kMethod, {{"SrcFile", S}, {"RemoteFile", S}}, B},
        {"DownLoadFile", kDownLoadFile, MemberKind::kMethod, {{"RemoteFile", S}, {"SrcFile", S}}, B},
        {"SetCurrentDirectory", kSetCurrentDirectory, MemberKind::kMethod, {{"PathName", S}}, B},
        {"GetCurrentDirectory", kGetCurrentDirectory, MemberKind::kMethod, {{"CurrDir", S}}, B},
        {"CreateDirectory", kCreateDirectory, MemberKind::kMethod, {{"PathName", S}}, B},
        {"RemoveDirectory", kRemoveDirectory, MemberKind::kMethod, {{"PathName", S}}, B},
        {"DeleteFile", kDeleteFile, MemberKind::kMethod, {{"NameFile", S}}, B},
        {"RenameFile", kRenameFile, MemberKind::kMethod, {{"NameFile", S}, {"NewNameFile", S}}, B},
        {"FindFirstFile", kFindFirstFile, MemberKind::kMethod, {{"FileExt", S}, {"retNameFile", S}}, B},
        {"GetContentDir", kGetContentDir, MemberKind::kMethod,
         {{"FileExt", S}, {"ArDir", VarType::kStringArray}}, B},
        {"ResolvingName", 1, MemberKind::kEvent, {{"FtpServerName", S}}},
        {"ResolvedNameIP", 2, MemberKind::kEvent, {{"FtpServerIP", S}}},
        {"ConnectingServerIP", 3, MemberKind::kEvent, {{"ServerIP", S}}},
        {"ConnectedServerIP", 4, MemberKind::kEvent, {{"ServerIP", S}}},
        {"UpLoadState", 5, MemberKind::kEvent,
         {{"TotalBytesSend", VarType::kDouble}, {"CurrentBytesSend", VarType::kInt32}}},
        {"DownLoadState", 6, MemberKind::kEvent,
         {{"TotalBytesReceiving", VarType::kDouble}, {"CurrentBytesReceiving", VarType::kInt32}}},
        {"UpLoadComplete", 7, MemberKind::kEvent, {}},
        {"DownLoadComplete", 8, MemberKind::kEvent, {}},
    };
    t.classes.push_back(c);
    return t;
  }();
  return lib;
}

// The hosted control: late-bound calls go to a Kelfinctr, its events go out to the host's
// sinks with the handlers' changes brought back, and its pump is the host's.
class HostedKelfinctr final : public qv::com::ControlBase, private KelfinctrEvents {
 public:
  HostedKelfinctr(qv::com::Module& module, const ClassInfo& cls)
      : ControlBase(module, cls), ctl_(std::make_shared<Kelfinctr>()) {
    ctl_->SetEvents(this);
    ctl_->SetMessagePump([this] { DoEvents(); });
  }

  uint32_t Release() override {
    uint32_t left = ControlBase::Release();
    // Only the running calls hold it now: the host let the control go inside one of them. The
    // transfer stops; the object goes when the calls unwind.
    if (left != 0 && static_cast<int>(left) == calls_running() && ctl_->IsBusy()) ctl_->CloseConn();
    return left;
  }

  void SetSite(qv::com::Site* site) override {
    // Taken off its window: the window is gone.
    if (!site && this->site()) ctl_->WindowDestroyed();
    ControlBase::SetSite(site);
  }

 protected:
  ~HostedKelfinctr() override {
    // The session goes before anything it could call back into: closing its connection raises
    // notifications, and neither an event nor a pump may reach the host from a control that is
    // being destroyed.
    ctl_->SetEvents(nullptr);
    ctl_->SetMessagePump(nullptr);
    ctl_.reset();
  }

  void InvokeMember(const MemberInfo& m, std::vector<Variant>& a, Variant* result) override {
    // Hold the control for the call, whatever a handler does to the host's references.
    std::shared_ptr<Kelfinctr> c = ctl_;
    auto s = [&](size_t i) { return a[i].ToString(); };
    bool ok = false;
    switch (m.dispid) {
      case kOpenConn: {
        qv::inet::Options options = c->options();
        uint16_t port = g_server_port.load();
        options.port = port ? port : 21;
        c->SetOptions(options);
        std::string psw = s(2);
        ok = c->OpenConn(s(0), s(1), psw, s(3));
        std::fill(psw.begin(), psw.end(), '\0');
        break;
      }
      case kCloseConn:
        c->CloseConn();
        return;
      case kUpLoadFile:
        ok = c->UpLoadFile(s(0), s(1));
        break;
      case kDownLoadFile:
        ok = c->DownLoadFile(s(0), s(1));
        break;
      case kSetCurrentDirectory:
        ok = c->SetCurrentDirectory(s(0));
        break;
      case kGetCurrentDirectory: {
        std::string dir = s(0);
        ok = c->GetCurrentDirectory(dir);
        a[0] = Variant(std::move(dir));
        break;
      }
      case kCreateDirectory:
        ok = c->CreateDirectory(s(0));
        break;
      case kRemoveDirectory:
        ok = c->RemoveDirectory(s(0));
        break;
      case kDeleteFile:
        ok = c->DeleteFile(s(0));
        break;
      case kRenameFile:
        ok = c->RenameFile(s(0), s(1));
        break;
      case kFindFirstFile: {
        std::string name = s(1);
        ok = c->FindFirstFile(s(0), name);
        a[1] = Variant(std::move(name));
        break;
      }
      case kGetContentDir: {
        std::vector<std::string> ar = a[1].ToStringArray();
        ok = c->GetContentDir(s(0), ar);
        a[1] = Variant(std::move(ar));
        break;
      }
      default:
        return;
    }
    if (result) *result = Variant(ok);
  }

 private:
  void Text(const char* event, std::string& text) {
    std::vector<Variant> args{Variant(text)};
    RaiseEvent(event, args);
  }
  void ResolvingName(std::string& s) override { Text("ResolvingName", s); }
  void ResolvedNameIP(std::string& s) override { Text("ResolvedNameIP", s); }
  void ConnectingServerIP(std::string& s) override { Text("ConnectingServerIP", s); }
  void ConnectedServerIP(std::string& s) override { Text("ConnectedServerIP", s); }
  void Progress(const char* event, double& total, int32_t& current) {
    std::vector<Variant> args{Variant(total), Variant(current)};
    RaiseEvent(event, args);
    // The total is the control's own: what a handler assigns to it counts from then on.
    total = args[0].ToDouble();
    current = args[1].ToInt32();
  }
  void UpLoadState(double& total, int32_t& current) override { Progress("UpLoadState", total, current); }
  void DownLoadState(double& total, int32_t& current) override {
    Progress("DownLoadState", total, current);
  }
  void UpLoadComplete() override {
    std::vector<Variant> none;
    RaiseEvent("UpLoadComplete", none);
  }
  void DownLoadComplete() override {
    std::vector<Variant> none;
    RaiseEvent("DownLoadComplete", none);
  }

  std::shared_ptr<Kelfinctr> ctl_;
};

qv::com::Dispatch* Create(qv::com::Module& module, const ClassInfo& cls) {
  if (cls.clsid != kClsidKelfinctr) return nullptr;
  return new HostedKelfinctr(module, cls);
}

qv::com::Module g_module(&Describe, &Create);

}  // namespace
}  // namespace Kelfin

QV_COM_EXPORT_LIBRARY(Kelfin::g_module)

// Outside the type library, for hosts that run their own FTP server where port 21 cannot be
// had (a test as a normal user): the port of the connections that Kelfin's controls open from
// now on, 0 for port 21 again. It lasts while the library stays loaded.
extern "C" __attribute__((visibility("default"))) void KelfinSetServerPort(uint16_t port) {
  Kelfin::g_server_port.store(port);
}

// The toolbox picture (resource 30000): 16 x 15, a folder with an arrow, as a 24-bit BMP.
extern "C" __attribute__((visibility("default"))) int KelfinToolboxBitmap(int id, const uint8_t** bytes,
                                                                          size_t* size) {
  static const std::vector<uint8_t> bmp = [] {
    qv::draw::Image img;
    img.width = 16;
    img.height = 15;
    img.pixels.assign(16 * 15, 0xFFC0C0C0u);
    for (int y = 4; y < 13; ++y)
      for (int x = 1; x < 15; ++x) img.pixels[y * 16 + x] = 0xFFE0B040u;  // folder
    for (int x = 1; x < 7; ++x) img.pixels[3 * 16 + x] = 0xFFE0B040u;      // its tab
    for (int y = 6; y < 11; ++y) img.pixels[y * 16 + 8] = 0xFF0000A0u;     // arrow shaft
    for (int d = 0; d < 3; ++d) {
      img.pixels[(6 + d) * 16 + 8 - d] = 0xFF0000A0u;
      img.pixels[(6 + d) * 16 + 8 + d] = 0xFF0000A0u;
    }
    return qv::draw::EncodeBmp(img);
  }();
  if (id != 30000 || !bytes || !size) return 1;
  *bytes = bmp.data();
  *size = bmp.size();
  return 0;
}

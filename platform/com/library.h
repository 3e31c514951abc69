#pragma once
// The control library's side: a Module per library (live-object count, its type description,
// how to make each class), ControlBase (reference counting, late-bound calls bound against the
// type description, events, the site, the fixed face size, release deferred while a method
// runs) and the macro that exports the four library entry points.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/status.h"
#include "platform/com/typelib.h"

namespace qv::com {

class Module;

// A control's face: 32 x 32 pixels at 15 twips a pixel, whatever size the host asks for.
inline constexpr int kFaceTwips = 480;

class Module {
 public:
  // Makes a new object of class `cls` with one reference, or returns null for a class it does
  // not make. May throw; the factory turns that into a status.
  using Creator = Dispatch* (*)(Module& module, const ClassInfo& cls);
  using Describer = const TypeLib& (*)();

  Module(Describer describe, Creator create) : describe_(describe), create_(create) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const TypeLib& typelib() const { return describe_(); }
  Creator creator() const { return create_; }

  // Objects alive (controls and factories) and server locks; the host unloads the library only
  // when both are zero.
  void ObjectMade() { objects_.fetch_add(1); }
  void ObjectGone() { objects_.fetch_sub(1); }
  void Lock(bool lock) { locks_.fetch_add(lock ? 1 : -1); }
  int objects() const { return objects_.load(); }
  bool CanUnload() const { return objects_.load() == 0 && locks_.load() <= 0; }

 private:
  Describer describe_;
  Creator create_;
  std::atomic<int> objects_{0};
  std::atomic<int> locks_{0};
};

class ControlBase : public Dispatch {
 public:
  ControlBase(Module& module, const ClassInfo& cls);

  bool QueryInterface(const Guid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  const ClassInfo& Class() const override { return cls_; }
  Status Invoke(std::string_view name, MemberKind kind, std::vector<Variant>& args, Variant* result) override;
  Status Advise(const Guid& event_iid, EventSink* sink, uint32_t* cookie) override;
  Status Unadvise(uint32_t cookie) override;
  void SetSite(Site* site) override { site_ = site; }
  // The face keeps kFaceTwips square: every resize is put back.
  void SetExtent(int width_twips, int height_twips) override;
  void GetExtent(int* width_twips, int* height_twips) const override;

 protected:
  ~ControlBase() override;

  // Runs a member with its arguments bound: args has one entry per declared parameter, each
  // converted to the declared type (missing optional ones hold their default). Changes to
  // by-reference parameters are written back to the caller. May throw qv::Error, which the
  // caller receives as a status with the same number and text.
  virtual void InvokeMember(const MemberInfo& member, std::vector<Variant>& args, Variant* result) = 0;

  // Delivers an event to every connected sink; the handlers' changes to `args` come back.
  void RaiseEvent(std::string_view name, std::vector<Variant>& args);
  // A message box through the site (or the process hook when the control has no site). The
  // default title is the library's name.
  int MsgBox(const std::string& text, int style = kMsgOkOnly, const std::string& title = "");
  // Lets the host's events run. The control stays alive across it even if the host releases it.
  void DoEvents();
  Site* site() const { return site_; }
  Module& module() const { return module_; }
  // Calls currently running on this object (nested calls count each).
  int calls_running() const { return calls_running_; }

 private:
  struct Connection {
    uint32_t cookie;
    EventSink* sink;
  };
  Module& module_;
  const ClassInfo& cls_;
  std::atomic<uint32_t> refs_{1};
  Site* site_ = nullptr;
  std::vector<Connection> sinks_;
  uint32_t next_cookie_ = 1;
  int calls_running_ = 0;
};

// Binds `args` against `member`'s parameters in place: supplies defaults for missing optional
// arguments and converts each to its declared type. Fails with 449 or 450 on a wrong count, or
// with the conversion's error.
Status BindArguments(const MemberInfo& member, const std::vector<Variant>& supplied, std::vector<Variant>* bound);

namespace detail {
int RegisterModule(Module& module, const void* address_in_library);
int UnregisterModule(Module& module, const void* address_in_library);
int GetClassObject(Module& module, const Guid& clsid, const Guid& iid, void** out);
}  // namespace detail

}  // namespace qv::com

// The entry points of a control library (see com.h). Each returns a status code, 0 on success;
// DllCanUnloadNow returns 1 when the library holds no live object and no lock.
#define QV_COM_EXPORT_LIBRARY(module_object)                                                              \
  extern "C" __attribute__((visibility("default"))) int DllRegisterServer() {                             \
    return ::qv::com::detail::RegisterModule(module_object, reinterpret_cast<const void*>(&DllRegisterServer)); \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) int DllUnregisterServer() {                           \
    return ::qv::com::detail::UnregisterModule(module_object,                                            \
                                               reinterpret_cast<const void*>(&DllUnregisterServer));      \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) int DllGetClassObject(                                \
      const ::qv::com::Guid* clsid, const ::qv::com::Guid* iid, void** out) {                             \
    return ::qv::com::detail::GetClassObject(module_object, *clsid, *iid, out);                           \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) int DllCanUnloadNow() {                               \
    return (module_object).CanUnload() ? 1 : 0;                                                           \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) const ::qv::com::TypeLib* QvComTypeLib() {            \
    return &(module_object).typelib();                                                                    \
  }

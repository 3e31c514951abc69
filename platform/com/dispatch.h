#pragma once
// The interfaces between a host window and a control: late-bound calls by name, the event
// connection, the site the host gives the control, and the class factory a library hands out.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/status.h"
#include "platform/com/typelib.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace qv::com {

inline constexpr Guid kIidDispatch = {0x5E1A0000, 0x0C0A, 0x4D0E, {0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
inline constexpr Guid kIidClassFactory = {0x5E1A0000, 0x0C0A, 0x4D0E, {0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};

// Message-box styles and answers, as the controls' language numbers them.
enum MsgBoxStyle : int {
  kMsgOkOnly = 0,
  kMsgCritical = 16,
  kMsgQuestion = 32,
  kMsgExclamation = 48,
  kMsgInformation = 64,
};
inline constexpr int kMsgAnswerOk = 1;

// Receives a control's events. Arguments arrive by reference: what the handler stores in them
// goes back to the control.
class EventSink {
 public:
  virtual void OnEvent(std::string_view name, int dispid, std::vector<Variant>& args) = 0;

 protected:
  ~EventSink() = default;
};

// What the host window offers its control. The defaults route through the process-wide hooks
// below, so a host that only wants ordinary behaviour can pass a plain Site.
class Site {
 public:
  virtual ~Site() = default;
  // Shows a modal message box; returns the button pressed (kMsgAnswerOk for OK).
  virtual int MessageBox(const std::string& text, int style, const std::string& title);
  // Lets the host's pending events run (host code runs inside this call).
  virtual void DoEvents();
};

// Process-wide hooks: the display layer installs its message box and event pump; tests install
// recorders. Each setter returns the hook it replaced; an empty hook restores the default
// (message boxes printed to stderr and answered OK, a pump that does nothing).
struct MessageBoxRequest {
  std::string text;
  int style = kMsgOkOnly;
  std::string title;
};
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
using PumpHook = std::function<void()>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
PumpHook SetPumpHook(PumpHook hook);
int ShowMessageBox(const MessageBoxRequest& request);
void PumpEvents();

// The late-bound face of a control (its default interface is reached through this too).
class Dispatch : public Unknown {
 public:
  virtual const ClassInfo& Class() const = 0;
  // Calls a method, or reads or writes a property, by name. `args` are by reference: a
  // by-reference parameter's final value is written back into its argument. Missing optional
  // arguments may simply be left off the end. Never throws.
  virtual Status Invoke(std::string_view name, MemberKind kind, std::vector<Variant>& args, Variant* result) = 0;
  Status Call(std::string_view name, std::vector<Variant>& args, Variant* result = nullptr) {
    return Invoke(name, MemberKind::kMethod, args, result);
  }
  Status GetProperty(std::string_view name, Variant* result) {
    std::vector<Variant> none;
    return Invoke(name, MemberKind::kPropertyGet, none, result);
  }

  // Connects a sink to the event interface `event_iid` (it must be the class's own). The sink
  // must stay alive until Unadvise.
  virtual Status Advise(const Guid& event_iid, EventSink* sink, uint32_t* cookie) = 0;
  virtual Status Unadvise(uint32_t cookie) = 0;

  // The host's site; null detaches the control from its window.
  virtual void SetSite(Site* site) = 0;
  // Size in twips. A control may keep a size of its own whatever it is asked for.
  virtual void SetExtent(int width_twips, int height_twips) = 0;
  virtual void GetExtent(int* width_twips, int* height_twips) const = 0;
};

class ClassFactory : public Unknown {
 public:
  // Makes a new object and hands out its interface `iid` (one reference) or fails with
  // kErrInterfaceNotSupported.
  virtual Status CreateInstance(const Guid& iid, void** out) = 0;
  // Keeps the library loaded while true locks are held.
  virtual void LockServer(bool lock) = 0;
};

}  // namespace qv::com

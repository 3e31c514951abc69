#pragma once
// The host's side: creation of a registered control by class identity (its library is loaded
// with dlopen and kept loaded while any of its objects lives), checked against the default and
// event interfaces the window stores, and a holder that releases it with the window.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/status.h"

namespace qv::com {

// What a host window stores for its control.
struct ControlIdentity {
  Guid clsid;
  Guid default_iid;
  Guid event_iid;   // null when the window listens to no event
  std::string name; // for diagnostics ("CtrJpg1")
  // The size the window gives the control's face; the control may keep its own.
  int width_twips = 480;
  int height_twips = 480;
};

// Creates an object of a registered class and returns its interface `iid` (one reference).
Status CreateObject(const Guid& clsid, const Guid& iid, void** out);
std::optional<Guid> ClsidFromProgId(std::string_view prog_id);

// A control placed on a host window. Destroying it disconnects the events, detaches the site
// and releases the control; the library is unloaded once nothing of it lives.
class HostedControl {
 public:
  ~HostedControl();
  HostedControl(const HostedControl&) = delete;
  HostedControl& operator=(const HostedControl&) = delete;

  Dispatch* object() const { return object_.get(); }
  Status Call(std::string_view name, std::vector<Variant>& args, Variant* result = nullptr) {
    return object_->Call(name, args, result);
  }

  // Creates the control, checks its default interface and its event interface against
  // `id`, gives it `site` (may be null) and the host's face size request, and connects `sink`
  // (may be null) to its events.
  static Status Create(const ControlIdentity& id, Site* site, EventSink* sink, std::unique_ptr<HostedControl>* out);

 private:
  HostedControl() = default;
  ComPtr<Dispatch> object_;
  uint32_t cookie_ = 0;
};

// Create, or on failure write one line naming the control and the reason to stderr and return
// null: the window then loads with an empty control slot.
std::unique_ptr<HostedControl> CreateControlOrReport(const ControlIdentity& id, Site* site, EventSink* sink);

// Unloads every loaded library that reports it holds nothing alive. Creation and release call
// it; a host may call it from its event loop.
void FreeUnusedLibraries();
// Libraries currently loaded by the host (for diagnostics and tests).
size_t LoadedLibraryCount();

}  // namespace qv::com

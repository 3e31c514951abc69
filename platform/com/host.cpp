/*
 * Creates registered controls and manages the libraries they come from. A class identity is looked
 * up in the registry, the library named there is opened once and kept in a map by path, and its
 * entry point supplies the factory that makes the object. HostedControl then connects site, size
 * and events, and undoes this when destroyed. Loading and unloading share one mutex.
 */
#include "platform/com/host.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/com/registry.h"

namespace qv::com {

namespace {

using GetClassObjectFn = int (*)(const Guid*, const Guid*, void**);
using CanUnloadFn = int (*)();

struct Loaded {
  void* handle = nullptr;
  GetClassObjectFn get_class_object = nullptr;
  CanUnloadFn can_unload = nullptr;
};

std::mutex g_libs_mutex;
std::map<std::string, Loaded>& Libraries() {
  static std::map<std::string, Loaded> libs;
  return libs;
}

// A library enters the map only with both entry points resolved, so FreeUnusedLibraries can call
// can_unload without a null check.
Status LoadLibrary(const std::filesystem::path& path, Loaded* out) {
  std::lock_guard lock(g_libs_mutex);
  auto& libs = Libraries();
  if (auto it = libs.find(path.string()); it != libs.end()) {
    *out = it->second;
    return Status::Ok();
  }
  // RTLD_NOW makes an unresolved symbol fail here, with a reason to report, instead of in a later
  // call. RTLD_LOCAL keeps the entry points, which have the same names in each library, apart.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = ::dlerror();
    return {kErrCannotCreateObject, "Cannot load " + path.string() + ": " + (why ? why : "unknown reason")};
  }
  Loaded l;
  l.handle = h;
  l.get_class_object = reinterpret_cast<GetClassObjectFn>(::dlsym(h, "DllGetClassObject"));
  l.can_unload = reinterpret_cast<CanUnloadFn>(::dlsym(h, "DllCanUnloadNow"));
  if (!l.get_class_object || !l.can_unload) {
    ::dlclose(h);
    return {kErrCannotCreateObject, path.string() + " is not a control library"};
  }
  libs[path.string()] = l;
  *out = l;
  return Status::Ok();
}

}  // namespace

std::optional<Guid> ClsidFromProgId(std::string_view prog_id) {
  if (auto e = FindProgId(prog_id)) return e->clsid;
  return std::nullopt;
}

Status CreateObject(const Guid& clsid, const Guid& iid, void** out) {
  *out = nullptr;
  std::optional<ClassEntry> entry = FindClass(clsid);
  if (!entry) return {kErrCannotCreateObject, "Class not registered: " + clsid.ToString()};
  Loaded lib;
  if (Status s = LoadLibrary(entry->library, &lib); !s) return s;
  void* f = nullptr;
  int rc = lib.get_class_object(&clsid, &kIidClassFactory, &f);
  if (rc != kOk || !f) {
    // The library may have been opened just for this request; the sweep closes it again if nothing
    // in it lives.
    FreeUnusedLibraries();
    return {kErrCannotCreateObject, "Class not available in " + entry->library.string() + ": " + clsid.ToString()};
  }
  ComPtr<ClassFactory> factory = ComPtr<ClassFactory>::Adopt(static_cast<ClassFactory*>(f));
  Status s = factory->CreateInstance(iid, out);
  // The factory counts as a live object of its library, so it has to go before the sweep or the
  // library would report itself in use.
  factory.reset();
  if (!s) FreeUnusedLibraries();
  return s;
}

Status HostedControl::Create(const ControlIdentity& id, Site* site, EventSink* sink,
                             std::unique_ptr<HostedControl>* out) {
  out->reset();
  void* p = nullptr;
  if (Status s = CreateObject(id.clsid, id.default_iid, &p); !s) return s;
  // From here on an early return destroys hc, and its destructor detaches and releases the object.
  std::unique_ptr<HostedControl> hc(new HostedControl);
  hc->object_ = ComPtr<Dispatch>::Adopt(static_cast<Dispatch*>(p));
  const ClassInfo& cls = hc->object_->Class();
  if (!id.event_iid.IsNull() && cls.event_iid != id.event_iid)
    return {kErrInterfaceNotSupported, cls.name + " does not raise the events " + id.event_iid.ToString()};
  hc->object_->SetSite(site);
  hc->object_->SetExtent(id.width_twips, id.height_twips);
  // The sink is connected last, so it hears nothing of what the site and size calls may raise.
  if (sink && !id.event_iid.IsNull()) {
    if (Status s = hc->object_->Advise(id.event_iid, sink, &hc->cookie_); !s) return s;
  }
  *out = std::move(hc);
  return Status::Ok();
}

HostedControl::~HostedControl() {
  if (object_) {
    // Cookie 0 means no sink was connected; ControlBase numbers its connections from 1.
    if (cookie_) object_->Unadvise(cookie_);
    object_->SetSite(nullptr);
    // Released by hand because members are destroyed after this body, too late for the sweep
    // below.
    object_.reset();
  }
  FreeUnusedLibraries();
}

std::unique_ptr<HostedControl> CreateControlOrReport(const ControlIdentity& id, Site* site, EventSink* sink) {
  std::unique_ptr<HostedControl> hc;
  Status s = HostedControl::Create(id, site, sink, &hc);
  if (!s) {
    std::fprintf(stderr, "quarvex: control %s %s could not be created (%s); the window loads without it\n",
                 id.name.c_str(), id.clsid.ToString().c_str(), s.text.c_str());
    return nullptr;
  }
  return hc;
}

void FreeUnusedLibraries() {
  std::lock_guard lock(g_libs_mutex);
  auto& libs = Libraries();
  for (auto it = libs.begin(); it != libs.end();) {
    // A library that still reports objects or locks stays in the map for a later sweep.
    if (it->second.can_unload()) {
      ::dlclose(it->second.handle);
      it = libs.erase(it);
    } else {
      ++it;
    }
  }
}

size_t LoadedLibraryCount() {
  std::lock_guard lock(g_libs_mutex);
  return Libraries().size();
}

}  // namespace qv::com

/*
 * Implements the library's side of a control. GetClassObject hands out a Factory, which has the
 * module's creator make the object; later calls reach ControlBase::Invoke, are bound against the
 * type description and go on to InvokeMember. Factories and controls count themselves in the
 * Module from constructor to destructor, and that count decides whether the library may be
 * unloaded. Exceptions from creators, binding and members are turned into Status values before
 * they reach the host.
 */
#include "platform/com/library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "platform/com/registry.h"
#include "platform/sys/error.h"

namespace qv::com {

namespace {

// Call this only inside a catch block: it rethrows the current exception to sort it by type, and
// with none in flight the throw would end the process. The specific types come before
// std::exception so that their own numbers are kept.
Status FromException() {
  try {
    throw;
  } catch (const qv::Error& e) {
    return {e.number(), e.what()};
  } catch (const std::bad_alloc&) {
    return {qv::kErrOutOfMemory, "Out of memory"};
  } catch (const std::exception& e) {
    return {kErrInternal, e.what()};
  } catch (...) {
    return {kErrInternal, "Unknown failure"};
  }
}

// Gives the value for an omitted optional parameter that declares no default. A type not listed
// here yields an empty Variant.
Variant ZeroOf(VarType t) {
  switch (t) {
    case VarType::kBool: return Variant(false);
    case VarType::kInt16: return Variant(int16_t(0));
    case VarType::kInt32: return Variant(int32_t(0));
    case VarType::kDouble: return Variant(0.0);
    case VarType::kString: return Variant(std::string());
    case VarType::kStringArray: return Variant(std::vector<std::string>());
    default: return Variant();
  }
}

// Keeps an object alive for the length of a call made into it: a host that releases the
// control from inside the call (from a message box or the event pump) only drops its own
// reference, and the object goes when the call unwinds.
class CallGuard {
 public:
  explicit CallGuard(ControlBase* self, int* running) : self_(self), running_(running) {
    self_->AddRef();
    ++*running_;
  }
  ~CallGuard() {
    // running_ points into the object, so the count goes down before Release, which may delete it.
    --*running_;
    self_->Release();
  }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

 private:
  ControlBase* self_;
  int* running_;
};

class Factory final : public ClassFactory {
 public:
  Factory(Module& module, const ClassInfo& cls) : module_(module), cls_(cls) { module_.ObjectMade(); }

  bool QueryInterface(const Guid& iid, void** out) override {
    if (iid == kIidUnknown || iid == kIidClassFactory) {
      AddRef();
      *out = static_cast<ClassFactory*>(this);
      return true;
    }
    *out = nullptr;
    return false;
  }
  uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() override {
    uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  Status CreateInstance(const Guid& iid, void** out) override {
    *out = nullptr;
    Dispatch* obj = nullptr;
    try {
      obj = module_.creator()(module_, cls_);
    } catch (...) {
      return FromException();
    }
    if (!obj) return {kErrCannotCreateObject, "The library cannot make " + cls_.name};
    // The creator's reference keeps the object alive during the query. For a ControlBase the count
    // goes 1, 2, 1 on success, leaving the caller's reference; on a refused interface it goes from
    // 1 to 0 and the object is deleted.
    bool ok = obj->QueryInterface(iid, out);
    obj->Release();
    if (!ok) return {kErrInterfaceNotSupported, cls_.name + " does not support the interface " + iid.ToString()};
    return Status::Ok();
  }
  void LockServer(bool lock) override { module_.Lock(lock); }

 private:
  ~Factory() override { module_.ObjectGone(); }
  Module& module_;
  const ClassInfo& cls_;
  std::atomic<uint32_t> refs_{1};
};

// Finds the file that holds the code at this address. The canonical form matters because
// registration refuses a relative path and unregistration compares the path as text. An empty
// result means that no file was found.
std::filesystem::path LibraryPathOf(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : p;
}

}  // namespace

// Walks the declared parameters rather than the supplied ones, so on success bound has one entry
// per parameter. With three parameters, the last optional with default 5, two supplied arguments
// give three entries ending in 5. After a failure bound may be partly filled.
Status BindArguments(const MemberInfo& member, const std::vector<Variant>& supplied, std::vector<Variant>* bound) {
  bound->clear();
  if (supplied.size() > member.params.size())
    return {kErrWrongArgumentCount, "Wrong number of arguments or invalid property assignment"};
  try {
    for (size_t i = 0; i < member.params.size(); ++i) {
      const ParamInfo& p = member.params[i];
      // An empty value in an optional slot counts as left out, unless the parameter is itself
      // declared kEmpty. For a required parameter it goes to the conversion instead.
      bool missing = i >= supplied.size() || (supplied[i].IsEmpty() && p.optional && p.type != VarType::kEmpty);
      if (missing) {
        if (!p.optional) return {kErrArgumentNotOptional, "Argument not optional"};
        bound->push_back(p.default_value ? p.default_value->ConvertTo(p.type) : ZeroOf(p.type));
      } else {
        bound->push_back(supplied[i].ConvertTo(p.type));
      }
    }
  } catch (...) {
    return FromException();
  }
  return Status::Ok();
}

ControlBase::ControlBase(Module& module, const ClassInfo& cls) : module_(module), cls_(cls) { module_.ObjectMade(); }

ControlBase::~ControlBase() { module_.ObjectGone(); }

bool ControlBase::QueryInterface(const Guid& iid, void** out) {
  // The three identities share one pointer. It is stored as Dispatch*, the type to which the host
  // casts the void* back. The null check keeps a class without a default interface from answering
  // to a null identity.
  if (iid == kIidUnknown || iid == kIidDispatch || (!cls_.default_iid.IsNull() && iid == cls_.default_iid)) {
    AddRef();
    *out = static_cast<Dispatch*>(this);
    return true;
  }
  *out = nullptr;
  return false;
}

uint32_t ControlBase::AddRef() { return refs_.fetch_add(1) + 1; }

uint32_t ControlBase::Release() {
  // fetch_sub returns the count before the decrement, so just one caller sees it reach zero. left
  // is a local and can still be returned after the delete.
  uint32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

Status ControlBase::Invoke(std::string_view name, MemberKind kind, std::vector<Variant>& args, Variant* result) {
  const MemberInfo* m = cls_.FindMember(name, kind);
  // A call falls back on a property read of that name, and a read on a method; a property write
  // has no fallback.
  if (!m && kind == MemberKind::kMethod) m = cls_.FindMember(name, MemberKind::kPropertyGet);
  if (!m && kind == MemberKind::kPropertyGet) m = cls_.FindMember(name, MemberKind::kMethod);
  if (!m) return {kErrNoSuchMember, "Object doesn't support this property or method"};
  std::vector<Variant> bound;
  if (Status s = BindArguments(*m, args, &bound); !s) return s;
  Variant out;
  Status status;
  {
    CallGuard guard(this, &calls_running_);
    try {
      InvokeMember(*m, bound, &out);
    } catch (...) {
      status = FromException();
    }
    // By-reference arguments go back to the caller's variables, also after an error (the
    // method may have assigned them before it failed).
    for (size_t i = 0; i < args.size() && i < bound.size(); ++i)
      if (m->params[i].by_ref) args[i] = bound[i];
  }
  // The guard may have deleted this object by now, so from here on the code touches only locals
  // and the caller's storage. After a failure *result keeps its old value.
  if (status && result) *result = std::move(out);
  return status;
}

Status ControlBase::Advise(const Guid& event_iid, EventSink* sink, uint32_t* cookie) {
  if (cls_.event_iid.IsNull() || event_iid != cls_.event_iid)
    return {kErrInterfaceNotSupported, cls_.name + " has no event interface " + event_iid.ToString()};
  if (!sink) return {qv::kErrInvalidCall, "Invalid procedure call or argument"};
  // A sink connected twice gets two cookies and hears each event twice.
  sinks_.push_back({next_cookie_, sink});
  *cookie = next_cookie_++;
  return Status::Ok();
}

Status ControlBase::Unadvise(uint32_t cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Connection& c) { return c.cookie == cookie; });
  if (it == sinks_.end()) return {qv::kErrInvalidCall, "Invalid procedure call or argument"};
  sinks_.erase(it);
  return Status::Ok();
}

void ControlBase::SetExtent(int, int) {}

void ControlBase::GetExtent(int* width_twips, int* height_twips) const {
  *width_twips = kFaceTwips;
  *height_twips = kFaceTwips;
}

void ControlBase::RaiseEvent(std::string_view name, std::vector<Variant>& args) {
  const MemberInfo* ev = cls_.FindEvent(name);
  // A declared event is delivered under the type description's spelling; an undeclared one goes
  // out under the name as given, with dispid 0.
  const int dispid = ev ? ev->dispid : 0;
  CallGuard guard(this, &calls_running_);
  // A handler may disconnect sinks (its own or others): go by cookie and look each one up again.
  std::vector<uint32_t> cookies;
  for (const Connection& c : sinks_) cookies.push_back(c.cookie);
  // A sink connected by a handler during this loop is not in the list and waits for the next
  // event. The sinks share args, so a later one sees what an earlier one stored.
  for (uint32_t cookie : cookies) {
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Connection& c) { return c.cookie == cookie; });
    if (it != sinks_.end()) it->sink->OnEvent(ev ? std::string_view(ev->name) : name, dispid, args);
  }
}

int ControlBase::MsgBox(const std::string& text, int style, const std::string& title) {
  const std::string& t = title.empty() ? module_.typelib().name : title;
  CallGuard guard(this, &calls_running_);
  // If the host detached its site earlier in a running call, the box still gets an answer through
  // the process hook.
  if (site_) return site_->MessageBox(text, style, t);
  return ShowMessageBox({text, style, t});
}

void ControlBase::DoEvents() {
  CallGuard guard(this, &calls_running_);
  if (site_)
    site_->DoEvents();
  else
    PumpEvents();
}

namespace detail {

int RegisterModule(Module& module, const void* address_in_library) {
  // An address inside the library's own image is enough to find its file; the export macro passes
  // that of the entry point itself.
  std::filesystem::path path = LibraryPathOf(address_in_library);
  if (path.empty()) return kErrInternal;
  return RegisterTypeLib(module.typelib(), path).code;
}

int UnregisterModule(Module& module, const void* address_in_library) {
  std::filesystem::path path = LibraryPathOf(address_in_library);
  if (path.empty()) return kErrInternal;
  return UnregisterTypeLib(module.typelib(), path).code;
}

int GetClassObject(Module& module, const Guid& clsid, const Guid& iid, void** out) {
  *out = nullptr;
  const ClassInfo* cls = module.typelib().FindClass(clsid);
  if (!cls) return kErrCannotCreateObject;
  Factory* f = nullptr;
  try {
    f = new Factory(module, *cls);
  } catch (...) {
    return qv::kErrOutOfMemory;
  }
  // The factory starts with one reference and the query adds the caller's. Release then drops the
  // first, which deletes the factory if the interface was refused.
  bool ok = f->QueryInterface(iid, out);
  f->Release();
  return ok ? kOk : kErrInterfaceNotSupported;
}

}  // namespace detail

}  // namespace qv::com

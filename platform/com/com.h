#pragma once
// Control hosting and self-registration.
//
// A control library is a shared library (linked against quarvex_platform) that exports itself
// like this:
//
//   1. One identity header the host includes without linking (e.g. imagectl/imvarra_ids.h):
//        inline constexpr qv::com::Guid kClsidCtrJpg = {0x..., 0x..., 0x..., {...}};
//      plus the default and event interface identities of each class and the type library id.
//
//   2. Its type description, built once and returned by reference:
//        const qv::com::TypeLib& Describe() {
//          static const qv::com::TypeLib lib = [] {
//            qv::com::TypeLib t; t.name = "Imvarra"; t.id = kLibid; ...
//            qv::com::ClassInfo c; c.name = "CtrJpg"; c.clsid = kClsidCtrJpg;
//            c.prog_id = "Imvarra.CtrJpg"; c.default_iid = ...; c.event_iid = ...;
//            c.members = {{"SaveJPEG", 2, qv::com::MemberKind::kMethod,
//                          {{"PathFile", VarType::kString},
//                           {"Quality", VarType::kInt32, /*optional*/ true, Variant(int32_t(90))}}},
//                         {"Progress", 1, qv::com::MemberKind::kEvent,
//                          {{"Percents", VarType::kInt16, false, std::nullopt, /*by_ref*/ false}}}};
//      (ParamInfo: name, type, optional, default, by-reference = true; MemberInfo: name, dispid,
//      kind, parameters, result type.)
//            t.classes.push_back(c); return t; }();
//          return lib;
//        }
//
//   3. Each control derives from qv::com::ControlBase and implements InvokeMember, which gets
//      the arguments already bound (defaults filled, converted to the declared types); what it
//      stores into a by-reference argument goes back to the caller. A qv::Error thrown there
//      reaches the caller as a Status {number, text}; nothing else crosses the boundary.
//      RaiseEvent, MsgBox and DoEvents go through the host's site. The object stays alive
//      until its running calls return even if the host releases it inside one of them; code
//      that runs into host code outside such a call (a callback of its own) holds
//      `qv::com::ComPtr<Self> self(this);` for as long as it runs.
//
//   4. A Creator that makes the object for a class (`new CtrJpg(module, cls)`, one reference),
//      one static Module, and the export macro, in one source file of the library:
//        qv::com::Dispatch* Create(qv::com::Module& m, const qv::com::ClassInfo& c) { ... }
//        static qv::com::Module g_module(&Describe, &Create);
//        QV_COM_EXPORT_LIBRARY(g_module)
//      This defines DllRegisterServer, DllUnregisterServer, DllGetClassObject,
//      DllCanUnloadNow and QvComTypeLib with C linkage.
//
//   5. Registration: `qv_regctl register path/to/libX.so` (tools/regctl) loads the library and
//      calls its DllRegisterServer, which enters the type description and, per class, the class
//      identity, ProgID, interfaces and absolute library path into the per-user registry
//      (registry.h; QUARVEX_COM_REGISTRY or SetRegistryPath points tests at their own file).
//      `qv_regctl unregister` removes exactly those entries.
//
// The host (a window) stores a ControlIdentity and calls HostedControl::Create (or
// CreateControlOrReport, which lets the window load without its control when the class is not
// registered). Late-bound calls go through HostedControl::Call by name with a vector of
// Variants passed by reference; events arrive at the host's EventSink; destroying the holder
// releases the control, and the library is unloaded once nothing of it lives.
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/host.h"
#include "platform/com/library.h"
#include "platform/com/registry.h"
#include "platform/com/status.h"
#include "platform/com/typelib.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

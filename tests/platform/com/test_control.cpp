// A tiny control library for the hosting tests: one control, "TestControls.Counter".
#include <string>

#include "platform/com/com.h"
#include "platform/sys/error.h"
#include "test_control_ids.h"

namespace {

using qv::com::ClassInfo;
using qv::com::MemberKind;
using qv::com::ParamInfo;
using qv::com::Variant;
using qv::com::VarType;

// The library is described once, on the first call; the static then keeps the returned reference
// valid for later calls.
const qv::com::TypeLib& Describe() {
  static const qv::com::TypeLib lib = [] {
    qv::com::TypeLib t;
    t.name = "TestControls";
    t.id = qv::test::kLibidTestControls;
    t.version.internal_name = "TestControls";
    ClassInfo c;
    c.name = "Counter";
    c.clsid = qv::test::kClsidCounter;
    c.prog_id = "TestControls.Counter";
    c.default_iid = qv::test::kIidCounter;
    c.default_name = "_Counter";
    c.event_iid = qv::test::kIidCounterEvents;
    c.event_name = "__Counter";
    // The numbers of the methods and the property are the cases InvokeMember switches on, so both
    // must change together. Tick can reuse 1 because it is an event, raised by name.
    c.members = {
        {"Add", 1, MemberKind::kMethod,
         {{"Total", VarType::kInt32}, {"Step", VarType::kInt32, true, Variant(int32_t(1))}}},
        {"Ask", 2, MemberKind::kMethod, {{"Log", VarType::kString}}},
        {"Fire", 3, MemberKind::kMethod, {{"Value", VarType::kInt32}}},
        {"Fail", 4, MemberKind::kMethod, {{"Reached", VarType::kBool}}},
        {"Caption", 5, MemberKind::kPropertyGet, {}, VarType::kString},
        {"Tick", 1, MemberKind::kEvent, {{"Value", VarType::kInt32}}},
    };
    t.classes.push_back(c);
    return t;
  }();
  return lib;
}

class Counter final : public qv::com::ControlBase {
 public:
  using ControlBase::ControlBase;

 protected:
  // Methods answer by overwriting their arguments, and just the property get writes through
  // result, which must not be null there. Add reads args[1] unchecked, so both entries must be
  // present. A dispid without a case does nothing.
  void InvokeMember(const qv::com::MemberInfo& m, std::vector<Variant>& args, Variant* result) override {
    switch (m.dispid) {
      case 1:
        args[0] = Variant(int32_t(args[0].ToInt32() + args[1].ToInt32()));
        break;
      case 2:
        // The host may release this control inside the box; it must still be here after it.
        MsgBox("Counting " + caption_, qv::com::kMsgInformation);
        DoEvents();
        args[0] = Variant(args[0].ToString() + "after " + caption_);
        break;
      case 3: {
        // The event gets its own list, and whatever RaiseEvent leaves in ev[0] goes back to Fire's
        // caller.
        std::vector<Variant> ev{args[0]};
        RaiseEvent("Tick", ev);
        args[0] = ev[0];
        break;
      }
      case 4:
        // Set before the throw, so the argument has already changed when error 53 leaves the
        // method.
        args[0] = Variant(true);
        throw qv::Error(53, "File not found");
      case 5:
        *result = Variant(caption_);
        break;
    }
  }

 private:
  std::string caption_ = "Counter1";
};

qv::com::Dispatch* Create(qv::com::Module& module, const ClassInfo& cls) { return new Counter(module, cls); }

qv::com::Module g_module(&Describe, &Create);

}  // namespace

QV_COM_EXPORT_LIBRARY(g_module)

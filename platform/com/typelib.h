#pragma once
// A library's type description: its classes, and for each its class identity, ProgID, default
// and event interfaces, methods, properties and events with their parameters. It is static data
// in the control library; registration copies it into the registry, and late-bound calls bind
// their arguments against it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/variant.h"

namespace qv::com {

struct ParamInfo {
  ParamInfo() = default;
  ParamInfo(std::string n, VarType t, bool opt = false, std::optional<Variant> def = std::nullopt, bool ref = true)
      : name(std::move(n)), type(t), by_ref(ref), optional(opt), default_value(std::move(def)) {}

  std::string name;
  VarType type = VarType::kEmpty;   // kEmpty: any value (a Variant parameter)
  bool by_ref = true;               // the controls' public methods take their arguments by reference
  bool optional = false;
  // A missing optional argument takes this value; without one it is the type's zero value.
  std::optional<Variant> default_value;
};

enum class MemberKind { kMethod, kPropertyGet, kPropertyPut, kEvent };

struct MemberInfo {
  MemberInfo() = default;
  MemberInfo(std::string n, int id, MemberKind k, std::vector<ParamInfo> p = {}, VarType r = VarType::kEmpty)
      : name(std::move(n)), dispid(id), kind(k), params(std::move(p)), result(r) {}

  std::string name;
  int dispid = 0;
  MemberKind kind = MemberKind::kMethod;
  std::vector<ParamInfo> params;
  VarType result = VarType::kEmpty;  // kEmpty for a Sub
};

struct ClassInfo {
  std::string name;                // "CtrJpg"
  Guid clsid;                      // null for an interface with no class object
  std::string prog_id;             // "Imvarra.CtrJpg"
  Guid default_iid;                // "_CtrJpg"
  std::string default_name;
  Guid event_iid;                  // "__CtrJpg" (null when the class raises nothing)
  std::string event_name;
  bool control = true;             // a windowed control with a face
  std::vector<MemberInfo> members; // methods, properties and events

  // Case-insensitive, as late binding looks names up. Events are not callable.
  const MemberInfo* FindMember(std::string_view name, MemberKind kind) const;
  const MemberInfo* FindEvent(std::string_view name) const { return FindMember(name, MemberKind::kEvent); }
};

struct VersionInfo {
  std::string language = "US English, Unicode";
  std::string file_version = "1.00";
  std::string product_version = "1.00";
  std::string internal_name;
  std::string original_file_name;
  bool self_register = true;       // the library registers itself ("OLESelfRegister")
};

struct TypeLib {
  std::string name;                // "Imvarra"
  Guid id;
  int major = 1;
  int minor = 0;
  int lcid = 1033;
  VersionInfo version;
  std::vector<ClassInfo> classes;

  const ClassInfo* FindClass(const Guid& clsid) const;
};

bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace qv::com

/*
 * Searches a library's type description, members by kind and case-insensitive name, classes by
 * identity; the first match wins and a miss gives null.
 */
#include "platform/com/typelib.h"

#include <cctype>

namespace qv::com {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const MemberInfo* ClassInfo::FindMember(std::string_view name, MemberKind kind) const {
  for (const MemberInfo& m : members)
    if (m.kind == kind && EqualsNoCase(m.name, name)) return &m;
  return nullptr;
}

const ClassInfo* TypeLib::FindClass(const Guid& clsid) const {
  // Interfaces with no class object carry a null identity, which a null query must not match.
  if (clsid.IsNull()) return nullptr;
  for (const ClassInfo& c : classes)
    if (c.clsid == clsid) return &c;
  return nullptr;
}

}  // namespace qv::com

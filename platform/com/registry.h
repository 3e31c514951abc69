#pragma once
// The per-user registry of control libraries: a text file, by default
// $XDG_CONFIG_HOME/quarvex/com-registry (~/.config when XDG_CONFIG_HOME is unset). The
// environment variable QUARVEX_COM_REGISTRY, or SetRegistryPath from code, points it elsewhere;
// tests always use a registry of their own. Each registration enters the library's type
// description and, per class, its class identity, ProgID, interfaces and library path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/status.h"
#include "platform/com/typelib.h"

namespace qv::com {

struct ClassEntry {
  Guid clsid;
  std::string name;
  std::string prog_id;
  std::filesystem::path library;
  Guid default_iid;
  Guid event_iid;
  Guid typelib;
  int major = 1;
  int minor = 0;
};

struct TypeLibEntry {
  Guid id;
  std::string name;
  int major = 1;
  int minor = 0;
  int lcid = 0;
  std::filesystem::path library;
  // One line per class and member: "Class CtrJpg {clsid} Imvarra.CtrJpg", "Method CtrJpg.SaveJPEG
  // 2 (ByRef PathFile As String, Optional ByRef Quality As Long = 90)", "Event CtrGif.Progress 1 (...)".
  std::vector<std::string> description;
};

// An empty path returns to the environment variable or the default.
void SetRegistryPath(const std::filesystem::path& path);
std::filesystem::path RegistryPath();

// Enters (or replaces) the library's entries. `library` must be an absolute path.
Status RegisterTypeLib(const TypeLib& lib, const std::filesystem::path& library);
// Removes the entries this library made (those naming both its identities and its path),
// and nothing else.
Status UnregisterTypeLib(const TypeLib& lib, const std::filesystem::path& library);

std::optional<ClassEntry> FindClass(const Guid& clsid);
std::optional<ClassEntry> FindProgId(std::string_view prog_id);
std::optional<TypeLibEntry> FindTypeLib(const Guid& id);

// One line of a type description for a member (the form TypeLibEntry::description uses).
std::string DescribeMember(const ClassInfo& cls, const MemberInfo& m);

}  // namespace qv::com

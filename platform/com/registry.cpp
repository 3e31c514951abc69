/*
 * Keeps the control registry in one text file and answers lookups from it. Registering and
 * unregistering take a lock, load the file, change the sections in memory and store the result.
 * Lookups parse the file afresh each time, so they see what another process has registered since,
 * and they report a read that throws as not found. A library gets one TypeLib section, and its
 * classes get CLSID and ProgID sections; the host goes from a CLSID section to the library it must
 * load.
 */
#include "platform/com/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/sys/binary_io.h"
#include "platform/sys/error.h"
#include "platform/sys/user_settings.h"

namespace qv::com {

namespace fs = std::filesystem;

namespace {

// Guards g_path_override; an empty override means that none is set.
std::mutex g_path_mutex;
fs::path g_path_override;

// The file is a list of sections, "[Kind key]", each followed by "Name=value" lines; a name may
// repeat (the type description's lines).
struct Section {
  std::string kind;  // "TypeLib", "CLSID", "ProgID"
  std::string key;   // a {guid} or a ProgID
  std::vector<std::pair<std::string, std::string>> values;

  // Returns the first value under the name. A missing name and an empty value look the same to the
  // caller, and repeated names have to be read by walking values, as FindTypeLib does.
  std::string Get(std::string_view name) const {
    for (const auto& [k, v] : values)
      if (k == name) return v;
    return {};
  }
};

std::vector<Section> Parse(const std::string& text) {
  std::vector<Section> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a CRLF line ending, which would hide the closing
    // bracket of a header.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string inner = line.substr(1, line.size() - 2);
      // The first space ends the kind, and the rest is the key, which may contain spaces itself.
      size_t sp = inner.find(' ');
      if (sp == std::string::npos) continue;
      out.push_back({inner.substr(0, sp), inner.substr(sp + 1), {}});
      continue;
    }
    // Only the first equals sign separates, so a Describe value that ends in a default such as " =
    // 5" stays whole.
    size_t eq = line.find('=');
    if (eq == std::string::npos || out.empty()) continue;
    out.back().values.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

// Writes what Parse reads back: the comment line and the blank lines are skipped there. Values go
// out unescaped, which is why free text passes through OneLine before it is stored.
std::string Serialise(const std::vector<Section>& sections) {
  std::string s = "# Quarvex control registry: written by the libraries' self-registration.\n";
  for (const Section& sec : sections) {
    s += "\n[" + sec.kind + " " + sec.key + "]\n";
    for (const auto& [k, v] : sec.values) s += k + "=" + v + "\n";
  }
  return s;
}

// Values are single lines: a line break inside one would forge a section.
std::string OneLine(std::string v) {
  for (char& c : v)
    if (c == '\n' || c == '\r') c = ' ';
  return v;
}

std::vector<Section> Load(const fs::path& path) {
  std::error_code ec;
  // A file that does not exist yet counts as an empty registry, so the first registration needs no
  // case of its own.
  if (!fs::exists(path, ec)) return {};
  std::vector<uint8_t> bytes = qv::sys::ReadFileBytes(path);
  return Parse(std::string(bytes.begin(), bytes.end()));
}

void Store(const fs::path& path, const std::vector<Section>& sections) {
  std::string text = Serialise(sections);
  qv::sys::WriteFileAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Serialises registrations from several processes (a register command run twice at once).
class FileLock {
 public:
  explicit FileLock(const fs::path& registry) {
    // The lock sits on a file of its own beside the registry, so the registry itself may be absent
    // or replaced while the lock is held. flock waits until another holder is done.
    fs::path lock = registry;
    lock += ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    // Closing the descriptor releases the lock; the lock file stays on disk.
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

std::string ParamText(const ParamInfo& p) {
  std::string s;
  if (p.optional) s += "Optional ";
  s += p.by_ref ? "ByRef " : "ByVal ";
  s += p.name + " As " + TypeName(p.type);
  if (p.default_value) {
    try {
      // The right side is built before it is appended, so a default that cannot be turned into
      // text leaves the parameter without a dangling " = ".
      s += " = " + p.default_value->ToString();
    } catch (const qv::Error&) {
    }
  }
  return s;
}

std::string Version(int major, int minor) { return std::to_string(major) + "." + std::to_string(minor); }

// "1.2" gives 1 and 2, since atoi stops at the dot; "3" gives 3 and 0.
void ParseVersion(const std::string& v, int* major, int* minor) {
  *major = std::atoi(v.c_str());
  size_t dot = v.find('.');
  *minor = dot == std::string::npos ? 0 : std::atoi(v.c_str() + dot + 1);
}

ClassEntry ToClassEntry(const Section& s, const Guid& clsid) {
  ClassEntry e;
  e.clsid = clsid;
  e.name = s.Get("Name");
  e.prog_id = s.Get("ProgID");
  e.library = s.Get("Library");
  // An identity that is missing or malformed becomes null and does not fail the lookup. A class
  // without events is stored with an empty EventInterface and so comes back with a null event_iid.
  e.default_iid = Guid::Parse(s.Get("DefaultInterface")).value_or(Guid{});
  e.event_iid = Guid::Parse(s.Get("EventInterface")).value_or(Guid{});
  e.typelib = Guid::Parse(s.Get("TypeLib")).value_or(Guid{});
  ParseVersion(s.Get("Version"), &e.major, &e.minor);
  return e;
}

Status Failure(const std::string& what) { return {kErrInternal, what}; }

}  // namespace

void SetRegistryPath(const fs::path& path) {
  std::lock_guard lock(g_path_mutex);
  g_path_override = path;
}

// The override wins, then the environment variable if it is not empty, then the user's
// configuration folder.
fs::path RegistryPath() {
  {
    std::lock_guard lock(g_path_mutex);
    if (!g_path_override.empty()) return g_path_override;
  }
  if (const char* env = std::getenv("QUARVEX_COM_REGISTRY"); env && *env) return fs::path(env);
  try {
    return qv::sys::UserConfigFolder() / "com-registry";
  } catch (const qv::Error&) {
    // With no home folder at all the registry alone falls back on the temporary folder.
    return fs::temp_directory_path() / "quarvex" / "com-registry";
  }
}

// Builds one readable line, such as "Method Cls.Add 3 (ByVal a As T, ByRef b As T) As T", where T
// stands for whatever TypeName returns. A kEmpty result leaves out the last part.
std::string DescribeMember(const ClassInfo& cls, const MemberInfo& m) {
  const char* kind = "Method";
  switch (m.kind) {
    case MemberKind::kMethod: kind = "Method"; break;
    case MemberKind::kPropertyGet: kind = "PropertyGet"; break;
    case MemberKind::kPropertyPut: kind = "PropertyPut"; break;
    case MemberKind::kEvent: kind = "Event"; break;
  }
  std::string s = std::string(kind) + " " + cls.name + "." + m.name + " " + std::to_string(m.dispid) + " (";
  for (size_t i = 0; i < m.params.size(); ++i) {
    if (i) s += ", ";
    s += ParamText(m.params[i]);
  }
  s += ")";
  if (m.result != VarType::kEmpty) s += " As " + std::string(TypeName(m.result));
  return s;
}

Status RegisterTypeLib(const TypeLib& lib, const fs::path& library) {
  // The host passes the stored path to dlopen, where a relative one would depend on the directory
  // the host runs in.
  if (!library.is_absolute()) return Failure("The library path is not absolute: " + library.string());
  const fs::path path = RegistryPath();
  try {
    std::error_code ec;
    // The folder has to exist before FileLock can create its file there.
    fs::create_directories(path.parent_path(), ec);
    // Taken before the load and held past the store; otherwise two registrations could start from
    // the same contents and the later store would drop the other's sections.
    FileLock lock(path);
    std::vector<Section> sections = Load(path);
    const std::string lib_key = lib.id.ToString();
    // Replace whatever any earlier registration of these identities entered.
    std::erase_if(sections, [&](const Section& s) {
      // Matches on identity and not on path, so registering the library from a new folder replaces
      // the entries of the old one.
      if (s.kind == "TypeLib") return s.key == lib_key;
      for (const ClassInfo& c : lib.classes) {
        if (s.kind == "CLSID" && !c.clsid.IsNull() && s.key == c.clsid.ToString()) return true;
        if (s.kind == "ProgID" && !c.prog_id.empty() && EqualsNoCase(s.key, c.prog_id)) return true;
      }
      return false;
    });

    Section tl{"TypeLib", lib_key, {}};
    tl.values = {{"Name", OneLine(lib.name)},
                 {"Version", Version(lib.major, lib.minor)},
                 {"LCID", std::to_string(lib.lcid)},
                 {"Library", OneLine(library.string())},
                 {"FileVersion", OneLine(lib.version.file_version)}};
    // The Describe lines keep this order: a line for the class, then its members. FindTypeLib
    // returns them in the same order.
    for (const ClassInfo& c : lib.classes) {
      std::string line = (c.control ? "Control " : "Interface ") + c.name;
      if (!c.clsid.IsNull()) line += " " + c.clsid.ToString() + " " + c.prog_id;
      line += " Default " + c.default_name + " " + c.default_iid.ToString();
      if (!c.event_iid.IsNull()) line += " Events " + c.event_name + " " + c.event_iid.ToString();
      tl.values.emplace_back("Describe", OneLine(line));
      for (const MemberInfo& m : c.members) tl.values.emplace_back("Describe", OneLine(DescribeMember(c, m)));
    }
    sections.push_back(std::move(tl));

    for (const ClassInfo& c : lib.classes) {
      // Without a class identity there is nothing to create, so such an entry appears only in the
      // description above.
      if (c.clsid.IsNull()) continue;
      Section cs{"CLSID", c.clsid.ToString(), {}};
      cs.values = {{"Name", OneLine(c.name)},
                   {"ProgID", OneLine(c.prog_id)},
                   {"Library", OneLine(library.string())},
                   {"DefaultInterface", c.default_iid.ToString()},
                   {"EventInterface", c.event_iid.IsNull() ? std::string() : c.event_iid.ToString()},
                   {"TypeLib", lib_key},
                   {"Version", Version(lib.major, lib.minor)},
                   {"Control", c.control ? "1" : "0"}};
      sections.push_back(std::move(cs));
      // This section holds just the identity; FindProgId goes on from it to the CLSID section for
      // the details.
      if (!c.prog_id.empty()) sections.push_back({"ProgID", OneLine(c.prog_id), {{"CLSID", c.clsid.ToString()}}});
    }
    // Storing comes last, so an exception while the sections are built leaves the file as it was.
    Store(path, sections);
  } catch (const std::exception& e) {
    return Failure(std::string("Cannot write the control registry: ") + e.what());
  }
  return Status::Ok();
}

Status UnregisterTypeLib(const TypeLib& lib, const fs::path& library) {
  const fs::path path = RegistryPath();
  try {
    std::error_code ec;
    // With no registry there is nothing to remove, and that counts as success.
    if (!fs::exists(path, ec)) return Status::Ok();
    FileLock lock(path);
    std::vector<Section> sections = Load(path);
    const std::string lib_key = lib.id.ToString();
    const std::string lib_path = library.string();
    std::vector<std::string> removed_classes;
    std::erase_if(sections, [&](const Section& s) {
      // The path must match as well as the identity: unregistering an old copy leaves the entries
      // alone if another copy has registered over them since.
      if (s.kind == "TypeLib") return s.key == lib_key && s.Get("Library") == lib_path;
      if (s.kind != "CLSID" || s.Get("Library") != lib_path || s.Get("TypeLib") != lib_key) return false;
      for (const ClassInfo& c : lib.classes)
        if (!c.clsid.IsNull() && s.key == c.clsid.ToString()) {
          // Remembered for the second pass, because a ProgID section names no library and can be
          // matched only through its class.
          removed_classes.push_back(s.key);
          return true;
        }
      return false;
    });
    std::erase_if(sections, [&](const Section& s) {
      if (s.kind != "ProgID") return false;
      for (const std::string& k : removed_classes)
        if (s.Get("CLSID") == k) return true;
      return false;
    });
    Store(path, sections);
  } catch (const std::exception& e) {
    return Failure(std::string("Cannot write the control registry: ") + e.what());
  }
  return Status::Ok();
}

std::optional<ClassEntry> FindClass(const Guid& clsid) {
  try {
    for (const Section& s : Load(RegistryPath()))
      if (s.kind == "CLSID" && s.key == clsid.ToString()) return ToClassEntry(s, clsid);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<ClassEntry> FindProgId(std::string_view prog_id) {
  try {
    for (const Section& s : Load(RegistryPath()))
      if (s.kind == "ProgID" && EqualsNoCase(s.key, prog_id))
        if (auto g = Guid::Parse(s.Get("CLSID"))) return FindClass(*g);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Rebuilds the entry from the library's own section, without consulting the class sections.
std::optional<TypeLibEntry> FindTypeLib(const Guid& id) {
  try {
    for (const Section& s : Load(RegistryPath())) {
      if (s.kind != "TypeLib" || s.key != id.ToString()) continue;
      TypeLibEntry e;
      e.id = id;
      e.name = s.Get("Name");
      ParseVersion(s.Get("Version"), &e.major, &e.minor);
      e.lcid = std::atoi(s.Get("LCID").c_str());
      e.library = s.Get("Library");
      for (const auto& [k, v] : s.values)
        if (k == "Describe") e.description.push_back(v);
      return e;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace qv::com

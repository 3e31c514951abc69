// qv_regctl register|unregister LIBRARY [--registry FILE]
// Loads a control library and runs its own registration (or unregistration) entry point, which
// enters its classes into the per-user control registry.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/com/registry.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: qv_regctl register|unregister LIBRARY [--registry FILE]\n");
  return 2;
}

}  // namespace

// Exits with 2 for a wrong command line, 1 when the library cannot be found, loaded or run
// successfully, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return Usage();
  const std::string action = argv[1];
  if (action != "register" && action != "unregister") return Usage();
  if (argc == 5) {
    if (std::strcmp(argv[3], "--registry") != 0) return Usage();
    // Set before the library is loaded, so the path is in place when its entry point runs.
    qv::com::SetRegistryPath(std::filesystem::absolute(argv[4]));
  }
  std::error_code ec;
  // A canonical path contains a slash, so dlopen opens exactly this file; a bare name would be
  // looked up in the system's library directories instead.
  std::filesystem::path lib = std::filesystem::canonical(argv[2], ec);
  if (ec) {
    std::fprintf(stderr, "qv_regctl: %s: %s\n", argv[2], ec.message().c_str());
    return 1;
  }
  // RTLD_NOW resolves every function at load time, so an undefined one is reported here and not
  // halfway through a registration.
  void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "qv_regctl: cannot load %s: %s\n", lib.c_str(), why ? why : "unknown reason");
    return 1;
  }
  const char* entry = action == "register" ? "DllRegisterServer" : "DllUnregisterServer";
  auto fn = reinterpret_cast<int (*)()>(::dlsym(h, entry));
  if (!fn) {
    std::fprintf(stderr, "qv_regctl: %s is not a control library (no %s)\n", lib.c_str(), entry);
    ::dlclose(h);
    return 1;
  }
  // Zero is success; other values are shown in the message and become exit code 1.
  const int rc = fn();
  ::dlclose(h);
  if (rc != 0) {
    std::fprintf(stderr, "qv_regctl: %s of %s failed (%d); registry %s\n", action.c_str(), lib.c_str(), rc,
                 qv::com::RegistryPath().c_str());
    return 1;
  }
  std::printf("qv_regctl: %s %s (registry %s)\n", action == "register" ? "registered" : "unregistered", lib.c_str(),
              qv::com::RegistryPath().c_str());
  return 0;
}

// Writes the default game folder into the folder named on the command line; optionally also the
// loose tree of the linked meshes and the registry source that links them in.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/sys/binary_io.h"
#include "tools/gamegen/folder.h"

int main(int argc, char** argv) {
  std::filesystem::path out, resources, source;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--resources" && i + 1 < argc)
      resources = argv[++i];
    else if (a == "--source" && i + 1 < argc)
      source = argv[++i];
    else if (out.empty() && !a.empty() && a[0] != '-')
      out = a;
    else
      out.clear(), i = argc;
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: qv_gamegen GAME_FOLDER [--resources DIR] [--source FILE.cpp]\n");
    return 2;
  }
  try {
    qv::gamegen::GameFolder folder = qv::gamegen::BuildGameFolder();
    qv::gamegen::WriteGameFolder(folder, out);
    if (!resources.empty()) qv::gamegen::WriteResourceTree(folder, resources);
    if (!source.empty()) {
      std::string text = qv::gamegen::ResourceSource(folder);
      // Rewritten only when it changes, so that an unchanged registry is not compiled again.
      bool same = false;
      if (std::filesystem::exists(source)) {
        std::vector<uint8_t> old = qv::sys::ReadFileBytes(source);
        same = std::string(old.begin(), old.end()) == text;
      }
      if (!same) {
        std::filesystem::create_directories(source.parent_path());
        qv::sys::WriteFileAtomic(source, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv_gamegen: %s\n", e.what());
    return 1;
  }
  return 0;
}

// DirectX text meshes, loaded as the game loads them: from memory, with an explicit texture
// folder (here an empty one, so every texture named is missing).
#include "fuzz/fuzz_support.h"
#include "platform/rm/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path textures = [] {
    std::filesystem::path p = qv::fuzz::ScratchFolder() / "textures";
    std::filesystem::create_directory(p);
    return p;
  }();
  try {
    auto mesh = qv::rm::MeshBuilder::Create();
    mesh->LoadFromMemory({data, size}, textures, "fuzz.x");
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}

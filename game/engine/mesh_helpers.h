#pragma once
// Mesh loading, the scene's fog, and light makers shared by the race's builders.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/sys/numeric.h"

namespace qv::rm {
class Frame;
class MeshBuilder;
}  // namespace qv::rm

namespace modRoutine {

using qv::Long;
using qv::Single;

// The scene's linear fog as the race set-up fills it. Colour words are &HAARRGGBB handed on as
// they are (the race passes greys, whose alpha byte is 0 and ignored).
struct FogSet {
  Long BackColor = 0;
  Long FogColor = 0;
  Single FogStart = 0;
  Single FogEnd = 0;
  Single FogDensity = 0;
  Long FogEnable = 0;
};
static_assert(sizeof(FogSet) == 24);

// The folder that bare mesh names are loaded from, in the game's spelling ("AppPath & Car\x\").
// The builders set it before loading; the process's own directory is never changed.
inline std::string CurrentDir;
void ChDir(const std::string& folder);
// A name in the game's spelling (under AppPath, or relative to CurrentDir) as a real path.
std::filesystem::path GamePath(const std::string& name);

// A new mesh from a text mesh file named relative to CurrentDir, its textures from that
// folder, perspective-correct, optimised.
std::shared_ptr<qv::rm::MeshBuilder> LoadMesh(const std::string& file);
// Fog mode linear, scene background, fog colour, parameters, then enable (in this order).
void SetFog(const std::shared_ptr<qv::rm::Frame>& frame, const FogSet& fog);

// Light makers that nothing calls; each gives the frame holding its light.
struct PointLightSet {
  Single Attenuation = 0, Red = 0, Green = 0, Blue = 0;
};
struct SpotLightSet {
  Single Red = 0, Green = 0, Blue = 0, Umbra = 0, Penumbra = 0, Attenuation = 0, Range = 0;
};
std::shared_ptr<qv::rm::Frame> MakeDirectionalLight(Single p1, Single p2, Single p3);
std::shared_ptr<qv::rm::Frame> MakePointLight(const PointLightSet& light);
std::shared_ptr<qv::rm::Frame> MakeParallelPointLight(const PointLightSet& light);
std::shared_ptr<qv::rm::Frame> MakeSpotLight(const SpotLightSet& light);

}  // namespace modRoutine

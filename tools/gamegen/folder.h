#pragma once
// The whole default game folder, built in memory and then written out; and the mesh resources
// (types "CAR" and "RACE") that the program links in.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rm/xfile.h"
#include "tools/gamegen/model.h"

namespace qv::gamegen {

struct OutFile {
  std::string path;  // relative to the game folder, "\" between the parts, exact case
  std::vector<uint8_t> bytes;
};

struct MeshResource {
  std::string type;  // "CAR" or "RACE"
  std::string name;  // the MeshFile of the record that names it
  std::vector<uint8_t> bytes;
};

struct GameFolder {
  std::vector<OutFile> files;
  std::vector<MeshResource> resources;
};

// Vertex positions are written rounded to `step` units: 1e-5 suits the small vehicle files,
// kTrackStep the tracks and their scenery, which the game uses at scale 1.
constexpr double kTrackStep = 0.01;
qv::rm::XMesh ToXMesh(const Mesh& mesh, double step = 1e-5);
std::vector<uint8_t> MeshBytes(const Mesh& mesh, double step = 1e-5);

// Builds everything; deterministic, the same bytes on every run.
GameFolder BuildGameFolder();
void WriteGameFolder(const GameFolder& folder, const std::filesystem::path& gameDir);
// resources/<TYPE>/<name>, the loose copy of what the program links in.
void WriteResourceTree(const GameFolder& folder, const std::filesystem::path& dir);
// A C++ source that holds the meshes as a table and registers it as the program's resources at
// start-up (platform/sys/resources.h).
std::string ResourceSource(const GameFolder& folder);

}  // namespace qv::gamegen

/*
 * Assembles the whole game folder in memory and writes it out. BuildGameFolder starts tasks for
 * tracks, vehicles, music and sirens, then collects their results in a fixed order, so the output
 * does not depend on which task finishes first. Body and track meshes are kept twice, as loose
 * files and as resources. The finished GameFolder then goes to WriteGameFolder, WriteResourceTree
 * or ResourceSource, which only read it and do not depend on each other. Paths keep backslashes
 * until Native splits them.
 */
#include "tools/gamegen/folder.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <stdexcept>

#include "game/data/track_list.h"
#include "game/data/vehicle_setup.h"
#include "game/online/online_settings.h"
#include "game/race/camera_file.h"
#include "game/race/track_path.h"
#include "platform/draw/bmp.h"
#include "platform/sound/wav.h"
#include "platform/sys/binary_io.h"
#include "tools/gamegen/audio.h"
#include "tools/gamegen/default_data.h"
#include "tools/gamegen/pictures.h"
#include "tools/gamegen/tracks.h"
#include "tools/gamegen/vehicles.h"

namespace qv::gamegen {

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Wav(const Pcm& p) { return qv::snd::EncodeWave(p.channels, p.rate, p.samples); }

std::vector<uint8_t> Bmp(const qv::draw::Image& im) { return qv::draw::EncodeBmp(im, qv::draw::BmpDepth::k24); }

// Appends in call order, which becomes the order of the files. Repeated paths are not caught, and
// WriteGameFolder would write both at the same time, so each path must be unique.
struct Collector {
  GameFolder out;
  void File(const std::string& path, std::vector<uint8_t> bytes) { out.files.push_back({path, std::move(bytes)}); }
  void Mesh(const std::string& path, const qv::gamegen::Mesh& m) { File(path, MeshBytes(m)); }
};

// Writes the files that vehicles of one kind share. dir must end in a backslash, and the texture
// names given to the meshes must match the bitmaps stored beside them.
void KindFolder(Collector& c, const std::string& dir, bool cars) {
  c.Mesh(dir + "SKID.X", SkidMark("skid.bmp"));
  c.Mesh(dir + "SKIDTER.X", SkidMark("skidter.bmp"));
  c.Mesh(dir + "FUMO.X", SmokePuff("fumo.bmp"));
  c.File(dir + "skid.bmp", Bmp(SkidTexture(false)));
  c.File(dir + "skidter.bmp", Bmp(SkidTexture(true)));
  c.File(dir + "fumo.bmp", Bmp(SmokeTexture()));
  c.Mesh(dir + "freccia.x", MarkerArrow());
  c.File(dir + "Skid1.Wav", Wav(SkidLoop(false, 1)));
  c.File(dir + "Skid2.Wav", Wav(SkidLoop(false, 2)));
  c.File(dir + "SkidTer1.Wav", Wav(SkidLoop(true, 1)));
  c.File(dir + "SkidTer2.Wav", Wav(SkidLoop(true, 2)));
  if (cars) {
    c.Mesh(dir + "shadow.x", ShadowQuad("shadow.bmp"));
    c.File(dir + "shadow.bmp", Bmp(ShadowTexture()));
    c.File(dir + "turbo.wav", Wav(Turbo()));
  }
}

// The files of one vehicle's folder and its body mesh.
struct VehicleOut {
  std::vector<OutFile> files;
  MeshResource body;
};

// Runs as a task of its own and returns all it makes, so it touches nothing shared. b and rec must
// describe the same vehicle: b gives the shape, rec the file names.
VehicleOut BuildVehicle(const VehicleBuild& b, const qv::game::VehicleRec& rec) {
  VehicleOut o;
  const std::string dir = (b.kind == 0 ? std::string("Car\\") : std::string("Moto\\")) + rec.Files.Dir;
  auto file = [&](const std::string& name, std::vector<uint8_t> bytes) { o.files.push_back({dir + name, std::move(bytes)}); };
  qv::gamegen::Mesh body;
  // Tested before kind, because a helicopter also has kind 0 and would otherwise get a car body.
  if (b.helicopter) {
    body = HelicopterBody();
    file(rec.Files.Wheel1File, MeshBytes(MainRotor()));
    file(rec.Files.Wheel3File, MeshBytes(TailRotor()));
  } else if (b.kind == 0) {
    body = CarBody(b.car);
    file(rec.Files.Wheel1File, MeshBytes(CarWheel("tyre.bmp", true)));
    file(rec.Files.Wheel2File, MeshBytes(CarWheel("tyre.bmp", false)));
    file(rec.Files.Wheel3File, MeshBytes(CarRearAxle("tyre.bmp", CarWheelTrack(b.car))));
    // The step is small enough not to carry between colour channels: the largest sum is 0xC8C8B8.
    // Seed 7 gives 7 % 5 = 2 and so 0xB4B4B0.
    file("tyre.bmp", Bmp(TyreTexture(0xFF000000u | (0xA0A0A8u + (b.seed % 5) * 0x0A0A04u))));
    file("grille.bmp", Bmp(GrilleTexture()));
  } else {
    body = MotoBody(b.seed, b.fairing);
    file(rec.Files.Wheel1File, MeshBytes(MotoWheel("tyre.bmp")));
    file(rec.Files.Wheel3File, MeshBytes(MotoWheel("tyre.bmp")));
    file("tyre.bmp", Bmp(TyreTexture(0xFFB0B0B8u)));
    file("GambaS.X", MeshBytes(Leg(false, false, "suit.bmp")));
    file("GambGiuS.X", MeshBytes(Leg(true, false, "suit.bmp")));
    file("GambaD.X", MeshBytes(Leg(false, true, "suit.bmp")));
    file("GambGiuD.X", MeshBytes(Leg(true, true, "suit.bmp")));
    file("Corpo1.X", MeshBytes(Torso("suit.bmp")));
    static const uint32_t kSuits[] = {0xFF2850B4u, 0xFFB42828u, 0xFF28A050u, 0xFFD2A028u, 0xFF7828A0u, 0xFF2896A0u, 0xFFA05A28u};
    // The motorbike seeds 60 to 66 leave seven different remainders, so no two riders share a
    // suit. The divisor must match the length of kSuits.
    file("suit.bmp", Bmp(RiderTexture(kSuits[b.seed % 7])));
  }
  bool moto = b.kind == 1;
  // The remainder turns into a character of 0, 1/3, 2/3 or 1.
  file("ENGINE.wav", Wav(EngineLoop(b.seed, moto, float(b.seed % 4) / 3.0f)));
  file("COLMUR.wav", Wav(CrashScrape(b.seed)));
  file("COLPITO.wav", Wav(CrashThump(b.seed)));
  o.body = {"CAR", rec.Files.MeshFile, MeshBytes(body)};
  // The loose copy beside the textures, for loading with the resources switched off.
  file(rec.Files.MeshFile, o.body.bytes);
  return o;
}

struct TrackOut {
  std::vector<OutFile> files;
  MeshResource mesh;
  qv::game::RaceTrack record;
};

// Turns one design into encoded files, a mesh resource and the list record, all from a single
// BuildTrack call. File names are appended straight to d.folder, so it must end in a separator.
TrackOut BuildTrackFiles(const TrackDesign& d) {
  TrackData t = BuildTrack(d);
  TrackOut o;
  const std::string dir = "Road&Track\\" + d.folder;
  std::vector<qv::game::RoadPoint> pts;
  pts.reserve(t.path.size());
  for (const PathRow& r : t.path) pts.push_back({r[0], r[1], r[2], r[3], r[4], r[5], r[6]});
  o.files.push_back({dir + d.roadFile, qv::game::EncodeRoadFile(pts)});
  std::vector<qv::game::TrackCamera> cams;
  for (const TrackCameraSpec& c : t.cameras) {
    qv::game::TrackCamera k;
    k.PathPoint = qv::Int(c.pathPoint);
    k.OffX = c.offX;
    k.OffY = c.offY;
    k.OffZ = c.offZ;
    k.AngleA = c.angleA;
    k.AngleB = c.angleB;
    k.CamType = c.camType;
    k.SwitchDist = qv::Int(c.switchDist);
    cams.push_back(k);
  }
  // The name is derived from the road file's, so renaming the road file in the design renames this
  // one with it.
  o.files.push_back({dir + qv::game::CameraFileName(d.roadFile), qv::game::EncodeCameraFile(cams)});
  for (auto& [name, im] : t.textures) o.files.push_back({dir + name, Bmp(im)});
  o.files.push_back({dir + "Sfondi\\I-Serie.X", MeshBytes(t.detail1, kTrackStep)});
  o.files.push_back({dir + "Sfondi\\II-Serie.X", MeshBytes(t.detail2, kTrackStep)});
  for (auto& [name, im] : t.detailTextures) o.files.push_back({dir + "Sfondi\\" + name, Bmp(im)});
  o.mesh = {"RACE", d.meshFile, MeshBytes(t.mesh, kTrackStep)};
  o.files.push_back({dir + d.meshFile, o.mesh.bytes});
  o.record = t.record;
  return o;
}

}  // namespace

namespace {
// Rounded to a decimal step, so that the text carries no more digits than the shape needs.
float Quantised(float v, double step) { return float(std::round(double(v) / step) * step); }
}  // namespace

// step rounds positions only; normals and texture coordinates always use 1e-4. Faces, normalFaces
// and faceMaterials get one entry per face, so they must grow together.
qv::rm::XMesh ToXMesh(const Mesh& m, double step) {
  qv::rm::XMesh x;
  std::map<std::array<float, 3>, uint32_t> normalIndex;
  x.vertices.reserve(m.vertices.size());
  for (const Vec3& v : m.vertices) x.vertices.push_back({Quantised(v.x, step), Quantised(v.y, step), Quantised(v.z, step)});
  for (const Face& f : m.faces) {
    x.faces.push_back(f.v);
    Vec3 n = FaceNormal(m, f);
    // Rounding comes before the lookup, so normals that differ only by tiny errors fall on the
    // same key.
    qv::rm::XVector q{Quantised(n.x, 1e-4), Quantised(n.y, 1e-4), Quantised(n.z, 1e-4)};
    // Faces that face the same way share one normal.
    auto [it, added] = normalIndex.try_emplace(std::array<float, 3>{q.x, q.y, q.z}, uint32_t(x.normals.size()));
    // The index stored above is the size before this push, which is the place q now takes.
    if (added) x.normals.push_back(q);
    // All corners of a face use its one normal, which makes the shading flat.
    x.normalFaces.push_back(qv::rm::XFace(f.v.size(), it->second));
    x.faceMaterials.push_back(f.material);
  }
  for (const auto& uv : m.uvs) x.texCoords.push_back({Quantised(uv[0], 1e-4), Quantised(uv[1], 1e-4)});
  for (const Material& mat : m.materials) {
    qv::rm::XMaterial xm;
    auto ch = [](uint32_t c, int shift) { return qv::rm::ColorChannelFloat(uint8_t((c >> shift) & 0xFF)); };
    // The packed colour is ARGB while faceColor wants red first: 0xFF2850B4 gives 0x28, 0x50, 0xB4
    // and then 0xFF for alpha.
    xm.faceColor = {ch(mat.argb, 16), ch(mat.argb, 8), ch(mat.argb, 0), ch(mat.argb, 24)};
    xm.power = mat.power;
    xm.specular = {mat.specular.x, mat.specular.y, mat.specular.z, 1};
    xm.emissive = {mat.emissive.x, mat.emissive.y, mat.emissive.z, 1};
    xm.textureFile = mat.texture;
    x.materials.push_back(xm);
  }
  return x;
}

std::vector<uint8_t> MeshBytes(const Mesh& m, double step) { return Bytes(qv::rm::WriteXFile(ToXMesh(m, step))); }

// Tasks start at once and are joined below with get(), which also rethrows a task's exception
// here. Tasks receive copies of their design, build and record.
GameFolder BuildGameFolder() {
  Collector c;
  // Tracks first, in parallel: each is independent and the order of the output stays fixed.
  std::vector<TrackDesign> designs = DefaultTrackDesigns();
  std::vector<std::future<TrackOut>> tracks;
  for (const TrackDesign& d : designs) tracks.push_back(std::async(std::launch::async, BuildTrackFiles, d));

  qv::game::VehicleSetupFile table = DefaultVehicleTable();
  std::vector<VehicleBuild> builds = DefaultVehicleBuilds();
  std::vector<std::future<VehicleOut>> vehicles;
  for (const VehicleBuild& b : builds)
    vehicles.push_back(std::async(std::launch::async, BuildVehicle, b, table.Records[size_t(b.record)]));

  // The pieces of music take longest: one task each.
  std::vector<std::future<OutFile>> music;
  // The tasks capture this array by reference, so it has to stay in scope until the music is
  // collected.
  const char* pieces[] = {"Music\\Main.wav", "Music\\Music1.wav", "Music\\Music2.wav", "Music\\Music3.wav"};
  for (int i = 0; i < 4; ++i)
    music.push_back(std::async(std::launch::async, [i, &pieces] { return OutFile{pieces[i], Wav(Music(i, 16))}; }));
  music.push_back(std::async(std::launch::async, [] { return OutFile{"Music\\Torlesk Brannock.mp3", EncodeMp3(Music(4, 32), 128)}; }));
  auto sirens = std::async(std::launch::async, [] {
    std::vector<OutFile> f;
    f.push_back({"Car\\SirenaPI.mp3", EncodeMp3(SirenItalian(), 64)});
    f.push_back({"Car\\SirenaPA.mp3", EncodeMp3(SirenUsa(), 64)});
    f.push_back({"Car\\Copter.mp3", EncodeMp3(Rotor(), 64)});
    return f;
  });

  c.File("SetUpCar.cfg", qv::game::EncodeVehicleSetup(table));
  std::vector<qv::game::RaceTrack> list;
  std::vector<TrackOut> trackOut;
  for (auto& f : tracks) trackOut.push_back(f.get());
  // Taking the records from the finished tracks avoids DefaultTrackList, which would build them
  // all again. trackOut is kept because its files are added only after the vehicles.
  for (const TrackOut& t : trackOut) list.push_back(t.record);
  c.File("TrackCount.trk", qv::game::EncodeTrackList(list));
  // The substitute web service on this machine; tools/play names the port it really uses in
  // QUARVEX_WEB_BASE. The anonymous player's password is the game's own default.
  c.File(qv::online::kOnlineSettingsFile,
         Bytes(qv::online::EncodeOnlineSettings({"http://127.0.0.1:8642/quarvex/", "907153"})));
  KindFolder(c, "Car\\", true);
  KindFolder(c, "Moto\\", false);
  for (auto& f : sirens.get()) c.out.files.push_back(std::move(f));
  for (auto& v : vehicles) {
    VehicleOut o = v.get();
    for (auto& f : o.files) c.out.files.push_back(std::move(f));
    // Bodies go in before track meshes; ResourceSource numbers its arrays by this order.
    c.out.resources.push_back(std::move(o.body));
  }
  for (TrackOut& t : trackOut) {
    for (auto& f : t.files) c.out.files.push_back(std::move(f));
    c.out.resources.push_back(std::move(t.mesh));
  }
  for (auto& f : music) c.out.files.push_back(f.get());
  for (auto& [name, im] : WindowArt()) c.File(name, Bmp(im));
  // A member of a local is not moved automatically on return, so without std::move the whole
  // folder would be copied.
  return std::move(c.out);
}

namespace {
// Makes "Car\skid.bmp" into base / "Car" / "skid.bmp", so the folders come out right where a
// backslash is an ordinary character.
std::filesystem::path Native(const std::filesystem::path& base, const std::string& rel) {
  std::filesystem::path p = base;
  std::string part;
  for (char ch : rel) {
    if (ch == '\\') {
      p /= part;
      part.clear();
    } else {
      part += ch;
    }
  }
  return p / part;
}
}  // namespace

void WriteGameFolder(const GameFolder& folder, const std::filesystem::path& gameDir) {
  std::vector<std::future<void>> jobs;
  // All directories are made first, on one thread, so that no write job can start before its
  // parent exists.
  for (const OutFile& f : folder.files) {
    std::filesystem::path p = Native(gameDir, f.path);
    std::filesystem::create_directories(p.parent_path());
  }
  for (const OutFile& f : folder.files)
    jobs.push_back(std::async(std::launch::async, [&gameDir, &f] { qv::sys::WriteFileAtomic(Native(gameDir, f.path), f.bytes); }));
  // The jobs hold references to folder and gameDir, so they must finish before this returns. The
  // first failure is rethrown here, and the remaining futures still wait for their jobs when
  // destroyed.
  for (auto& j : jobs) j.get();
}

// Lays the resources out as type / name, for example CAR / Car07.x.
void WriteResourceTree(const GameFolder& folder, const std::filesystem::path& dir) {
  for (const MeshResource& r : folder.resources) {
    std::filesystem::path p = dir / r.type / r.name;
    std::filesystem::create_directories(p.parent_path());
    qv::sys::WriteFileAtomic(p, r.bytes);
  }
}

// Emits C++ source with one raw string per mesh, followed by a table that points at them. Type and
// name go into ordinary quotes unescaped, so they must hold no quote or backslash.
std::string ResourceSource(const GameFolder& folder) {
  std::string s;
  s += "// Generated by qv_gamegen: the CAR and RACE meshes linked into the program. The table\n";
  s += "// registers itself as the program's resources at start-up.\n";
  s += "#include \"platform/sys/resources.h\"\n\nnamespace {\n\n";
  const std::string delim = "qvmesh";
  for (size_t i = 0; i < folder.resources.size(); ++i) {
    const MeshResource& r = folder.resources[i];
    std::string text(r.bytes.begin(), r.bytes.end());
    // The closing sequence would end the literal early, and a carriage return or zero byte may not
    // come through compilation unchanged, so such a mesh is refused.
    if (text.find(")" + delim + "\"") != std::string::npos || text.find('\r') != std::string::npos ||
        text.find('\0') != std::string::npos)
      throw std::runtime_error("mesh resource " + r.name + " cannot be embedded as text");
    s += "const char kRes" + std::to_string(i) + "[] = R\"" + delim + "(" + text + ")" + delim + "\";\n";
  }
  s += "\nconst qv::sys::ResourceEntry kAll[] = {\n";
  for (size_t i = 0; i < folder.resources.size(); ++i) {
    const MeshResource& r = folder.resources[i];
    // The - 1 leaves out the zero that ends the string literal, so the entry has the mesh's exact
    // length.
    s += "    {\"" + r.type + "\", \"" + r.name + "\", {reinterpret_cast<const uint8_t*>(kRes" + std::to_string(i) +
         "), sizeof kRes" + std::to_string(i) + " - 1}},\n";
  }
  // C++ allows no array of length zero, so an empty folder gets a placeholder; the span below
  // still has length 0 and leaves it out.
  if (folder.resources.empty()) s += "    {\"\", \"\", {}},\n";
  // Initialising the constant is what runs the registration at start-up; the comma expression then
  // gives it the value true.
  s += "};\n\n[[maybe_unused]] const bool kRegistered = (qv::sys::RegisterResources(std::span<const qv::sys::ResourceEntry>(kAll, " +
       std::to_string(folder.resources.size()) + ")), true);\n\n}  // namespace\n";
  return s;
}

}  // namespace qv::gamegen

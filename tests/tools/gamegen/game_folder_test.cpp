// The default game folder: every file loads back through the game's readers, every name a
// record or mesh refers to exists, and the build's folder is what the generator makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "folder_fixture.h"
#include "tools/gamegen/folder.h"
#include "game/data/track_list.h"
#include "game/data/vehicle_setup.h"
#include "game/online/online_settings.h"
#include "game/race/camera_file.h"
#include "game/race/track_path.h"
#include "platform/draw/bmp.h"
#include "platform/sound/decoder.h"
#include "platform/sound/wav.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/resources.h"
#include "tools/gamegen/default_data.h"
#include "tools/gamegen/model.h"

namespace qv::gamegen::test {
namespace {

using qv::game::VehicleRec;

// The tests read the generated folder and the linked meshes through the fixture's lookups, decode
// them with the game's own readers and check the results against the numbers the game's formulas
// and drawing rely on. The first test compares bytes with a fresh generator run; the others look
// only at decoded content. Most start from the vehicle table or the track list, build
// Windows-style names from the records and follow those to meshes, textures, sounds and path
// files. File bytes stay in the fixture's static caches, while the tables are decoded anew on
// request, so no test depends on another having run first.
qv::game::VehicleSetupFile Table() {
  const Blob* f = FindFile("SetUpCar.cfg");
  EXPECT_NE(f, nullptr);
  return qv::game::DecodeVehicleSetup(f->bytes);
}

// Returns the list by value in file order. A range-for directly over the call is fine, since the
// loop keeps the temporary vector alive until it ends.
std::vector<qv::game::RaceTrack> Tracks() {
  const Blob* f = FindFile("TrackCount.trk");
  EXPECT_NE(f, nullptr);
  return qv::game::DecodeTrackList(f->bytes);
}

// MaxCar and MaxMoto are highest indexes, not counts, so both loops include their bound: a MaxCar
// of 3 gives records 0, 1, 2 and 3. Records outside these ranges, apart from the two police cars
// and the helicopter, are left out; tests that must cover the whole table loop to kVehicleCount
// instead.
std::vector<int> UsedRecords(const qv::game::VehicleSetupFile& t) {
  std::vector<int> r;
  for (int i = 0; i <= t.MaxCar; ++i) r.push_back(i);
  r.push_back(qv::game::kItalianPolice);
  r.push_back(qv::game::kUsaPolice);
  r.push_back(qv::game::kHelicopter);
  for (int i = 0; i <= t.MaxMoto; ++i) r.push_back(qv::game::kFirstMoto + i);
  return r;
}

// Ends in a backslash, as a record's own Dir does, so folder and file names are joined by plain
// concatenation throughout the tests.
std::string KindDir(const VehicleRec& v) { return v.Kind == 0 ? "Car\\" : "Moto\\"; }

TEST(GameFolder, BuildWroteTheSameBytesAsAFreshRun) {
  // The build's folder comes from another run of the generator: byte for byte the same.
  GameFolder fresh = BuildGameFolder();
  // The walk goes from the fresh list to the folder, so a changed generator with an old folder
  // fails here on the first missing file or on each differing one.
  for (const OutFile& f : fresh.files) {
    const Blob* b = FindFile(f.path);
    ASSERT_NE(b, nullptr) << f.path;
    // Compared inside EXPECT_TRUE so that a mismatch prints the path instead of raw bytes.
    EXPECT_TRUE(b->bytes == f.bytes) << f.path;
  }
  // And the linked registry holds the same meshes.
  ASSERT_EQ(qv::sys::RegisteredResources().size(), fresh.resources.size());
  // The counts were compared first, so a mesh left over in the registry fails there even though
  // this loop only looks up the fresh names.
  for (const MeshResource& r : fresh.resources) {
    const Blob* b = FindMesh(r.type, r.name);
    ASSERT_NE(b, nullptr) << r.type << " " << r.name;
    EXPECT_TRUE(b->bytes == r.bytes) << r.name;
  }
}

TEST(GameFolder, OnlineSettingsNameALoopbackServiceAndTheAnonymousPassword) {
  const Blob* f = FindFile(qv::online::kOnlineSettingsFile);
  ASSERT_NE(f, nullptr);
  qv::online::OnlineSettings s = qv::online::ParseOnlineSettings(f->bytes);
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test. The port after the colon is left open.
  EXPECT_EQ(s.WebBase.rfind("http://127.0.0.1:", 0), 0u) << s.WebBase;
  // The expected ending is nine characters long, counting both slashes.
  EXPECT_EQ(s.WebBase.substr(s.WebBase.size() - 9), "/quarvex/");
  EXPECT_EQ(qv::online::CheckWebBase(s.WebBase), "");
  EXPECT_EQ(s.DefaultPassword, "907153");
}

TEST(GameFolder, ResourceRegistryFindsNamesWithoutRegardToCase) {
  EXPECT_TRUE(qv::sys::FindResource("car", "CAR00.X").has_value());
  EXPECT_TRUE(qv::sys::FindResource("RACE", "lago.x").has_value());
  // The type is part of the key: Lago.x is found under RACE just above, but must not be found
  // under CAR.
  EXPECT_FALSE(qv::sys::FindResource("CAR", "Lago.x").has_value());
  EXPECT_FALSE(qv::sys::FindResource("CAR", "Nothing.x").has_value());
  int cars = 0, races = 0;
  // Whatever is not CAR is counted as a race mesh, so the two totals cover the whole registry: 30
  // + 19 = 49 entries. A resource of a third type would push the second total over 19.
  for (const auto& e : qv::sys::RegisteredResources()) (std::string(e.type) == "CAR" ? cars : races)++;
  EXPECT_EQ(cars, 30);
  EXPECT_EQ(races, 19);
}

TEST(DefaultVehicleTable, OfferedVehiclesHaveUsableGearsAndHandling) {
  qv::game::VehicleSetupFile t = Table();
  EXPECT_EQ(t.MaxCar, kMaxCar);
  EXPECT_EQ(t.MaxMoto, kMaxMoto);
  std::set<std::string> meshes;
  for (int i : UsedRecords(t)) {
    const VehicleRec& v = t.Records[size_t(i)];
    SCOPED_TRACE("record " + std::to_string(i));
    // The record's place in the table decides its kind: indexes from kFirstMoto on are motorbikes
    // and those below, police and helicopter included, have Kind 0. KindDir and the wheel checks
    // rely on this.
    EXPECT_EQ(v.Kind, i >= qv::game::kFirstMoto ? 1 : 0);
    ASSERT_GE(v.NGear, 2);
    // These bounds are fatal because the loop below indexes GearRatio by gear up to and including
    // NGear; 7 is also the highest ratio the dirt retuning test reads.
    ASSERT_LE(v.NGear, 7);
    // Revs are divided by the ratio of every gear the box can reach, neutral included.
    for (int g = 0; g <= v.NGear; ++g) EXPECT_NE(v.GearRatio[size_t(g)], 0.0f) << "gear " << g;
    // Entry 0 is the one ratio that must be negative. Revs divided by it give a speed of the
    // opposite sign, going by the revs-over-ratio form the retuning test uses for speed.
    EXPECT_LT(v.GearRatio[0], 0.0f);
    // The sound check further down also caps this value: on a car Giri may reach 230, since (230 +
    // 20) x 400 = 100000, and on a motorbike about 202, since 100000 / 450 is 222.2.
    EXPECT_GT(v.Giri, 0.0f);
    // Together with the next check this keeps DownShift < UpShift < Giri. If the first two were
    // swapped, revs lying between them would be past the shift-up point and under the shift-down
    // point at once.
    EXPECT_GT(v.UpShift, v.DownShift);
    EXPECT_LT(v.UpShift, v.Giri);
    // The engine load divides by 10 - PitchDown x 1000.
    EXPECT_GT(10.0f - v.PitchDown * 1000.0f, 1.0f);
    EXPECT_GT(v.Brake, 0.0f);
    EXPECT_GT(v.MaxSteer, 0);
    // The engine sound is set to (Rpm + 20) x 400 (x 450 on a motorbike) and ignored above 100000.
    EXPECT_LE((v.Giri + 20) * (v.Kind ? 450.0f : 400.0f), 100000.0f);
    meshes.insert(v.Files.MeshFile);
  }
  // The set keeps each name once, so this counts different body meshes. It is the same 30 that the
  // registry test finds under CAR.
  EXPECT_EQ(meshes.size(), 30u);
}

TEST(DefaultVehicleTable, DirtRetuningFindsATopRatioAndNeverDividesByZero) {
  qv::game::VehicleSetupFile t = Table();
  const auto& r0 = t.Records[0].GearRatio;
  // Record 0 must have a ratio in one of the gears 5 to 7, because the loop below has no earlier
  // record to take one from.
  EXPECT_TRUE(r0[5] != 0 || r0[6] != 0 || r0[7] != 0);
  // Declared outside the loop on purpose: a record with no ratio in gears 5 to 7 keeps the value
  // of the last record that had one. With record 0 checked above, the division never sees the
  // starting zero.
  float top = 0;
  // Runs over the whole table, not only the records offered to the player, so unused slots need
  // usable numbers as well.
  for (int i = 0; i < qv::game::kVehicleCount; ++i) {
    const VehicleRec& v = t.Records[size_t(i)];
    // The highest gear wins: entry 7 is tried first, then 6, then 5.
    if (v.GearRatio[7] != 0)
      top = v.GearRatio[7];
    else if (v.GearRatio[6] != 0)
      top = v.GearRatio[6];
    else if (v.GearRatio[5] != 0)
      top = v.GearRatio[5];
    // Rounded down to a whole speed before it enters the factor below, so the limit works in whole
    // steps.
    float speed = std::floor(v.Giri / top * (v.Cilinder / 10.0f));
    // The factor is zero at a speed of 99: (99 - 159) x 0.05 + 3 = 0. The check wants more than
    // 0.5, which a speed of 110 meets with 0.55, so slower vehicles are kept well away from the
    // zero.
    float f = (speed - 159.0f) * 0.05f + 3.0f;
    EXPECT_GT(f, 0.5f) << "record " << i << " top speed " << speed;
  }
}

TEST(DefaultVehicleTable, EveryFileARecordNamesExists) {
  qv::game::VehicleSetupFile t = Table();
  for (int i = 0; i < qv::game::kVehicleCount; ++i) {
    const VehicleRec& v = t.Records[size_t(i)];
    SCOPED_TRACE("record " + std::to_string(i));
    std::string dir = KindDir(v) + v.Files.Dir;
    ASSERT_FALSE(v.Files.Dir.empty());
    // Without the closing backslash, folder and file name would run together in each lookup below.
    EXPECT_EQ(v.Files.Dir.back(), '\\');
    // The list holds pointers, so the strings are not copied. Blank names are passed over here;
    // which wheels may be blank is settled by the checks that follow.
    for (const std::string* w : {&v.Files.Wheel1File, &v.Files.Wheel2File, &v.Files.Wheel3File})
      if (!w->empty()) {
        EXPECT_NE(FindFile(dir + *w), nullptr) << *w;
      }
    EXPECT_FALSE(v.Files.Wheel1File.empty());
    EXPECT_FALSE(v.Files.Wheel3File.empty());
    // Only motorbikes and the helicopter may leave the second wheel blank.
    if (v.Kind == 0 && i != qv::game::kHelicopter) {
      EXPECT_FALSE(v.Files.Wheel2File.empty());
    }
    for (const char* wave : {"ENGINE.wav", "COLMUR.wav", "COLPITO.wav"}) EXPECT_NE(FindFile(dir + wave), nullptr) << wave;
    EXPECT_NE(FindMesh("CAR", v.Files.MeshFile), nullptr) << v.Files.MeshFile;
    // The body mesh must exist twice, linked into the program and as a loose file beside the
    // vehicle's wheels and sounds.
    EXPECT_NE(FindFile(dir + v.Files.MeshFile), nullptr) << "loose copy of " << v.Files.MeshFile;
    if (v.Kind == 1) {
      // The rider's parts have fixed names that no record field holds, so each motorbike's folder
      // needs its own set of the five.
      for (const char* part : {"GambaS.X", "GambGiuS.X", "GambaD.X", "GambGiuD.X", "Corpo1.X"}) EXPECT_NE(FindFile(dir + part), nullptr) << part;
    }
  }
  // Both kind folders need a full set of effects and skid sounds under the same names.
  for (const char* kind : {"Car\\", "Moto\\"})
    for (const char* name : {"SKID.X", "SKIDTER.X", "FUMO.X", "freccia.x", "Skid1.Wav", "Skid2.Wav", "SkidTer1.Wav", "SkidTer2.Wav"})
      EXPECT_NE(FindFile(std::string(kind) + name), nullptr) << kind << name;
  for (const char* name : {"Car\\shadow.x", "Car\\turbo.wav", "Car\\SirenaPI.mp3", "Car\\SirenaPA.mp3", "Car\\Copter.mp3",
                           "Music\\Main.wav", "Music\\Music1.wav", "Music\\Music2.wav", "Music\\Music3.wav",
                           "Music\\Torlesk Brannock.mp3", "BackPreview.bmp"})
    EXPECT_NE(FindFile(name), nullptr) << name;
}

TEST(Meshes, EveryMeshLoadsAndItsTexturesLieBesideIt) {
  // Keeps everything up to and including the last backslash. A name without one gives npos + 1,
  // which wraps to 0, and so an empty folder: the root of the game folder.
  auto folderOf = [](const std::string& p) { return p.substr(0, p.rfind('\\') + 1); };
  auto check = [&](const std::vector<uint8_t>& bytes, const std::string& name, const std::string& dir) {
    qv::rm::XMesh m = Parse(bytes, name);
    EXPECT_FALSE(m.faces.empty()) << name;
    // One material index per face is what lets the other tests read faceMaterials with a face's
    // index.
    EXPECT_EQ(m.faceMaterials.size(), m.faces.size()) << name;
    for (const auto& mat : m.materials)
      if (!mat.textureFile.empty()) {
        const Blob* tex = FindFile(dir + mat.textureFile);
        EXPECT_NE(tex, nullptr) << name << " names " << mat.textureFile;
        // EXPECT does not stop the test, so the pointer is checked again before the picture is
        // decoded.
        if (tex) {
          EXPECT_FALSE(qv::draw::DecodeBmp(tex->bytes).Empty());
        }
      }
  };
  int meshes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(GameDir())) {
    // Both spellings occur in the folder, as in freccia.x and SKID.X, and the comparison is by
    // exact case.
    std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".x" && ext != ".X")) continue;
    std::string rel = std::filesystem::relative(e.path(), GameDir()).string();
    // The fixture takes Windows-style names and folderOf looks for a backslash. With the slashes
    // left in, folderOf would return an empty folder and the textures would be looked up in the
    // root.
    std::replace(rel.begin(), rel.end(), '/', '\\');
    check(FindFile(rel)->bytes, rel, folderOf(rel));
    ++meshes;
  }
  // Keeps the test from passing on a nearly empty folder, where the loop would have had little to
  // check.
  EXPECT_GT(meshes, 100);
  // The linked meshes find their textures in the folder the game writes them to.
  qv::game::VehicleSetupFile t = Table();
  // A linked mesh's name carries no folder, so the texture folder is passed separately, built from
  // the record.
  for (int i : UsedRecords(t)) {
    const VehicleRec& v = t.Records[size_t(i)];
    check(FindMesh("CAR", v.Files.MeshFile)->bytes, v.Files.MeshFile, KindDir(v) + v.Files.Dir);
  }
  for (const auto& r : Tracks()) check(FindMesh("RACE", r.MeshFile)->bytes, r.MeshFile, "Road&Track\\" + r.Folder);
}

TEST(Meshes, WheelsAndEffectsCarryATextureOnTheirFirstFace) {
  // A missing file returns an empty text, so the caller's check fails as well instead of reading
  // through a null pointer.
  auto firstTexture = [](const std::string& name) {
    const Blob* f = FindFile(name);
    EXPECT_NE(f, nullptr) << name;
    if (!f) return std::string();
    qv::rm::XMesh m = Parse(f->bytes, name);
    // Goes through the first face's material index, because the first material in the list need
    // not be the one the first face uses.
    return m.materials[m.faceMaterials[0]].textureFile;
  };
  qv::game::VehicleSetupFile t = Table();
  for (int i : UsedRecords(t)) {
    const VehicleRec& v = t.Records[size_t(i)];
    if (i == qv::game::kHelicopter) continue;  // rotors need none
    std::string dir = KindDir(v) + v.Files.Dir;
    EXPECT_FALSE(firstTexture(dir + v.Files.Wheel1File).empty()) << dir;
    EXPECT_FALSE(firstTexture(dir + v.Files.Wheel3File).empty()) << dir;
    if (v.Kind == 0) {
      EXPECT_FALSE(firstTexture(dir + v.Files.Wheel2File).empty()) << dir;
    }
  }
  for (const char* kind : {"Car\\", "Moto\\"}) {
    for (const char* fx : {"SKID.X", "SKIDTER.X", "FUMO.X"}) EXPECT_FALSE(firstTexture(std::string(kind) + fx).empty()) << fx;
    // The arrow is loaded while another folder is current: it names no texture at all.
    qv::rm::XMesh arrow = Parse(FindFile(std::string(kind) + "freccia.x")->bytes, "freccia.x");
    for (const auto& mat : arrow.materials) EXPECT_TRUE(mat.textureFile.empty());
  }
  EXPECT_FALSE(firstTexture("Car\\shadow.x").empty());
}

TEST(Meshes, BodyMarkerColoursLoadBackExactlyAndNoOtherFaceUsesAPaletteColour) {
  qv::game::VehicleSetupFile t = Table();
  for (int i : UsedRecords(t)) {
    const VehicleRec& v = t.Records[size_t(i)];
    SCOPED_TRACE(v.Files.MeshFile);
    qv::rm::XMesh m = Parse(FindMesh("CAR", v.Files.MeshFile)->bytes, v.Files.MeshFile);
    // Counts faces by colour, not by material, so two materials of the same colour share one
    // entry.
    std::map<uint32_t, int> faces;
    for (uint32_t mat : m.faceMaterials) faces[qv::rm::ColorWord(m.materials[mat].faceColor)]++;
    bool police = i == qv::game::kItalianPolice || i == qv::game::kUsaPolice;
    if (i != qv::game::kHelicopter) {
      // Looking up a colour the mesh lacks adds it with a count of 0, so a missing light shows up
      // as 0 faces.
      EXPECT_GT(faces[kRearLight], 0);
      EXPECT_GT(faces[kBrakeLight], 0);
      // The two police cars are not required to have any faces in the paint marker's colour.
      if (!police) {
        EXPECT_GT(faces[kPaintMarker], 0);
      }
    }
    for (const auto& [colour, n] : faces) {
      if (colour == kPaintMarker) continue;
      // The mask drops the top byte, since palette entries hold 24 bits: 0xFF283038 is compared as
      // 0x283038. A match would let a repaint that goes by colour catch faces that are not body
      // paint.
      for (uint32_t p : kBodyPalette) EXPECT_NE(colour & 0xFFFFFFu, p) << std::hex << colour;
    }
    // The preview repaints its wheels and riders by colour too.
    std::string dir = KindDir(v) + v.Files.Dir;
    std::vector<std::string> parts = {v.Files.Wheel1File, v.Files.Wheel2File, v.Files.Wheel3File};
    if (v.Kind == 1) parts.insert(parts.end(), {"GambaS.X", "GambGiuS.X", "GambaD.X", "GambGiuD.X", "Corpo1.X"});
    for (const std::string& part : parts) {
      if (part.empty()) continue;
      qv::rm::XMesh pm = Parse(FindFile(dir + part)->bytes, part);
      // Looks at the material list and not at the faces, so even a material no face uses must keep
      // clear of the marker and the palette.
      for (const auto& mat : pm.materials) {
        uint32_t c = qv::rm::ColorWord(mat.faceColor);
        EXPECT_NE(c, kPaintMarker) << part;
        for (uint32_t p : kBodyPalette) EXPECT_NE(c & 0xFFFFFFu, p) << part << " " << std::hex << c;
      }
    }
  }
}

TEST(Sounds, WavesLoadWithTheRatesTheGamePlaysThemAt) {
  qv::game::VehicleSetupFile t = Table();
  for (int i : UsedRecords(t)) {
    const VehicleRec& v = t.Records[size_t(i)];
    std::string dir = KindDir(v) + v.Files.Dir;
    qv::snd::Wave engine = qv::snd::DecodeWave(FindFile(dir + "ENGINE.wav")->bytes);
    EXPECT_EQ(engine.rate(), 22050);
    EXPECT_EQ(engine.bits(), 16);
    EXPECT_EQ(engine.channels(), 1);
    EXPECT_GE(engine.seconds(), 0.5);
    EXPECT_LE(engine.seconds(), 1.0);
    // A seamless loop: the last sample leads smoothly into the first.
    std::vector<int16_t> s = qv::snd::WaveSamples16(engine);
    // A jump at the seam would click on each pass of the loop. The limit of 6000 is about 9% of
    // the 65536 steps of a 16-bit sample.
    EXPECT_LT(std::abs(int(s.back()) - int(s.front())), 6000) << dir;
    double crash = qv::snd::DecodeWave(FindFile(dir + "COLMUR.wav")->bytes).seconds();
    double thump = qv::snd::DecodeWave(FindFile(dir + "COLPITO.wav")->bytes).seconds();
    EXPECT_TRUE(crash >= 0.3 && crash <= 0.8 && thump >= 0.3 && thump <= 0.8) << dir;
  }
  for (const char* kind : {"Car\\", "Moto\\"})
    for (const char* name : {"Skid1.Wav", "Skid2.Wav", "SkidTer1.Wav", "SkidTer2.Wav"}) {
      qv::snd::Wave w = qv::snd::DecodeWave(FindFile(std::string(kind) + name)->bytes);
      EXPECT_EQ(w.rate(), 11025) << name;
      EXPECT_GE(w.seconds(), 1.0);
    }
  qv::snd::Wave turbo = qv::snd::DecodeWave(FindFile("Car\\turbo.wav")->bytes);
  // Fatal, because the comparison below reads samples a little past 2.3 s.
  ASSERT_GE(turbo.seconds(), 2.5);
  // The race jumps from 2.3 s back to 2.2 s while the turbo is held: the two must match.
  std::vector<int16_t> s = qv::snd::WaveSamples16(turbo);
  // Multiplying before dividing keeps the tenths in whole numbers: at a rate of 22050 these are
  // indexes 48510 and 50715.
  size_t a = size_t(turbo.rate() * 22 / 10), b = size_t(turbo.rate() * 23 / 10);
  // A run of 50 samples is compared, not one, so the slope of the wave has to agree at the jump as
  // well as its height.
  for (size_t k = 0; k < 50; ++k) EXPECT_NEAR(s[a + k], s[b + k], 40) << k;
  for (const char* name : {"Music\\Main.wav", "Music\\Music1.wav", "Music\\Music2.wav", "Music\\Music3.wav"}) {
    qv::snd::Wave w = qv::snd::DecodeWave(FindFile(name)->bytes);
    EXPECT_EQ(w.rate(), 44100) << name;
    EXPECT_EQ(w.channels(), 2) << name;
    EXPECT_GE(w.seconds(), 10.0) << name;
  }
}

TEST(Sounds, MusicAndMediaFilesPlayThroughTheMediaDecoder) {
  struct Want {
    const char* name;
    double minSeconds, maxSeconds;
  };
  const Want wants[] = {{"Car\\SirenaPI.mp3", 2, 4},  {"Car\\SirenaPA.mp3", 2, 4},        {"Car\\Copter.mp3", 1.5, 4},
                        {"Music\\Torlesk Brannock.mp3", 20, 60}, {"Music\\Main.wav", 10, 60}, {"Music\\Music3.wav", 10, 60},
                        {"Car\\turbo.wav", 2.5, 4}};
  // The list mixes MP3 and wave files on purpose, since both must open through the same decoder.
  // The header checks apply only to names ending in .mp3.
  for (const Want& w : wants) {
    const std::vector<uint8_t>& b = FindFile(w.name)->bytes;
    std::string n = w.name;
    if (n.substr(n.size() - 4) == ".mp3") {
      // Real MP3, not a wave under that name: an MPEG audio frame header, layer III.
      ASSERT_GT(b.size(), 4000u) << n;
      // The file must begin directly with an audio frame, so a tag block in front of the sound
      // fails here. A frame starts with eleven set bits: this whole byte and the top three of the
      // next.
      EXPECT_EQ(b[0], 0xFF) << n;
      EXPECT_EQ(b[1] & 0xE0, 0xE0) << n;
      // Bits 1 and 2 of the second byte hold the layer, and the value 1 stands for layer III. For
      // 0xFB, shifting right by one gives 0x7D, whose low two bits are 01.
      EXPECT_EQ((b[1] >> 1) & 3, 1) << n;
    }
    auto dec = qv::snd::OpenDecoder(qv::sys::ResolvePath(GameDir(), n));
    EXPECT_GE(dec->seconds(), w.minSeconds) << n;
    EXPECT_LE(dec->seconds(), w.maxSeconds) << n;
    // Read counts in frames of one sample per channel, so the buffer needs 4096 times the channel
    // count.
    std::vector<int16_t> pcm(size_t(4096) * size_t(dec->channels()));
    // Kept as an int because the absolute value of the sample -32768 does not fit in 16 bits.
    int peak = 0;
    for (size_t got; (got = dec->Read(pcm.data(), 4096)) > 0;)
      for (size_t i = 0; i < got * size_t(dec->channels()); ++i) peak = std::max(peak, std::abs(int(pcm[i])));
    EXPECT_GT(peak, 8000) << n << " is silent";
  }
}

TEST(Pictures, WindowArtHasTheSizesTheWindowsUse) {
  struct Want {
    const char* name;
    int w, h;
  };
  const Want wants[] = {{"Gfx\\Intro.bmp", 1024, 768}, {"Gfx\\Strum2.bmp", 116, 80},   {"Gfx\\Semaforo0.bmp", 192, 64},
                        {"Gfx\\Semaforo2.bmp", 192, 64}, {"Gfx\\Dig00.bmp", 26, 36},    {"Gfx\\Dig13.bmp", 26, 36},
                        {"Gfx\\Multa.bmp", 420, 300},  {"Gfx\\Start.bmp", 1024, 768}, {"Gfx\\ImageA.bmp", 168, 44},
                        {"Gfx\\ImageB.bmp", 168, 44},  {"Gfx\\Button5.bmp", 168, 44}, {"Gfx\\Button7.bmp", 168, 44},
                        {"BackPreview.bmp", 256, 256}};
  for (const Want& w : wants) {
    const Blob* f = FindFile(w.name);
    ASSERT_NE(f, nullptr) << w.name;
    qv::draw::Image im = qv::draw::DecodeBmp(f->bytes);
    EXPECT_EQ(im.width, w.w) << w.name;
    EXPECT_EQ(im.height, w.h) << w.name;
  }
  // Gauges on black, dial centres lit.
  qv::draw::Image g = qv::draw::DecodeBmp(FindFile("Gfx\\Strum2.bmp")->bytes);
  // Only the three colour bytes are compared, so the value in the top byte does not matter.
  EXPECT_EQ(g.At(0, 0) & 0xFFFFFFu, 0u);
  EXPECT_NE(g.At(42, 40) & 0xFFFFFFu, 0u);
  EXPECT_NE(g.At(97, 20) & 0xFFFFFFu, 0u);
}

TEST(DefaultTrackList, NineteenTracksOfEveryKindWithMapsInTheirBoxes) {
  std::vector<qv::game::RaceTrack> list = Tracks();
  ASSERT_EQ(list.size(), 19u);
  std::set<int> surfaces, nights, types;
  for (const auto& r : list) {
    SCOPED_TRACE(r.NameRace);
    for (const std::string* s : {&r.NameRace, &r.Folder, &r.MeshFile, &r.RoadFile}) EXPECT_LE(s->size(), 20u);
    EXPECT_EQ(r.Folder.back(), '\\');
    surfaces.insert(r.Surface);
    nights.insert(r.Night);
    types.insert(r.TypeTrack);
    // Both divisors are used for each path point further down, so neither may be zero.
    EXPECT_NE(r.HudDiv, 0);
    EXPECT_NE(r.MapDiv, 0);
    EXPECT_GT(r.OffRoadDist, 40);
    EXPECT_NE(FindMesh("RACE", r.MeshFile), nullptr);
    qv::game::RoadFile road = qv::game::DecodeRoadFile(FindFile("Road&Track\\" + r.Folder + r.RoadFile)->bytes);
    for (const auto& p : road.Points) {
      // The path is turned on its side: Z runs across the box and X down it. With HudDiv 10,
      // HudLeft 100 and HudTop 135, a point at X 200, Z -300 lands at 70 across and 20 + 135 = 155
      // down.
      float hx = p.Z / float(r.HudDiv) + float(r.HudLeft), hy = p.X / float(r.HudDiv) + float(270 - r.HudTop);
      // Fatal, so a badly placed map reports its first stray point and not thousands of them.
      ASSERT_TRUE(hx >= 1 && hx < 199 && hy >= 1 && hy < 269) << hx << "," << hy;
      // The same turn for the second map, but here MapTop is added directly and the box is 240 by
      // 240.
      float mx = p.Z / float(r.MapDiv) + float(r.MapLeft), my = p.X / float(r.MapDiv) + float(r.MapTop);
      ASSERT_TRUE(mx >= 0 && mx < 240 && my >= 0 && my < 240) << mx << "," << my;
    }
    for (const char* scenery : {"Orizzont.bmp", "Earth.bmp", "Sky.bmp", "Sfondi\\I-Serie.X", "Sfondi\\II-Serie.X"})
      EXPECT_NE(FindFile("Road&Track\\" + r.Folder + scenery), nullptr) << scenery;
  }
  // Comparing whole sets asks for two things at once: each listed value occurs on some track, and
  // no other value occurs.
  EXPECT_EQ(surfaces, (std::set<int>{0, 1}));
  // Night is stored as -1 or 0, so a comparison with 1 would match none of these tracks.
  EXPECT_EQ(nights, (std::set<int>{-1, 0}));
  EXPECT_EQ(types, (std::set<int>{0, 1}));
}

TEST(DefaultTrackList, PathsAndCamerasAreInRange) {
  for (const auto& r : Tracks()) {
    SCOPED_TRACE(r.NameRace);
    std::string dir = "Road&Track\\" + r.Folder;
    qv::game::RoadFile road = qv::game::DecodeRoadFile(FindFile(dir + r.RoadFile)->bytes);
    int n = int(road.Points.size());
    EXPECT_GE(n, 2010);
    EXPECT_LE(n, 30000);
    // The third point, at index 2, is the origin of the track and heads along X. The values are
    // compared exactly, so they must be stored without rounding error.
    const auto& p3 = road.Points[2];
    EXPECT_EQ(p3.X, 0.0f);
    EXPECT_EQ(p3.Y, 0.0f);
    EXPECT_EQ(p3.Z, 0.0f);
    EXPECT_EQ(p3.DirX, 1.0f);
    // One point per unit.
    for (int k = 1; k < n; ++k) {
      // The distance is taken in X and Z only; height is left out, so a slope does not change the
      // spacing.
      const auto& a = road.Points[size_t(k - 1)];
      const auto& b = road.Points[size_t(k)];
      float d = std::sqrt((a.X - b.X) * (a.X - b.X) + (a.Z - b.Z) * (a.Z - b.Z));
      ASSERT_NEAR(d, 1.0f, 0.05f) << "point " << k;
    }
    if (r.TypeTrack == 0) {
      // A circuit: its last point meets its first.
      EXPECT_NEAR(road.Points.back().X, road.Points.front().X, 0.05f);
      EXPECT_NEAR(road.Points.back().Z, road.Points.front().Z, 0.05f);
    }
    // The camera file's name is derived from the path file's name, and it lies in the same folder.
    const Blob* cam = FindFile(dir + qv::game::CameraFileName(r.RoadFile));
    ASSERT_NE(cam, nullptr);
    qv::game::CameraFile cams = qv::game::DecodeCameraFile(cam->bytes);
    EXPECT_GE(cams.Count, 1);
    EXPECT_LE(cams.Count, 30);
    for (const auto& c : cams.Cameras) {
      // Camera path points count from 1, so n itself is valid and 0 is not; the matching index in
      // Points is one less.
      EXPECT_GE(c.PathPoint, 1);
      EXPECT_LE(c.PathPoint, n);
    }
  }
}

}  // namespace
}  // namespace qv::gamegen::test

/*
 * Produces the vehicle table, the list of vehicles to build and the track list. A vehicle's looks
 * and handling come from Noise seeded by its index, so results repeat from run to run.
 * DefaultVehicleTable and DefaultVehicleBuilds pass no data to each other: they agree because both
 * call ShapeFor with the same index and set the same police width. A change to one of them must be
 * matched in the other, or wheels and bodies no longer fit.
 */
#include "tools/gamegen/default_data.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/gamegen/pictures.h"
#include "tools/gamegen/tracks.h"

namespace qv::gamegen {

using qv::game::RaceTrack;
using qv::game::VehicleRec;

namespace {

// Pads with spaces or cuts, so the result is exactly 32 characters.
std::string Name32(const std::string& s) { return (s + std::string(32, ' ')).substr(0, 32); }

std::string Two(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", i);
  return b;
}

// The style repeats every five indices, so 3, 8, 13 and 18 are all kGt. The width is drawn before
// the roof; adding or moving a draw reshapes the existing cars.
CarShape ShapeFor(int i) {
  CarShape s;
  static const CarStyle kStyles[] = {CarStyle::kCoupe, CarStyle::kSaloon, CarStyle::kHatch, CarStyle::kGt, CarStyle::kVan};
  s.style = kStyles[i % 5];
  Noise n(uint32_t(i) + 101u);
  s.halfWidth = 6.0f + n.Unit() * 1.2f;
  switch (s.style) {
    case CarStyle::kCoupe: s.roof = 2.2f + n.Unit() * 0.6f, s.cabinFront = -7.0f, s.cabinBack = -17.0f, s.hood = 0.2f; break;
    case CarStyle::kSaloon: s.roof = 3.6f + n.Unit() * 0.6f, s.cabinFront = -5.0f, s.cabinBack = -19.0f, s.hood = 0.8f; break;
    case CarStyle::kHatch: s.roof = 3.8f + n.Unit() * 0.6f, s.cabinFront = -4.0f, s.cabinBack = -22.0f, s.hood = 1.0f; break;
    case CarStyle::kGt: s.roof = 2.6f + n.Unit() * 0.5f, s.cabinFront = -8.0f, s.cabinBack = -18.0f, s.hood = 0.0f; break;
    case CarStyle::kVan: s.roof = 6.0f + n.Unit() * 1.0f, s.cabinFront = -1.0f, s.cabinBack = -26.0f, s.hood = 2.0f; break;
  }
  // Coupes sit at 0, 5, 10 and 15, so of these only 0 and 10 get a spoiler.
  s.spoiler = s.style == CarStyle::kGt || (s.style == CarStyle::kCoupe && i % 2 == 0);
  s.texture = "grille.bmp";
  return s;
}

// Filled by position in places, as in {17.0f, 190.0f, 6}; swapping the two floats would still
// compile.
struct Handling {
  float cilinder, giri;
  int ngear;
};

// Fills everything but the wheel and cockpit positions, which the caller must add. i only seeds
// the noise, and the draws below are taken in order, so a new one belongs at the end.
VehicleRec Record(int kind, const std::string& name, const std::string& dir, const std::string& mesh, int i, const Handling& h) {
  VehicleRec v;
  Noise n(uint32_t(i) * 7u + 3u);
  v.Kind = qv::Int(kind);
  v.NameCar = Name32(name);
  v.Cilinder = h.cilinder;
  v.Giri = h.giri;
  // With giri 185 the shift points are 170 and 102.
  v.UpShift = qv::Int(std::lround(h.giri * 0.92f));
  v.DownShift = qv::Int(std::lround(h.giri * 0.55f));
  v.NGear = qv::Int(h.ngear);
  // Reverse, neutral (never 0: revs are divided by it), then the forward gears to NGear; the
  // top three slots stay filled so that the dirt re-tuning always finds a top ratio.
  static const float kSeven[8] = {-3.0f, 2.0f, 3.4f, 2.5f, 1.9f, 1.5f, 1.22f, 1.0f};
  static const float kSix[8] = {-3.0f, 2.0f, 3.2f, 2.3f, 1.7f, 1.3f, 1.0f, 1.0f};
  static const float kFive[8] = {-3.0f, 2.0f, 3.0f, 2.1f, 1.5f, 1.15f, 1.0f, 1.0f};
  // A count other than 7 or 6 takes the last table. In the tables for six and five, slots 6 and 7
  // both hold 1.0.
  const float* r = h.ngear == 7 ? kSeven : h.ngear == 6 ? kSix : kFive;
  for (int g = 0; g < 8; ++g) v.GearRatio[size_t(g)] = r[g];
  v.MaxSteer = qv::Int(26 + int(n.Unit() * 9));
  v.SteerRate = 2.5f + n.Unit() * 1.5f;
  v.SteerBack = 3.0f + n.Unit() * 2.0f;
  v.SlideMax = 10.0f + n.Unit() * 6.0f;
  v.GripLimit = 5.0f + n.Unit() * 3.0f;
  v.SlideDecay = 0.4f + n.Unit() * 0.3f;
  v.PitchUp = 0.015f + n.Unit() * 0.015f;
  // Well below 0.01, where the engine load would divide by zero.
  v.PitchDown = 0.003f + n.Unit() * 0.003f;
  v.RollStep = 0.003f + n.Unit() * 0.002f;
  v.RollRate = 0.04f + n.Unit() * 0.02f;
  v.Brake = 1.0f + n.Unit() * 1.0f;
  v.EngineBrake = 0.1f + n.Unit() * 0.1f;
  v.SlideMinStep = qv::Int(15 + int(n.Unit() * 10));
  // The trailing backslash matters: BuildVehicle appends file names directly to Dir.
  v.Files.Dir = dir + "\\";
  v.Files.MeshFile = mesh;
  return v;
}

// WheelPos holds three x, y, z triples: front left, front right, and the rear axle as one mesh
// centred on x = 0. s must be the shape the body is built from, since the track width and the
// cockpit follow it.
void CarWheels(VehicleRec& v, const CarShape& s) {
  float track = CarWheelTrack(s);
  float y = -kRideHeight + kCarWheelRadius;
  v.WheelPos = {-track, y, kCarFrontAxleZ, track, y, kCarFrontAxleZ, 0.0f, y, kCarRearAxleZ};
  v.Files.Wheel1File = "WheelL.x";
  v.Files.Wheel2File = "WheelR.x";
  v.Files.Wheel3File = "WheelP.x";
  v.CockpitPos = {0.0f, s.roof - 1.2f, s.cabinFront - 3.0f};
}

// Raising kMaxCar without adding names would leave null pointers here, which Record takes as
// strings. ShapeFor makes 4, 9, 14 and 19 vans, and the names follow that.
const char* kCarNames[kMaxCar + 1] = {"Lince GT",    "Vespro 2000", "Castoro S",  "Falco R",   "Bisonte Van",
                                      "Gheppio",     "Ermellino",   "Tasso Five", "Poiana RS", "Orso Cargo",
                                      "Saetta Coupe", "Aquila 1.8", "Riccio",     "Astore GTR", "Mulo Box",
                                      "Volpe S",     "Cervo Berlina", "Grillo",   "Nibbio Turbo", "Alce Camper"};
const char* kMotoNames[kMaxMoto + 1] = {"Saetta 600", "Tuono 900", "Vento 750", "Lampo 1000", "Brezza 500", "Fulmine R", "Ciclone 1200"};

Handling CarHandling(int i) {
  // Top speeds from about 190 to 300: Int(Giri / top ratio x Cilinder / 10).
  Noise n(uint32_t(i) + 900u);
  Handling h;
  h.giri = 150.0f + float(int(n.Unit() * 50));
  // The engine size moves in steps of 0.25. Two draws of 0.5 give giri 175 and cilinder 16.25, so
  // a top speed of 284 at a ratio of 1.0.
  h.cilinder = 12.5f + float(int(n.Unit() * 30)) * 0.25f;
  h.ngear = i == 0 ? 7 : 5 + int(n.Unit() * 3);
  return h;
}

}  // namespace

// Lists just the records that own a folder; those that repeat another vehicle share its files and
// need no build. The seed later selects sounds and colours.
std::vector<VehicleBuild> DefaultVehicleBuilds() {
  std::vector<VehicleBuild> out;
  for (int i = 0; i <= kMaxCar; ++i) {
    VehicleBuild b;
    b.record = i;
    b.car = ShapeFor(i);
    b.seed = uint32_t(i) + 1;
    out.push_back(b);
  }
  for (int rec : {qv::game::kItalianPolice, qv::game::kUsaPolice}) {
    VehicleBuild b;
    b.record = rec;
    b.car = ShapeFor(1);
    b.car.livery = rec == qv::game::kItalianPolice ? Livery::kItalianPolice : Livery::kUsaPolice;
    b.car.halfWidth = 6.6f;
    b.seed = uint32_t(rec) + 1;
    out.push_back(b);
  }
  {
    VehicleBuild b;
    // kind stays 0, which puts the helicopter under the Car folder.
    b.record = qv::game::kHelicopter;
    b.helicopter = true;
    b.seed = 50;
    out.push_back(b);
  }
  for (int i = 0; i <= kMaxMoto; ++i) {
    VehicleBuild b;
    b.record = qv::game::kFirstMoto + i;
    b.kind = 1;
    b.fairing = i % 2 == 1 || i == 6;
    b.seed = uint32_t(i) + 60;
    out.push_back(b);
  }
  return out;
}

qv::game::VehicleSetupFile DefaultVehicleTable() {
  qv::game::VehicleSetupFile f;
  f.Version = "V100";
  std::vector<CarShape> shapes;
  for (int i = 0; i <= kMaxCar; ++i) shapes.push_back(ShapeFor(i));
  for (int i = 0; i <= kMaxCar; ++i) {
    VehicleRec v = Record(0, kCarNames[i], "Car" + Two(i), "Car" + Two(i) + ".x", i, CarHandling(i));
    CarWheels(v, shapes[size_t(i)]);
    f.Records[size_t(i)] = v;
  }
  // Records no one offers repeat the offered cars, so every name they carry exists.
  for (int i = kMaxCar + 1; i < qv::game::kFirstMoto; ++i) f.Records[size_t(i)] = f.Records[size_t(i % (kMaxCar + 1))];
  {
    // These records must be written after the loop above, which fills their slots too. The width
    // repeats the one in DefaultVehicleBuilds so that the wheels fit that body.
    CarShape s = ShapeFor(1);
    s.halfWidth = 6.6f;
    VehicleRec it = Record(0, "Polizia", "Polizia", "Polizia.x", qv::game::kItalianPolice, {17.0f, 190.0f, 6});
    CarWheels(it, s);
    f.Records[qv::game::kItalianPolice] = it;
    VehicleRec us = Record(0, "Police Interceptor", "Police", "Police.x", qv::game::kUsaPolice, {18.0f, 185.0f, 6});
    CarWheels(us, s);
    f.Records[qv::game::kUsaPolice] = us;
  }
  {
    VehicleRec h = Record(0, "Elicottero", "Elicottero", "Elicottero.x", qv::game::kHelicopter, {14.0f, 160.0f, 5});
    // Main rotor pivot on the mast, tail rotor pivot at the end of the boom.
    h.WheelPos = {0.0f, 8.6f, -6.0f, 0.0f, 8.6f, -6.0f, 1.1f, 6.0f, -40.5f};
    h.Files.Wheel1File = "Rotore.x";
    // There is one main rotor mesh, so the second slot has a position but no file.
    h.Files.Wheel2File = "";
    h.Files.Wheel3File = "Coda.x";
    h.CockpitPos = {0.0f, 3.0f, 2.0f};
    f.Records[qv::game::kHelicopter] = h;
  }
  for (int i = 0; i <= kMaxMoto; ++i) {
    Noise n(uint32_t(i) + 700u);
    Handling hd{3.5f + float(int(n.Unit() * 16)) * 0.25f, 175.0f + float(int(n.Unit() * 25)), i == 0 ? 6 : 5 + int(n.Unit() * 2)};
    // Motorbikes rev higher on smaller engines; their top speeds stay within 190..300 too.
    hd.cilinder = 12.0f + float(i) * 0.8f;
    VehicleRec v = Record(1, kMotoNames[i], "Moto" + Two(i), "Moto" + Two(i) + ".x", qv::game::kFirstMoto + i, hd);
    float y = -kRideHeight + kMotoWheelRadius;
    // Both wheels sit on the centre line, and the middle triple is idle because Wheel2File is
    // empty.
    v.WheelPos = {0.0f, y, kMotoFrontAxleZ, 0.0f, 0.0f, 0.0f, 0.0f, y, kMotoRearAxleZ};
    v.Files.Wheel1File = "WheelA.x";
    v.Files.Wheel2File = "";
    v.Files.Wheel3File = "WheelP.x";
    v.CockpitPos = {0.0f, 4.0f, -10.0f};
    f.Records[size_t(qv::game::kFirstMoto + i)] = v;
  }
  for (int i = qv::game::kFirstMoto + kMaxMoto + 1; i < qv::game::kVehicleCount; ++i)
    f.Records[size_t(i)] = f.Records[size_t(qv::game::kFirstMoto + (i - qv::game::kFirstMoto) % (kMaxMoto + 1))];
  // These are the highest indices, not counts: 19 means twenty cars.
  f.MaxCar = kMaxCar;
  f.MaxMoto = kMaxMoto;
  f.MaxRace = 18;
  return f;
}

std::vector<RaceTrack> DefaultTrackList() {
  // The records come with the tracks, whose maps are fitted to their shapes.
  std::vector<RaceTrack> list;
  // BuildTrack makes the whole track though only its record is kept, so this call is slow.
  for (const TrackDesign& d : DefaultTrackDesigns()) list.push_back(BuildTrack(d).record);
  return list;
}

}  // namespace qv::gamegen

#include "tools/gamegen/default_data.h"

#include <string>

namespace qv::gamegen {

using qv::game::RaceTrack;
using qv::game::VehicleRec;

namespace {

std::string Name32(const std::string& s) { return (s + std::string(32, ' ')).substr(0, 32); }

VehicleRec Car(const std::string& name, const std::string& dir, float cilinder, float giri) {
  VehicleRec v;
  v.Kind = 0;
  v.NameCar = Name32(name);
  v.Cilinder = cilinder;
  v.Giri = giri;
  v.UpShift = static_cast<qv::Int>(giri * 90);
  v.DownShift = static_cast<qv::Int>(giri * 45);
  v.NGear = 7;
  v.GearRatio = {-3.2f, 0.0f, 3.4f, 2.3f, 1.7f, 1.3f, 1.05f, 0.88f};
  v.MaxSteer = 30;
  v.SteerRate = 3;
  v.SteerBack = 4;
  v.SlideMax = 12;
  v.GripLimit = 6;
  v.SlideDecay = 0.5f;
  v.PitchUp = 0.02f;
  v.PitchDown = 0.03f;
  v.RollStep = 0.004f;
  v.RollRate = 0.05f;
  v.Brake = 1.2f;
  v.EngineBrake = 0.15f;
  v.WheelPos = {-7.5f, -2.5f, 1.0f, 7.5f, -2.5f, 1.0f, 0.0f, -2.5f, -21.0f};
  v.Files.Dir = dir + "\\";
  v.Files.MeshFile = dir + ".x";
  v.Files.Wheel1File = "WheelL.x";
  v.Files.Wheel2File = "WheelR.x";
  v.Files.Wheel3File = "WheelP.x";
  v.SlideMinStep = 20;
  v.CockpitPos = {0.0f, 3.0f, -8.0f};
  return v;
}

VehicleRec Moto(const std::string& name, const std::string& dir, float cilinder, float giri) {
  VehicleRec v = Car(name, dir, cilinder, giri);
  v.Kind = 1;
  v.NGear = 7;
  v.WheelPos = {0.0f, -2.5f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f, -2.5f, -12.0f};
  v.Files.Wheel1File = "WheelA.x";
  v.Files.Wheel2File = "";
  v.Files.Wheel3File = "WheelP.x";
  return v;
}

}  // namespace

qv::game::VehicleSetupFile DefaultVehicleTable() {
  qv::game::VehicleSetupFile f;
  f.Version = "V100";
  const char* cars[] = {"Lince GT", "Vespro 2000", "Castoro S", "Falco R"};
  for (int i = 0; i < 50; ++i)
    f.Records[size_t(i)] = Car(cars[i % 4], "Car" + std::to_string(i % 4 + 1), 10.0f + float(i % 4) * 2.0f, 70.0f + float(i % 4) * 5.0f);
  f.Records[qv::game::kItalianPolice] = Car("Polizia", "PoliziaIT", 14.0f, 80.0f);
  f.Records[qv::game::kUsaPolice] = Car("Police", "PoliceUSA", 16.0f, 75.0f);
  f.Records[qv::game::kHelicopter] = Car("Elicottero", "Elicottero", 10.0f, 60.0f);
  const char* motos[] = {"Saetta 600", "Tuono 900"};
  for (int i = 50; i < 100; ++i)
    f.Records[size_t(i)] = Moto(motos[i % 2], "Moto" + std::to_string(i % 2 + 1), 3.0f + float(i % 2) * 1.5f, 110.0f + float(i % 2) * 20.0f);
  f.MaxCar = 3;
  f.MaxMoto = 1;
  f.MaxRace = 0;
  return f;
}

std::vector<RaceTrack> DefaultTrackList() {
  std::vector<RaceTrack> list;
  RaceTrack t;
  t.NameRace = "Anello del Lago";
  t.Folder = "Lago\\";
  t.MeshFile = "Lago.x";
  t.RoadFile = "Lago.pth";
  t.TypeTrack = 0;
  t.Surface = 0;
  t.Night = 0;
  t.SkidColor = 0x202020;
  t.ScaleX = t.ScaleY = t.ScaleZ = 1.0f;
  t.MapTop = 40;
  t.MapLeft = 40;
  t.MapDiv = 20;
  t.HudLeft = 10;
  t.HudTop = 10;
  t.HudDiv = 40;
  t.OffRoadDist = 40;
  list.push_back(t);
  return list;
}

}  // namespace qv::gamegen

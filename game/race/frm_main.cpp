#include "game/race/frm_main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/data/net_racers.h"
#include "game/race/mesh_resources.h"
#include "game/race/race_books.h"
#include "game/race/race_setup_rules.h"
#include "game/race/start_grid.h"
#include "game/race/track_path.h"
#include "platform/sys/clock.h"
#include "platform/sys/error.h"
#include "platform/sys/paths.h"
#include "platform/sys/random.h"

namespace qv::race {

using namespace modDeclareVar;

namespace {

Vector3 Add(Vector3 a, Vector3 b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
Vector3 Scale(Vector3 a, Single s) { return {a.X * s, a.Y * s, a.Z * s}; }
Vector3 Cross(Vector3 a, Vector3 b) { return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X}; }
Vector3 Normalized(Vector3 a, Vector3 fallback) {
  const Single l = std::sqrt(a.X * a.X + a.Y * a.Y + a.Z * a.Z);
  return l > 0 ? Scale(a, 1.0f / l) : fallback;
}
// The frame's own axes: front and top made orthonormal as setting an orientation does.
void Axes(const Pose& p, Vector3& right, Vector3& up, Vector3& front) {
  front = Normalized(p.Front, {0, 0, 1});
  right = Normalized(Cross(p.Up, front), {1, 0, 0});
  up = Cross(front, right);
}

Pose PlayerPose() {
  Pose p;
  p.Pos = {PosX[0], PosY[0], PosZ[0]};
  p.Front = {DirX[0], DirY[0], DirZ[0]};
  p.Up = {0, 1, 0};
  return p;
}

const TextFont kLoopFont{"Tahoma", 26, true};
const TextFont kEndFont{"Tahoma", 30, true};

std::string ErrorText(const std::exception& e) {
  if (const auto* q = dynamic_cast<const qv::Error*>(&e))
    return std::string(q->what()) + " - error n. " + std::to_string(q->number());
  return e.what();
}

}  // namespace

Pose MoveInOwnAxes(const Pose& p, Vector3 t) {
  Vector3 r, u, f;
  Axes(p, r, u, f);
  Pose q = p;
  q.Pos = Add(p.Pos, Add(Scale(r, t.X), Add(Scale(u, t.Y), Scale(f, t.Z))));
  return q;
}

Pose TurnAboutOwnY(const Pose& p, Single a) {
  Vector3 r, u, f;
  Axes(p, r, u, f);
  Pose q = p;
  q.Front = Add(Scale(f, std::cos(a)), Scale(r, std::sin(a)));
  q.Up = u;
  return q;
}

ViewOffset ViewOffsetOf(Int view, const std::array<Single, 3>& cockpit) {
  switch (view) {
    case 1: return {true, {cockpit[0], cockpit[1], cockpit[2]}, 0, 0};
    case 2: return {true, {0, 10, -120}, 0, 1};
    case 3: return {true, {0, 20, -80}, 0, 1};
    case 4: return {true, {0, 10, 40}, 3.14f, 1};
    case 5: return {true, {0, 10, 120}, 3.14f, 1};
    case 6: return {true, {-50, 8, -8}, 1.57f, 1};
    case 7: return {true, {50, 8, -8}, -1.57f, 1};
    default: return {};
  }
}

std::vector<std::string> FinesPanelLines(Int blocks, Int maxBlocks) {
  return {std::to_string(maxBlocks - blocks) + " - Remaining", std::to_string(blocks) + " - Current",
          std::to_string(maxBlocks) + " - Max Block"};
}

std::string ScreenshotName(Int race, Long frame) {
  return "Race" + std::to_string(race) + "Img" + qv::Format(static_cast<double>(frame), "00000") + ".bmp";
}

frmMain::frmMain(RacePlatform& platform, RaceSeams seams)
    : LightFaces(std::make_unique<LightFaceTable>()), p_(platform), seams_(std::move(seams)) {
  picCamera.FontName = "Tahoma";
  picCamera.FontSize = 8.25f;
  picCamera.FontBold = true;
  picCamera.AutoRedraw = true;
  picCamera.BackColor = static_cast<qv::draw::ColorRef>(PicCameraBackColor);
}

frmMain::~frmMain() {
  // A window dropped while its race runs leaves no report pointing at it.
  if (!unloaded_) modRoutine::RaceErrorReport = nullptr;
}

qv::draw::PictureBox& frmMain::CameraPanel() {
  if (picCamera.ScaleWidth() != PicCameraWidth || picCamera.ScaleHeight() != PicCameraHeight)
    picCamera.Resize(std::max<int>(PicCameraWidth, 0), std::max<int>(PicCameraHeight, 0));
  picCamera.BackColor = static_cast<qv::draw::ColorRef>(PicCameraBackColor);
  return picCamera;
}

void frmMain::PrintCameraPanel(const std::vector<PanelText>& texts) {
  auto& pic = CameraPanel();
  // The click on the panel may give it any colour of the palette: the texts stay readable.
  const auto back = pic.BackColor;
  const int light = 299 * qv::draw::GetRValue(back) + 587 * qv::draw::GetGValue(back) + 114 * qv::draw::GetBValue(back);
  pic.ForeColor = light > 128000 ? qv::draw::RGB(0, 0, 0) : qv::draw::RGB(255, 255, 255);
  pic.Cls();
  for (const auto& t : texts) {
    pic.CurrentX = t.X;
    pic.CurrentY = t.Y;
    pic.Print(t.Text);
  }
}

void frmMain::pMenu(Int X, Int y, const std::string& str, Long colour) { p_.IntroText(X, y, colour, str); }

void frmMain::GetColorFace(Long SrcCol, Int NOpp, Long TypeFace) {
  qv::race::GetColorFace(*LightFaces, Bodies.at(static_cast<size_t>(NOpp)), SrcCol, NOpp, TypeFace);
}

void frmMain::ChangeColFace(Long ChCol, Int NOpp, Long TypeFace) {
  qv::race::ChangeColFace(*LightFaces, Bodies.at(static_cast<size_t>(NOpp)), ChCol, NOpp, TypeFace);
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool frmMain::Form_Load() {
  try {
    SetUp();
    return true;
  } catch (const std::exception& e) {
    TimerGame.Enabled = false;
    try {
      p_.CloseDirectX();
    } catch (...) {
    }
    Bodies = {};
    try {
      p_.ShowMouseCursor(true);
    } catch (...) {
    }
    Report(e, "The race cannot start: ");
    ResetAll();
    RestoreOptions();
    modRoutine::RaceErrorReport = nullptr;
    HandBack();
    return false;
  }
}

void frmMain::SetUp() {
  // A race starts with no key held over from the last one.
  for (Int* k : {&KeyPgUp, &KeyPgDn, &KeyLeft, &KeyRight, &KeyUp, &KeyDown, &KeyEsc, &KeyA, &KeyZ, &KeySpace, &KeyE,
                 &KeyD, &KeyS, &KeyF, &KeyCtrl, &KeyF1, &KeyF2, &KeyF3, &KeyF12, &KeyP})
    *k = 0;
  // The race books' first error of this race goes to the race window's critical box.
  modRoutine::RaceErrorReport = [this](const std::string& text) {
    try {
      p_.ShowMessage(text);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quarvex: %s (%s)\n", text.c_str(), e.what());
    }
  };
  qv::sys::RandomizeTimer();
  p_.ShowMouseCursor(false);
  // Display modes, results.
  VideoModes = {};
  const Int widths[4] = {640, 800, 1024, 1280}, heights[4] = {480, 600, 768, 1024};
  for (int m = 0; m < 4; ++m) {
    VideoModes[0][static_cast<size_t>(m)] = widths[m];
    VideoModes[1][static_cast<size_t>(m)] = heights[m];
    VideoModes[2][static_cast<size_t>(m)] = 16;
  }
  RaceResults = {};
  if (seams_.PlaceJpegControl) seams_.PlaceJpegControl();
  // Display and 3D device.
  const size_t mode = (VideoMode >= 0 && VideoMode < 4) ? static_cast<size_t>(VideoMode) : 2;
  p_.InitDirectX(VideoModes[0][mode], VideoModes[1][mode], CameraMode ? 32 : VideoModes[2][mode], CameraMode ? 2 : 0);
  PicCameraWidth = static_cast<Int>(ScreenW);
  // Police blocks and the race music.
  Police.Blocks = 0;
  ShowFines = 0;
  p_.ChangeMusic(static_cast<Int>(qv::sys::RandomBelow(3) + 1));
  // Path and cameras. A path needs three points: the start is at point 3.
  modRoutine::LoadTrackPath(CurRace);
  if (!(TrackPath[0][0] >= 3))
    throw qv::Error(qv::kErrBadFormat, "The track \"" + Races[static_cast<size_t>(CurRace)].NameRace +
                                           "\" has no road to race on (its path has fewer than 3 points)");
  // Intro panel.
  const std::string typeText = seams_.RaceTypeText ? seams_.RaceTypeText(TypeRace) : std::string();
  for (const auto& line : IntroLines(typeText)) pMenu(line.X, line.Y, line.Text, line.Colour);
  p_.ShowIntro(true);
  // Overlay surfaces and the race map.
  p_.MakeOverlaySurfaces();
  DrawRaceMap([&](Int x, Int y, Long c) { p_.MapPixel(x, y, c); });
  p_.PumpInput();
  // Vehicle table, dirt re-tuning, the grip the driving step restores.
  modRoutine::LoadVehicleSetup();
  if (!IsRaceableVehicle(NCar[0]))
    throw qv::Error(qv::kErrBadFormat, "The chosen vehicle " + std::to_string(NCar[0]) + " cannot race");
  DirtRetune();
  {
    const auto& v = Vehicles[static_cast<size_t>(NCar[0])];
    SavedGrip = {v.SlideMax, v.SlideMinStep, v.GripLimit, v.SlideDecay, v.Brake};
  }
  // Start values; the network racers' vehicles.
  View = 1;
  ExtView = 0;
  PathReach = 200;
  SteerCos = static_cast<Single>(std::cos(0.052359877559666666));
  SteerSin = static_cast<Single>(std::sin(0.052359877559666666));
  ScreenRect = {0, 0, ScreenW - 1, ScreenH - 1};
  FirstNetRacer = 1;
  // Network racers only while the race server has this client active: a refused or closed
  // connection leaves no one on the grid.
  NetSlots = OnLine && NetClientActive ? 2 : 0;
  modDeclareVar::FixNetRacerPilots();
  FirstNetSound = 7;
  LastNetSound = static_cast<Int>(NetSlots * 7);
  for (Int k = 1; k <= NetSlots; ++k) NCar[static_cast<size_t>(k)] = NetRacerVehicle(k);
  NetRacerHeard = {};
  // Sounds.
  p_.InitSound3D(67);
  for (Int n = 0; n <= NetSlots; ++n) p_.LoadRacerSounds(RacerSoundPlan(n));
  // Night, fog, clip planes, mirror, lights, material. The night and the sky are the race's
  // values while it runs; the options they came from are put back when it ends.
  KeepOptions();
  if (DayTime == 3) NightRace = -1;
  if (FogOn) {
    SkyMode = 0;
    p_.SetFog(FogPlanFor(DayTime, FogDepth));
  }
  p_.SetFrontClip(1);
  if (MirrorMode > 0) p_.ToggleMirror();
  const Vector3 ambient = AmbientFor(DayTime);
  p_.AddLights(ambient.X, ambient.Y, ambient.Z);
  p_.SetRacerMaterial(1, 0.7f, -0.1f);
  // Racers' bodies with their light faces and paint, then their frames and shadows.
  for (Int n = 0; n <= NetSlots; ++n) {
    const auto& v = Vehicles[static_cast<size_t>(NCar[static_cast<size_t>(n)])];
    const auto folder = VehicleFolder(v);
    const auto bytes = MeshResourceBytes("CAR", v.Files.MeshFile, folder);
    BodyFaces* body = p_.LoadRacerBody(n, bytes, folder);
    Bodies[static_cast<size_t>(n)] = body;
    GetColorFace(static_cast<Long>(0xFF800000u), n, 0);
    GetColorFace(static_cast<Long>(0xFFFF0000u), n, 1);
    ChangeColFace(static_cast<Long>(0xFFFAFAFAu), n, 1);
    Int c = NCar[static_cast<size_t>(n)];
    if (v.Kind != 0) c = static_cast<Int>(c - 50);
    const Long paint = (c >= 0 && c < static_cast<Int>(ColorCar.size())) ? ColorCar[static_cast<size_t>(c)] : 0;
    if (body) {
      for (int f = 0; f < body->FaceCount(); ++f) {
        if (body->FaceColor(f) != 0xFF2300AEu) continue;
        const uint32_t rgb = static_cast<uint32_t>(paint);
        body->SetFaceColorRGB(f, static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                              static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f);
      }
    }
  }
  for (Int n = 0; n <= NetSlots; ++n) p_.MakeRacerFrame(n, !NightRace && !FogOn);
  // The car's blob shadow.
  if (Vehicles[static_cast<size_t>(NCar[0])].Kind == 0)
    p_.LoadCarShadow(qv::sys::ResolvePath(qv::game::AppFolder(), "Car\\shadow.x"));
  // Computer-driven vehicles.
  if (LastOpp >= 0) {
    if (seams_.InitOpponents) seams_.InitOpponents();
    if (seams_.MakeCar) seams_.MakeCar(0);
  }
  if (LastTraffic > 9) {
    if (seams_.InitTraffic) seams_.InitTraffic();
    if (seams_.MakeCar) seams_.MakeCar(1);
  }
  // Wheels and sun.
  p_.MakeWheels();
  if (!NightRace) p_.MakeSun();
  // Track and scenery.
  const auto& race = Races[static_cast<size_t>(CurRace)];
  const Vector3 scale{race.ScaleX, race.ScaleY, race.ScaleZ};
  const auto trackFolder = TrackFolder(race);
  p_.LoadTrack(MeshResourceBytes("RACE", race.MeshFile, trackFolder), trackFolder, scale);
  if (DetailMode >= 1) p_.LoadScenery(qv::sys::ResolvePath(trackFolder, "Sfondi\\I-Serie.X"), scale);
  if (DetailMode >= 2) p_.LoadScenery(qv::sys::ResolvePath(trackFolder, "Sfondi\\II-Serie.X"), scale);
  p_.ShowTrack();
  // Background.
  p_.MakeBackground(static_cast<Single>(DistView - 500), static_cast<Single>(FarView), SkyMode != 0);
  // Warm-up, grid, effects, riders. The warm-up render leaves the back clip where the next tick's picks expect it.
  p_.WarmUpRender();
  p_.SetBackClip(35);
  if (seams_.PlaceRacersOnGrid) seams_.PlaceRacersOnGrid();
  if (seams_.MakeEffects) seams_.MakeEffects();
  bool anyMoto = false;
  for (Int n = 0; n <= NetSlots; ++n) anyMoto = anyMoto || Vehicles[static_cast<size_t>(NCar[static_cast<size_t>(n)])].Kind != 0;
  if (anyMoto && seams_.MakeRiders) seams_.MakeRiders();
  // Race books and the first frame.
  modRoutine::UpdateRace(-1);
  StartLights = 1;
  p_.RenderFrame(-1);
  // The race runs.
  LastSecond = qv::sys::Seconds();
  TickCount = 0;
  p_.ShowIntro(false);
  TimerGame.Enabled = true;
  p_.SetMediaVolume(MediaPlayer::kMenuMusic, -1000);
}

// "Notte" makes the race a night race and fog takes the sky away, but NightRace is saved with
// the settings and replaces the track's night at the next start, and SkyMode is the player's
// background option: neither may outlive the race.
void frmMain::KeepOptions() {
  keptNightRace_ = NightRace;
  keptSkyMode_ = SkyMode;
  optionsKept_ = true;
}

void frmMain::RestoreOptions() {
  if (!optionsKept_) return;
  NightRace = keptNightRace_;
  SkyMode = keptSkyMode_;
  optionsKept_ = false;
}

// ---------------------------------------------------------------------------------------------
// The tick

void frmMain::Report(const std::exception& e, const std::string& prefix) {
  // A failure the platform has shown already counts as the race's report.
  const bool shown = dynamic_cast<const ReportedFailure*>(&e) != nullptr;
  if (!shown && reported_) std::fprintf(stderr, "quarvex: %s%s\n", prefix.c_str(), ErrorText(e).c_str());
  if (shown || reported_) {
    reported_ = true;
    return;
  }
  reported_ = true;
  try {
    p_.ShowMessage(prefix + ErrorText(e));
  } catch (const std::exception& again) {
    std::fprintf(stderr, "quarvex: %s%s (%s)\n", prefix.c_str(), ErrorText(e).c_str(), again.what());
  }
}

template <typename F>
bool frmMain::Screen(F&& f) {
  if (screenLost_) return false;
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    screenLost_ = true;
    EndRaceFlag = -1;
    try {
      p_.CloseDirectX();
      p_.ShowMouseCursor(true);
    } catch (...) {
    }
    Report(e, "The race display failed: ");
    return false;
  }
}

namespace {
// What a seam threw, as an exception the report can word.
template <typename F, typename OnFailure>
bool Guarded(F&& f, OnFailure&& onFailure) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    onFailure(e);
  } catch (...) {
    onFailure(std::runtime_error("Unexpected failure"));
  }
  return false;
}
}  // namespace

// The movers and the computer-driven vehicles run outside the drawing steps; a failure there
// ends this race only, so the program and the player's settings of the run live on.
template <typename F>
bool frmMain::Seam(F&& f) {
  if (seamFailed_) return false;
  return Guarded(f, [&](const std::exception& e) {
    seamFailed_ = true;
    screenLost_ = true;
    EndRaceFlag = -1;
    TypeEndRace = 4;
    try {
      p_.CloseDirectX();
      p_.ShowMouseCursor(true);
    } catch (...) {
    }
    Report(e, "");
  });
}

// The start window must get control back whatever fails on the way.
template <typename F>
void frmMain::HandBackSeam(F&& f) {
  Guarded(f, [&](const std::exception& e) {
    try {
      p_.ShowMouseCursor(true);
    } catch (...) {
    }
    Report(e, "");
  });
}

void frmMain::NestedFlip() {
  Screen([&] { p_.Flip(); });
  const double now = qv::sys::Seconds();
  const double due = lastNestedFlip_ + 1.0 / 60.0;
  if (lastNestedFlip_ > 0 && now < due) p_.Wait(due - now);
  lastNestedFlip_ = std::max(due, qv::sys::Seconds());
  if (lastNestedFlip_ > due + 1.0 / 60.0) lastNestedFlip_ = qv::sys::Seconds();
  p_.PumpInput();
}

void frmMain::ApplyView() {
  if (KeyPgUp == 1 && View < 7) View = View + 1;
  if (KeyPgDn == 1 && View > 0) View = View - 1;
  ExtView = View >= 2 ? 1 : 0;
  const ViewOffset off = ViewOffsetOf(static_cast<Int>(View), Vehicles[static_cast<size_t>(NCar[0])].CockpitPos);
  if (!off.Move) return;
  Screen([&] {
    Pose pose = MoveInOwnAxes(p_.CameraPose(), off.Translation);
    if (off.Turn != 0) pose = TurnAboutOwnY(pose, off.Turn);
    p_.SetCameraPose(pose);
  });
}

void frmMain::TimerGame_Timer() {
  if (inTick_ || unloaded_) return;
  inTick_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inTick_};
  // Function keys.
  if (KeyEsc == 1 || TypeEndRace == 4) EndRaceFlag = -1;
  // In camera mode F2 is the camera's next racer: no mirror is drawn there.
  if (KeyF2 == 1 && !CameraMode) {
    Screen([&] { p_.ToggleMirror(); });
    KeyF2 = 0;
  }
  if (KeyF3 == 1) {
    ShowFines = -1;
    KeyF3 = 0;
  }
  if (KeyF12 == 1 && !shotsStopped_ && !screenLost_) {
    // The shot borrows picCamera at the size of the screen and gives it back at its own size:
    // left full screen, the camera panel would cover the whole view, and its mouse area the
    // whole screen, for the rest of the race.
    const Int panelWidth = PicCameraWidth, panelHeight = PicCameraHeight;
    try {
      PicCameraWidth = static_cast<Int>(ScreenW);
      PicCameraHeight = static_cast<Int>(ScreenH);
      p_.SaveBackBuffer(qv::sys::ResolvePath(qv::game::AppFolder(), ScreenshotName(CurRace, ShotFrame)));
      if (ShotFrame < kMaxShotFrame) ++ShotFrame;
      PicCameraWidth = panelWidth;
      PicCameraHeight = panelHeight;
    } catch (const std::exception& e) {
      PicCameraWidth = panelWidth;
      PicCameraHeight = panelHeight;
      // A full disk or a read-only folder ends the shots of this race, not the race.
      shotsStopped_ = true;
      std::fprintf(stderr, "Screenshots stopped: %s\n", ErrorText(e).c_str());
    }
  }
  // Governor: the ticks of each second are still counted, but the interval stays at 31 ms.
  // Every movement and the race clock count ticks, so a longer interval would slow the whole
  // game down, and its jump back to 31 ms would speed it up again.
  ++TickCount;
  const double now = qv::sys::Seconds();
  if (now - LastSecond >= 1) {
    TickCount = 0;
    LastSecond = now;
  }
  const bool endedHere = !screenLost_ && TickBody();
  if (!seamFailed_) {
    // Damage limit.
    if (Damage >= MaxDamage && DamageEnd) EndRaceFlag = -1;
    // Race books.
    if (TypeEndRace <= 2 && !endedHere) TypeEndRace = modRoutine::UpdateRace(10);
  }
  // End path.
  if (EndRaceFlag) EndPath();
}

bool frmMain::TickBody() {
  bool endedHere = false;
  // Mover.
  if (CameraMode) {
    if (seams_.MoveTvCamera) Seam([&] { seams_.MoveTvCamera(); });
  } else if (Vehicles[static_cast<size_t>(NCar[0])].Kind != 0) {
    if (seams_.MoveMyMoto) Seam([&] { seams_.MoveMyMoto(ExtView); });
  } else if (seams_.MoveMyCar) {
    Seam([&] { seams_.MoveMyCar(ExtView); });
  }
  // Network racers.
  if (OnLine) {
    for (Int k = 1; k <= NetSlots && !seamFailed_; ++k) {
      if (NCar[static_cast<size_t>(k)] > 49) {
        if (seams_.MoveOppMoto) Seam([&] { seams_.MoveOppMoto(k, ExtView); });
      } else if (seams_.MoveOppCar) {
        Seam([&] { seams_.MoveOppCar(k, ExtView); });
      }
    }
  }
  if (seamFailed_) return false;
  // Listener.
  Screen([&] {
    for (Int b = FirstNetSound; b <= LastNetSound; b = static_cast<Int>(b + 7))
      for (Int c = 0; c <= 4; ++c)
        p_.PlaceListener(static_cast<Int>(b + c), {PosX[0], PosY[0], PosZ[0]}, {DirX[0], DirY[0], DirZ[0]});
    for (Int b = FirstNetSound; b <= LastNetSound; b = static_cast<Int>(b + 7))
      for (Int c = 0; c <= 4; ++c) p_.CommitListener(static_cast<Int>(b + c));
  });
  // View.
  if (!CameraMode) ApplyView();
  // Render.
  Screen([&] {
    p_.SetBackClip(static_cast<Single>(DistView));
    if (CameraMode) {
      p_.ClearBackBuffer(0.2f, 0.8f, 1.0f);
      p_.RenderScene();
      p_.DrawPicture(RacePicture::kPicCamera, 0, 0, 0);
    } else {
      p_.RenderFrame(0);
    }
  });
  // Computer-driven vehicles.
  if (!screenLost_ && seams_.MoveTraffic) {
    if (LastOpp >= 0) Seam([&] { seams_.MoveTraffic(0); });
    if (LastTraffic > 9) Seam([&] { seams_.MoveTraffic(1); });
    if (seamFailed_) return false;
  }
  // Police-block panel.
  if (ShowFines) {
    FinesShownAt = qv::sys::Seconds();
    ShowFines = 0;
    Screen([&] {
      p_.DrawFinesPanel(FinesPanelLines(Police.Blocks, Police.MaxBlocks));
      p_.FinesPanelSize(FinesWidth, FinesHeight);
      FinesLeft = static_cast<Int>(ScreenW / 2 - FinesWidth / 2);
      FinesTop = 50;
    });
  }
  if (FinesShownAt > 0) {
    if (qv::sys::Seconds() - FinesShownAt > 5) FinesShownAt = 0;
    Screen([&] { p_.BlendFinesPanel(FinesLeft, FinesTop, 196); });
    if (Police.Blocks >= Police.MaxBlocks) {
      TypeEndRace = 2;
      EndRaceFlag = -1;
      endedHere = true;
    }
  }
  // Flip; the next tick's picks look only as far as 35.
  Screen([&] {
    p_.Flip();
    p_.SetBackClip(35);
  });
  // Pause.
  if (KeyP == 1 && !screenLost_) PauseLoop();
  // Start lights.
  if (StartLights == 1 && !screenLost_) StartLightsLoop();
  return endedHere;
}

void frmMain::PauseLoop() {
  KeyP = 0;
  static constexpr MediaPlayer kPlayers[8] = {MediaPlayer::kTurbo,  MediaPlayer::kSiren0, MediaPlayer::kSiren1,
                                              MediaPlayer::kSiren2, MediaPlayer::kSiren3, MediaPlayer::kSiren4,
                                              MediaPlayer::kSiren5, MediaPlayer::kSiren6};
  Long volumes[8] = {};
  for (int i = 0; i < 8; ++i) {
    volumes[i] = p_.MediaVolume(kPlayers[i]);
    p_.SetMediaVolume(kPlayers[i], -9640);
  }
  const Int x0 = static_cast<Int>(qv::CInt(static_cast<double>(ScreenW) * 15 / 15 / 2) - 150);
  for (;;) {
    if (!Screen([&] {
          p_.SetBackClip(static_cast<Single>(DistView));
          p_.RenderScene();
        }))
      break;
    if (KeyP == 1) {
      KeyP = 0;
      break;
    }
    if (KeyEsc == 1) {
      EndRaceFlag = -1;
      break;
    }
    if (!Screen([&] {
          p_.DrawText(kLoopFont, kRedRgb, x0, 150, "Pause Game");
          p_.DrawText(kLoopFont, kRedRgb, x0, 200, "Press 'P' to Continue.");
        }))
      break;
    NestedFlip();
    if (screenLost_) break;
  }
  for (int i = 0; i < 8; ++i) p_.SetMediaVolume(kPlayers[i], volumes[i]);
  Screen([&] { p_.SetBackClip(35); });
}

void frmMain::StartLightsLoop() {
  Int c = 0, i = 0, limit = 20;
  const Int xc = qv::CInt(static_cast<double>(ScreenW) * 15 / 15 / 2);
  for (;;) {
    if (!Screen([&] {
          p_.SetBackClip(static_cast<Single>(DistView));
          p_.RenderScene();
          p_.DrawPicture(RacePicture::kSemaforo, i, static_cast<Int>(xc - 96), 10);
          p_.DrawText(kLoopFont, kRedRgb, static_cast<Int>(xc - 150), 100, "Turbo = key [CTRL]");
          p_.DrawText(kLoopFont, kRedRgb, static_cast<Int>(xc - 150), 150, "Chage View = key [PGUP/PGDOWN]");
        }))
      break;
    ++c;
    if (c > limit) {
      if (i == 2) break;
      c = 0;
      if (i == 1) limit = 10;
      ++i;
    }
    NestedFlip();
    if (screenLost_) break;
  }
  StartLights = 0;
  Screen([&] { p_.SetBackClip(35); });
}

void frmMain::EndPath() {
  TimerGame.Enabled = false;
  if (WrongWay == 1 && !seamFailed_) TypeEndRace = 2;
  EndRace(TypeEndRace);
  static constexpr MediaPlayer kOrder[8] = {MediaPlayer::kSiren0, MediaPlayer::kSiren1, MediaPlayer::kSiren2,
                                            MediaPlayer::kSiren3, MediaPlayer::kSiren4, MediaPlayer::kSiren5,
                                            MediaPlayer::kSiren6, MediaPlayer::kTurbo};
  for (auto m : kOrder) {
    try {
      p_.StopAndRewind(m);
    } catch (...) {
    }
  }
  try {
    p_.CloseDirectX();
  } catch (...) {
  }
  Bodies = {};
  ResetAll();
  RestoreOptions();
  modRoutine::RaceErrorReport = nullptr;
  const Int type = TypeEndRace;
  HandBackAfterUnload(type);
}

// A race that never started has no records to show.
void frmMain::HandBack() { HandBackAfterUnload(-1); }

void frmMain::HandBackAfterUnload(Int type) {
  Int cancel = 0;
  Form_QueryUnload(cancel, 0);
  Form_Terminate();
  if (type == 1 && seams_.ShowRaceTime) HandBackSeam([&] { seams_.ShowRaceTime(); });
  try {
    p_.PumpInput();
  } catch (...) {
  }
  if (seams_.InitCarSelect) HandBackSeam([&] { seams_.InitCarSelect(); });
  if (seams_.SetPropCar) HandBackSeam([&] { seams_.SetPropCar(); });
  if (seams_.TimerView) HandBackSeam([&] { seams_.TimerView(true); });
  TypeEndRace = -1;
}

// ---------------------------------------------------------------------------------------------
// End-of-race screen

void frmMain::EndRace(Int TypeEnd) {
  KeyEsc = 0;
  Single counter = 0;
  const Int e = static_cast<Int>(ScreenW / 2);
  Int extra = 0;
  if (TypeEnd == 1 && TypeRace > 0)
    extra = qv::CInt(TimeTrial.LeftH * 3600.0 + static_cast<double>(TimeTrial.LeftM) * 60 + static_cast<double>(TimeTrial.LeftS));
  while (!screenLost_) {
    Pose pose = TurnAboutOwnY(PlayerPose(), 0.01f);
    DirX[0] = pose.Front.X;
    DirY[0] = pose.Front.Y;
    DirZ[0] = pose.Front.Z;
    PosX[0] = pose.Pos.X;
    PosY[0] = pose.Pos.Y;
    PosZ[0] = pose.Pos.Z;
    pose = MoveInOwnAxes(pose, {0, 10, -120});
    const bool drawn = Screen([&] {
      p_.SetCameraPose(pose);
      p_.SetBackClip(static_cast<Single>(DistView));
      p_.RenderScene();
      p_.DrawText(kEndFont, kRedRgb, static_cast<Int>(e - 40), 100, "END RACE");
      if (DamageEnd) {
        const double pct = std::floor(100.0f / static_cast<Single>(MaxDamage) * static_cast<Single>(Damage));
        p_.DrawText(kEndFont, kRedRgb, static_cast<Int>(e - 50), 150, "Damage:" + qv::StrDouble(pct) + "%");
      }
      switch (TypeEnd) {
        case 1:
          p_.DrawText(kEndFont, kRedRgb, static_cast<Int>(e - 30), 200, "WOOW!!");
          if (TypeRace > 0) {
            char left[32];
            std::snprintf(left, sizeof left, "%02d:%02d:%02d", static_cast<int>(TimeTrial.LeftH),
                          static_cast<int>(TimeTrial.LeftM), static_cast<int>(TimeTrial.LeftS));
            p_.DrawText(kEndFont, kRedRgb, static_cast<Int>(e - 80), 240, std::string("EXTRA TIME: ") + left);
            p_.DrawText(kEndFont, kRedRgb, static_cast<Int>(e - 80), 280,
                        "EXTRA SEC.: " + std::to_string(extra) + " x \x80" "10,00");
            p_.DrawText(kEndFont, kRedRgb, static_cast<Int>(e - 80), 320, "YOU WIN \x80" + FormatMoney(extra * 10.0));
            p_.DrawText(kEndFont, kRedRgb, static_cast<Int>(e - 80), 360,
                        "YOUR MONEY \x80" + FormatMoney(static_cast<double>(Money) + extra * 10.0));
          }
          break;
        case 2: p_.DrawText(kEndFont, kRedRgb, static_cast<Int>(e - 80), 200, "You Squalified!"); break;
        case 3: p_.DrawText(kEndFont, kRedRgb, static_cast<Int>(e - 80), 200, "OUT OF TIME!"); break;
        case 4: p_.DrawText(kEndFont, kRedRgb, static_cast<Int>(e - 80), 200, "ABORT RACE!"); break;
        default: break;
      }
    });
    if (!drawn) break;
    counter = counter + 0.1f;
    if (counter > 72 || KeyEsc == 1) break;
    NestedFlip();
  }
  TypeEndRace = TypeEnd;
  if (TypeEnd == 1 && TypeRace > 0) Money = static_cast<Single>(std::nearbyint(static_cast<double>(Money) + extra * 10.0));
  if (seams_.ViewMap) HandBackSeam([&] { seams_.ViewMap(CurRace); });
}

// ---------------------------------------------------------------------------------------------
// Keys and small events

namespace {
Int* KeyFlag(Int code) {
  switch (code) {
    case 33: return &KeyPgUp;
    case 34: return &KeyPgDn;
    case 37: return &KeyLeft;
    case 39: return &KeyRight;
    case 38: return &KeyUp;
    case 40: return &KeyDown;
    case 65: return &KeyA;
    case 90: return &KeyZ;
    case 32: return &KeySpace;
    case 69: return &KeyE;
    case 68: return &KeyD;
    case 83: return &KeyS;
    case 70: return &KeyF;
    case 17: return &KeyCtrl;
    case 112: return &KeyF1;
    case 113: return &KeyF2;
    case 114: return &KeyF3;
    case 123: return &KeyF12;
    case 80: return &KeyP;
    case 27: return &KeyEsc;
    default: return nullptr;
  }
}
}  // namespace

void frmMain::Form_KeyDown(Int KeyCode, Int /*Shift*/) {
  if (Int* flag = KeyFlag(KeyCode)) *flag = 1;
  if (KeyCode == 27) TypeEndRace = 4;
}

void frmMain::Form_KeyUp(Int KeyCode, Int /*Shift*/) {
  if (Int* flag = KeyFlag(KeyCode)) *flag = 0;
}

void frmMain::Form_MouseDown(Int /*Button*/, Int /*Shift*/, Single X, Single Y) {
  // The 16-colour text palette as &H00BBGGRR; entry 15 (bright white) is never drawn.
  static constexpr Long kPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                        0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                        0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (X > 0 && X < PicCameraWidth && Y < PicCameraHeight)
    PicCameraBackColor = kPalette[qv::sys::RandomBelow(15)];
}

void frmMain::Form_QueryUnload(Int& Cancel, Int /*UnloadMode*/) {
  Cancel = 0;
  try {
    p_.PumpInput();
    p_.ShowMouseCursor(true);
    p_.SetMediaVolume(MediaPlayer::kMenuMusic, -1000);
    p_.ChangeMusic(0);
  } catch (...) {
  }
}

void frmMain::Form_Terminate() {
  if (!unloaded_ && seams_.ReleaseJpegControl) HandBackSeam([&] { seams_.ReleaseJpegControl(); });
  unloaded_ = true;
}

void frmMain::Form_CloseRequested() { Form_KeyDown(27, 0); }

}  // namespace qv::race

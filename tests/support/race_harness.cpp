/*
 * Runs the race window in a test process, with scripted input, a simulated clock and a repeatable
 * random sequence. FakeRacePlatform stands between the window and the engine: it writes calls to a
 * text log, can fail a chosen one, and passes them on when an engine is attached as `inner`.
 * RaceHarness prepares the program's global state and a game folder, either a tiny one it writes
 * or the default one with a headless engine. Load then makes the window, and RunTicks plays its
 * timer by hand, adding one TickTrace per tick. The hooks installed by the constructor are
 * process-wide and point into the harness, so the destructor takes them out again.
 */
#include "support/race_harness.h"

#include <cmath>
#include <sstream>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/data/track_list.h"
#include "game/data/vehicle_setup.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "game/engine_race_platform.h"
#include "game/frontend/music.h"
#include "game/race/joystick.h"
#include "game/race/mesh_resources.h"
#include "game/race/start_grid.h"
#include "game/race/track_path.h"
#include "game/seam_builder.h"
#include "platform/draw/message_box.h"
#include "platform/draw/surface.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/error.h"
#include "platform/sys/paths.h"
#include "platform/sys/random.h"
#include "platform/sys/resources.h"

namespace qv::test {

using namespace modDeclareVar;

namespace {
// Gives numbers one spelling in the log, so that tests can compare entries as text. Whole values
// lose their decimals, 3000.0 becoming "3000", and the 1e12 bound keeps the cast within range.
// Others get seven significant digits, so a Single 0.1, which widens to 0.100000001, still prints
// "0.1".
std::string Num(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e12) return std::to_string(static_cast<long long>(v));
  std::ostringstream s;
  s.precision(7);  // a Single's digits
  s << v;
  return s.str();
}
const char* PictureName(race::RacePicture p) { return p == race::RacePicture::kSemaforo ? "Semaforo" : "picCamera"; }
}  // namespace

void FakeBody::SetFaceColorRGB(int f, float r, float g, float b) {
  auto part = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)) & 0xFFu; };
  colours_.at(static_cast<size_t>(f)) = 0xFF000000u | (part(r) << 16) | (part(g) << 8) | part(b);
}

// The helpers below set one trigger, tick or flip, and leave the other at -1, which Deliver takes
// as unused.
ScriptEvent DownAtTick(int code, long tick) { return {ScriptEvent::Kind::kDown, code, tick, -1}; }
ScriptEvent UpAtTick(int code, long tick) { return {ScriptEvent::Kind::kUp, code, tick, -1}; }
ScriptEvent DownAtFlip(int code, long flip) { return {ScriptEvent::Kind::kDown, code, -1, flip}; }
ScriptEvent UpAtFlip(int code, long flip) { return {ScriptEvent::Kind::kUp, code, -1, flip}; }
ScriptEvent CloseAtTick(long tick) { return {ScriptEvent::Kind::kClose, 0, tick, -1}; }
ScriptEvent JoyAtTick(uint32_t x, uint32_t y, uint32_t buttons, long tick) {
  ScriptEvent e{ScriptEvent::Kind::kJoy, 0, tick, -1};
  e.joyX = x;
  e.joyY = y;
  e.joyButtons = buttons;
  return e;
}

// Logs the entry first, so a call that is made to fail still shows in the log. failOn is matched
// as a prefix and only matching calls are counted, so with failOn "Flip" and failAfter 3 the third
// Flip throws and later ones pass again. Methods here call this before they touch their own state
// or the engine, so a scripted failure leaves both as they were.
void FakeRacePlatform::Call(const std::string& entry) {
  log.push_back(entry);
  if (!failOn.empty() && entry.rfind(failOn, 0) == 0 && ++seen_[failOn] == failAfter) {
    // Two kinds of failure: one already shown to the player, for which the message box is logged
    // as well, and a plain error that the caller still has to report.
    if (failReported) {
      log.push_back("MsgBox(scripted failure of " + entry + ")");
      throw race::ReportedFailure("scripted failure of " + entry);
    }
    throw qv::Error(qv::kErrInvalidCall, "scripted failure of " + entry);
  }
}

void FakeRacePlatform::InitDirectX(Long width, Long height, Int bits, Int driver) {
  Call("InitDirectX(" + Num(width) + "," + Num(height) + "," + Num(bits) + "," + Num(driver) + ")");
  if (inner) {
    inner->InitDirectX(width, height, bits, driver);
  } else {
    // With no engine to open a display, the requested size is taken as granted.
    ScreenW = width;
    ScreenH = height;
  }
  // Set last, so an engine that throws while opening leaves the display marked as closed.
  displayOpen = true;
}
void FakeRacePlatform::CloseDirectX() {
  Call("CloseDirectX");
  ++closes;
  displayOpen = false;
  if (inner) inner->CloseDirectX();
  bodies.clear();
}
void FakeRacePlatform::ShowMouseCursor(bool on) {
  Call(std::string("ShowMouseCursor(") + (on ? "1" : "0") + ")");
  if (inner) inner->ShowMouseCursor(on);
}
void FakeRacePlatform::ShowMessage(const std::string& text) { Call("ShowMessage(" + text + ")"); }
void FakeRacePlatform::ShowMessageBox(const std::string& text, race::MessageStyle style) {
  Call("ShowMessageBox(" + text + "," + (style == race::MessageStyle::kCritical ? "critical" : "ok only") + ")");
}
void FakeRacePlatform::IntroText(Int x, Int y, Long colour, const std::string& text) {
  Call("IntroText(" + Num(x) + "," + Num(y) + "," + Num(colour) + "," + text + ")");
  if (inner) inner->IntroText(x, y, colour, text);
}
void FakeRacePlatform::ShowIntro(bool on) {
  Call(std::string("ShowIntro(") + (on ? "1" : "0") + ")");
  if (inner) inner->ShowIntro(on);
}
void FakeRacePlatform::MakeOverlaySurfaces() {
  Call("MakeOverlaySurfaces");
  if (inner) inner->MakeOverlaySurfaces();
}
void FakeRacePlatform::MapPixel(Int x, Int y, Long colour) {
  // Kept in a list of its own and not passed through Call, so map pixels do not appear in the log
  // and failOn cannot hit them.
  mapPixels.push_back({{x, y}, colour});
  if (inner) inner->MapPixel(x, y, colour);
}
void FakeRacePlatform::SetFog(const race::FogPlan& f) {
  Call("SetFog(" + Num(f.Colour) + "," + Num(f.End) + ")");
  if (inner) inner->SetFog(f);
}
void FakeRacePlatform::SetFrontClip(Single d) {
  Call("SetFrontClip(" + Num(d) + ")");
  if (inner) inner->SetFrontClip(d);
}
void FakeRacePlatform::SetBackClip(Single d) {
  Call("SetBackClip(" + Num(d) + ")");
  if (inner) inner->SetBackClip(d);
}
void FakeRacePlatform::ToggleMirror() {
  Call("ToggleMirror");
  if (inner) inner->ToggleMirror();
}
void FakeRacePlatform::AddLights(Single r, Single g, Single b) {
  Call("AddLights(" + Num(r) + "," + Num(g) + "," + Num(b) + ")");
  if (inner) inner->AddLights(r, g, b);
}
void FakeRacePlatform::SetRacerMaterial(Single power, Single specular, Single emissive) {
  Call("SetRacerMaterial(" + Num(power) + "," + Num(specular) + "," + Num(emissive) + ")");
  if (inner) inner->SetRacerMaterial(power, specular, emissive);
}
race::BodyFaces* FakeRacePlatform::LoadRacerBody(Int n, std::span<const uint8_t> mesh, const std::filesystem::path& folder) {
  Call("LoadRacerBody(" + Num(n) + "," + folder.filename().string() + ")");
  // With an engine the body belongs to the engine, and `bodies` stays empty.
  if (inner) return inner->LoadRacerBody(n, mesh, folder);
  if (mesh.empty()) throw qv::Error(qv::kErrBadFormat, "empty mesh");
  // Held by unique_ptr, so the address returned stays valid when the vector grows.
  bodies.push_back(std::make_unique<FakeBody>(bodyColours));
  return bodies.back().get();
}
void FakeRacePlatform::MakeRacerFrame(Int n, bool shadow) {
  Call("MakeRacerFrame(" + Num(n) + "," + (shadow ? "shadow" : "no shadow") + ")");
  if (inner) inner->MakeRacerFrame(n, shadow);
}
void FakeRacePlatform::LoadCarShadow(const std::filesystem::path& file) {
  Call("LoadCarShadow");
  if (inner) inner->LoadCarShadow(file);
}
void FakeRacePlatform::MakeWheels() {
  Call("MakeWheels");
  if (inner) inner->MakeWheels();
}
void FakeRacePlatform::MakeSun() {
  Call("MakeSun");
  if (inner) inner->MakeSun();
}
void FakeRacePlatform::LoadTrack(std::span<const uint8_t> mesh, const std::filesystem::path& folder, race::Vector3 s) {
  Call("LoadTrack(" + folder.filename().string() + ")");
  if (inner) inner->LoadTrack(mesh, folder, s);
}
void FakeRacePlatform::LoadScenery(const std::filesystem::path& file, race::Vector3 s) {
  Call("LoadScenery(" + file.filename().string() + ")");
  if (inner) inner->LoadScenery(file, s);
}
void FakeRacePlatform::ShowTrack() {
  Call("ShowTrack");
  if (inner) inner->ShowTrack();
}
void FakeRacePlatform::MakeBackground(Single front, Single far, bool keep) {
  Call("MakeBackground(" + Num(front) + "," + Num(far) + "," + (keep ? "kept" : "removed") + ")");
  if (inner) inner->MakeBackground(front, far, keep);
}
void FakeRacePlatform::WarmUpRender() {
  Call("WarmUpRender");
  if (inner) inner->WarmUpRender();
}
void FakeRacePlatform::SetCameraPose(const race::Pose& p) {
  Call("SetCameraPose");
  // Kept even when an engine is attached, because RunTicks takes the traced pose from here and not
  // from CameraPose.
  camera = p;
  if (inner) inner->SetCameraPose(p);
}
race::Pose FakeRacePlatform::CameraPose() { return inner ? inner->CameraPose() : camera; }
void FakeRacePlatform::SetRacerPose(Int n, const race::Pose& p) {
  Call("SetRacerPose(" + Num(n) + ")");
  racers[n] = p;
  if (inner) inner->SetRacerPose(n, p);
}
void FakeRacePlatform::SetShadowPlane(Single y) {
  Call("SetShadowPlane(" + Num(y) + ")");
  if (inner) inner->SetShadowPlane(y);
}
void FakeRacePlatform::PlaceBackground(Single y) {
  Call("PlaceBackground(" + Num(y) + ")");
  if (inner) inner->PlaceBackground(y);
}
void FakeRacePlatform::RenderFrame(Int op) {
  Call("RenderFrame(" + Num(op) + ")");
  if (inner) inner->RenderFrame(op);
}
void FakeRacePlatform::RenderScene() {
  Call("RenderScene");
  if (inner) inner->RenderScene();
}
void FakeRacePlatform::ClearBackBuffer(Single r, Single g, Single b) {
  Call("ClearBackBuffer");
  if (inner) inner->ClearBackBuffer(r, g, b);
}
void FakeRacePlatform::DrawPicture(race::RacePicture picture, Int index, Int x, Int y) {
  Call(std::string("DrawPicture(") + PictureName(picture) + "," + Num(index) + "," + Num(x) + "," + Num(y) + ")");
  if (inner) inner->DrawPicture(picture, index, x, y);
}
void FakeRacePlatform::DrawText(const race::TextFont& font, Long colour, Int x, Int y, const std::string& text) {
  Call("DrawText(" + Num(x) + "," + Num(y) + "," + text + ")");
  if (inner) inner->DrawText(font, colour, x, y, text);
}
void FakeRacePlatform::PrintCameraPanel(const std::vector<race::PanelText>& texts) {
  std::string all;
  // Joins the texts with a bar, {"A", "B"} giving "A|B". The bar depends on what has been gathered
  // so far, so an empty first text adds nothing to the entry.
  for (const auto& t : texts) all += (all.empty() ? "" : "|") + t.Text;
  Call("PrintCameraPanel(" + all + ")");
  if (inner)
    inner->PrintCameraPanel(texts);
  else if (window)
    window->PrintCameraPanel(texts);
}
void FakeRacePlatform::DrawFinesPanel(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += (all.empty() ? "" : "|") + l;
  Call("DrawFinesPanel(" + all + ")");
  if (inner) inner->DrawFinesPanel(lines);
}
void FakeRacePlatform::FinesPanelSize(Int& width, Int& height) {
  // The size used without an engine; an attached engine overwrites it. Being a query, it is not
  // logged.
  width = 300;
  height = 300;
  if (inner) inner->FinesPanelSize(width, height);
}
void FakeRacePlatform::BlendFinesPanel(Int x, Int y, Int alpha) {
  Call("BlendFinesPanel(" + Num(x) + "," + Num(y) + "," + Num(alpha) + ")");
  if (inner) inner->BlendFinesPanel(x, y, alpha);
}
void FakeRacePlatform::Flip() {
  Call("Flip");
  ++flips;
  if (inner) inner->Flip();
}
// Writes no file and does not reach the engine: only the file name is kept in `shots`. failShots
// makes each attempt fail, unlike failOn, which fails a single call.
void FakeRacePlatform::SaveBackBuffer(const std::filesystem::path& file) {
  Call("SaveBackBuffer");
  if (failShots) throw qv::Error(qv::kErrPathNotFound, "Path not found");
  shots.push_back(file.filename().string());
}
void FakeRacePlatform::ChangeColFace(Long colour, Int racer, Long typeFace) {
  Call("ChangeColFace(" + Num(colour) + "," + Num(racer) + "," + Num(typeFace) + ")");
  // Goes to the window in both modes and not to the engine.
  if (window) window->ChangeColFace(colour, racer, typeFace);
}
void FakeRacePlatform::SetWindowFontSize(Single points) {
  Call("SetWindowFontSize(" + Num(points) + ")");
  if (inner) inner->SetWindowFontSize(points);
}
void FakeRacePlatform::PrintOnWindow(Int x, Int y, const std::string& text) {
  Call("PrintOnWindow(" + Num(x) + "," + Num(y) + "," + text + ")");
  if (inner) inner->PrintOnWindow(x, y, text);
}
void FakeRacePlatform::InitSound3D(Int buffers) {
  Call("InitSound3D(" + Num(buffers) + ")");
  if (inner) inner->InitSound3D(buffers);
}
void FakeRacePlatform::LoadRacerSounds(const race::RacerSounds& s) {
  std::string all;
  for (const auto& f : s.Files) all += "," + f;
  Call("LoadRacerSounds(" + Num(s.Base) + all + ")");
  if (inner) inner->LoadRacerSounds(s);
}
void FakeRacePlatform::PlaceListener(Int buffer, race::Vector3 pos, race::Vector3 front) {
  Call("PlaceListener(" + Num(buffer) + ")");
  if (inner) inner->PlaceListener(buffer, pos, front);
}
void FakeRacePlatform::CommitListener(Int buffer) {
  Call("CommitListener(" + Num(buffer) + ")");
  if (inner) inner->CommitListener(buffer);
}
// Without an engine this reads back what SetMediaVolume stored; a player with no entry yet reads
// as 0.
Long FakeRacePlatform::MediaVolume(race::MediaPlayer player) { return inner ? inner->MediaVolume(player) : volumes[player]; }
void FakeRacePlatform::SetMediaVolume(race::MediaPlayer player, Long volume) {
  Call("SetMediaVolume(" + Num(static_cast<int>(player)) + "," + Num(volume) + ")");
  volumes[player] = volume;
  if (inner) inner->SetMediaVolume(player, volume);
}
void FakeRacePlatform::StopAndRewind(race::MediaPlayer player) {
  Call("StopAndRewind(" + Num(static_cast<int>(player)) + ")");
  if (inner) inner->StopAndRewind(player);
}
void FakeRacePlatform::ChangeMusic(Int n) {
  Call("ChangeMusic(" + Num(n) + ")");
  if (inner) inner->ChangeMusic(n);
}
// Without an engine the state is what MediaPlay (2) or MediaStop (0) last stored. Time does not
// change it, so a started track does not run out by itself.
Int FakeRacePlatform::MediaPlayState(race::MediaPlayer player) {
  if (inner) return inner->MediaPlayState(player);
  return playStates[player];
}
void FakeRacePlatform::MediaPlay(race::MediaPlayer player) {
  Call("MediaPlay(" + Num(static_cast<int>(player)) + ")");
  playStates[player] = 2;
  if (inner) inner->MediaPlay(player);
}
void FakeRacePlatform::MediaStop(race::MediaPlayer player) {
  Call("MediaStop(" + Num(static_cast<int>(player)) + ")");
  playStates[player] = 0;
  if (inner) inner->MediaStop(player);
}
double FakeRacePlatform::MediaPosition(race::MediaPlayer player) {
  if (inner) return inner->MediaPosition(player);
  return positions[player];
}
void FakeRacePlatform::SetMediaPosition(race::MediaPlayer player, double seconds) {
  Call("SetMediaPosition(" + Num(static_cast<int>(player)) + "," + Num(seconds) + ")");
  positions[player] = seconds;
  if (inner) inner->SetMediaPosition(player, seconds);
}
void FakeRacePlatform::SetMediaFile(race::MediaPlayer player, const std::string& name) {
  Call("SetMediaFile(" + Num(static_cast<int>(player)) + "," + name + ")");
  mediaFiles[player] = name;
  if (inner) inner->SetMediaFile(player, name);
}
// Input comes from the script only; the platform's own events are not looked at.
void FakeRacePlatform::PumpInput() { Deliver(); }
// Moves the simulated clock on instead of sleeping, so waits in the program cost no real time.
void FakeRacePlatform::Wait(double seconds) { clock_.Advance(seconds); }

// Hands the window the script events that have come due; both PumpInput and RunTicks call it.
// Events due together go out in script order, whatever their tick numbers. Without a window
// nothing is used up, so the events wait for one.
void FakeRacePlatform::Deliver() {
  if (!window) return;
  for (auto& e : script) {
    // "At or after", so an event is not lost if its exact tick or flip passed without a delivery.
    const bool due = (e.tick >= 0 && e.tick <= tick) || (e.flip >= 0 && e.flip <= flips);
    if (!due) continue;
    switch (e.kind) {
      case ScriptEvent::Kind::kDown: window->Form_KeyDown(static_cast<Int>(e.code), 0); break;
      case ScriptEvent::Kind::kUp: window->Form_KeyUp(static_cast<Int>(e.code), 0); break;
      case ScriptEvent::Kind::kClose: window->Form_CloseRequested(); break;
      case ScriptEvent::Kind::kJoy:
        // The stick keeps this state until the next joystick event. The window is not told: the
        // query installed by the constructor reads it when the program asks.
        joystick.plugged = true;
        joystick.x = e.joyX;
        joystick.y = e.joyY;
        joystick.buttons = e.joyButtons;
        break;
    }
    // A negative value fails both tests above, so the event is not sent twice.
    e.tick = e.flip = -2;  // delivered
  }
}

// Picks log entries by how they begin, in call order. A number at the end of the prefix needs its
// bracket: "SetRacerPose(1" also finds racers 10 to 12, "SetRacerPose(1)" does not. An empty
// prefix returns the whole log.
std::vector<std::string> FakeRacePlatform::Calls(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& l : log)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

namespace {
// Index 0 of the position and direction arrays is the player's vehicle.
race::Pose StoredPlayerPose() {
  race::Pose p;
  p.Pos = {PosX[0], PosY[0], PosZ[0]};
  p.Front = {DirX[0], DirY[0], DirZ[0]};
  return p;
}
}  // namespace

// The harness's own start for the stand-in mode: the player's vehicle on its grid slot, by the
// rules of the real start (slot NumPilot on line, a number outside 1 .. 12 taking slot 12; slot
// 12 and NumPilot 1 off line; nobody placed in camera mode).
void StandInPlaceOnGrid(race::RacePlatform& p) {
  modRoutine::SetGridPositions();
  Int slot = 12;
  if (NetSlots > 0)
    slot = NumPilot;
  else
    NumPilot = 1;
  if (slot < 1 || slot > 12) slot = 12;
  // Comes after the slot rules, so NumPilot is still set to 1 off line, while the stored pose and
  // WrongWay stay untouched.
  if (CameraMode) return;
  const auto& g = GridSlot[static_cast<size_t>(slot)];
  // Rows 0 to 2 of TrackPath hold a point's position and rows 3 to 5 its direction. Point 3 is the
  // start.
  DirX[0] = TrackPath[3][3];
  DirY[0] = TrackPath[4][3];
  DirZ[0] = TrackPath[5][3];
  PosX[0] = TrackPath[0][3] + g.X;
  // X and Z are offsets from the path point, but the height is the slot's own and is not added to
  // the road's.
  PosY[0] = g.Y;
  PosZ[0] = TrackPath[2][3] + g.Z;
  WrongWay = 0;
  p.SetCameraPose(StoredPlayerPose());
  p.SetRacerPose(0, StoredPlayerPose());
}

// The harness's own mover for the stand-in mode: the vehicle stays at its stored pose, with the
// horizon and ground carried along and the shadow under it, as the driving step keeps them.
void StandInMove(race::RacePlatform& p) {
  p.SetCameraPose(StoredPlayerPose());
  p.SetRacerPose(0, StoredPlayerPose());
  // Half the far view below 600: with FarView 3000 the background goes to 600 - 1500 = -900.
  p.PlaceBackground(600.0f - static_cast<Single>(FarView) / 2.0f);
  if (NightRace == 0 && FogOn == 0) p.SetShadowPlane(PosY[0] - 5.2f);
}

// Compares exactly, with no tolerance, since two runs with the same seed and script should agree
// to the last bit. Of the pose only position and front are compared. A field added to TickTrace
// must be filled in RunTicks and added here, or differences in it go unseen.
bool TickTrace::operator==(const TickTrace& o) const {
  auto same = [](const race::Pose& a, const race::Pose& b) {
    return a.Pos.X == b.Pos.X && a.Pos.Y == b.Pos.Y && a.Pos.Z == b.Pos.Z && a.Front.X == b.Front.X &&
           a.Front.Y == b.Front.Y && a.Front.Z == b.Front.Z;
  };
  return tick == o.tick && TypeEndRace == o.TypeEndRace && EndRaceFlag == o.EndRaceFlag && LapsDone == o.LapsDone &&
         RacePos == o.RacePos && HudClock == o.HudClock && HudDistance == o.HudDistance && Progress == o.Progress &&
         same(pose, o.pose) && Interval == o.Interval && flips == o.flips && Keys == o.Keys;
}

// Installs the clock and random source, resets the program's globals, sets the ones a race depends
// on, and then prepares a game folder. The globals are set after ResetAll so that these values
// stand. The hooks hold `this`, so the harness must stay at one address until its destructor runs.
RaceHarness::RaceHarness(HarnessOptions options, double seed) : options_(std::move(options)) {
  sys::SetClock(&clock_);
  // The set-up seeds the generator from the time of day; the harness draws from its own seeded
  // sequence instead, so that a run repeats exactly.
  sys::SetRandomSource([state = static_cast<uint32_t>(seed * 7919 + 1)]() mutable {
    // Unsigned arithmetic wraps at 32 bits. The upper 24 bits are divided by 2^24, which a float
    // holds exactly, so results stay in 0 .. 1 and never reach 1. With seed 0 the state starts at
    // 1, becomes 1153491648, and the first draw is 4505826 / 16777216, about 0.2686.
    state = state * 1140671485u + 12820163u;
    return static_cast<float>((state >> 8) & 0xFFFFFFu) / 16777216.0f;
  });
  // Whatever an earlier race in this process left behind.
  ResetAll();
  KeyF12 = 0;
  KeyP = 0;
  TypeEndRace = -1;
  ExtractRes = -1;
  CameraMode = 0;
  OnLine = 0;
  NetSlots = 0;
  NetClientActive = false;
  // Pilot 0 means off line. NetSlots stays 0 either way, and StandInPlaceOnGrid goes by NetSlots
  // and not by OnLine, so NumPilot picks the grid slot only once NetSlots is above 0.
  if (options_.netPilot != 0) {
    OnLine = -1;
    NumPilot = static_cast<Int>(options_.netPilot);
    NetClientActive = true;
  }
  Damage = 0;
  MaxDamage = 100;
  DamageEnd = 0;
  Police = {};
  Money = 1000;
  RoadEarth = 0;
  DayTime = 1;
  FogOn = 0;
  NightRace = 0;
  SkyMode = 2;
  MirrorMode = 0;
  DetailMode = 2;
  DistView = 3000;
  VideoMode = 0;
  LastOpp = -1;
  LastTraffic = 9;
  CurRace = 0;
  NLap = static_cast<Int>(options_.laps);
  TypeRace = static_cast<Int>(options_.typeRace);
  NCar = {};
  NCar[0] = static_cast<Int>(options_.vehicle);
  platform_.bodyColours = options_.bodyColours;
  modRoutine::JoyCentreX = 0;
  modRoutine::JoyCentreY = 0;
  // Read afresh at each query, so a joystick event takes effect the next time the program asks.
  // Until the first such event the stick counts as unplugged. The device number is ignored.
  modRoutine::SetJoystickQuery([this](unsigned, modRoutine::JoyRecord& r) -> uint32_t {
    const auto& j = platform_.joystick;
    if (!j.plugged) return modRoutine::kJoyUnplugged;
    r.Xpos = j.x;
    r.Ypos = j.y;
    r.Buttons = j.buttons;
    return 0;
  });
  // Message boxes are logged, never shown.
  draw::SetMessageBoxHandler([this](const draw::MessageBoxRequest& r) { platform_.log.push_back("MsgBox(" + r.text + ")"); });
  seams = BuiltSeams(sound_);
  if (options_.scene) {
    UseDefaultGameFolder();
    // Needs the track list that UseDefaultGameFolder has just loaded, because it copies the first
    // track and appends to the list.
    if (options_.track) UseCodeTrack();
    return;
  }
  // Just the header line of a text .X file, with no mesh after it. It must not be empty, as
  // LoadRacerBody refuses an empty mesh when there is no engine. It is a member because the
  // resource entries point into it.
  meshText_ = {'x', 'o', 'f', ' ', '0', '3', '0', '3', 't', 'x', 't', ' ', '0', '0', '3', '2', '\n'};
  // The small folder's bodies and track stand in for the program's resources during this harness.
  const std::span<const uint8_t> mesh(meshText_);
  resources_ = {{"CAR", "Test.X", mesh}, {"CAR", "Moto.X", mesh}, {"RACE", "Ring.X", mesh}};
  // Registering replaces the whole set and returns the former one, which the destructor puts back.
  savedResources_ = sys::RegisterResources(resources_);
  ownsResources_ = true;
  WriteGameFolder();
}

race::RaceSeams RaceHarness::BuiltSeams(game::SetUpSound& sound) {
  race::RaceSeams s = qv::seams::BuildRaceSeams(platform_, sound);
  // The records window is modal on the window layer; only the tests that ask for it see it.
  if (!options_.recordsWindow) s.ShowRaceTime = nullptr;
  if (options_.scene) return s;
  // No scene to drive on: the player's vehicle stands still on its slot.
  s.PlaceRacersOnGrid = [this] { StandInPlaceOnGrid(platform_); };
  s.MoveMyCar = [this](Int) { StandInMove(platform_); };
  s.MoveMyMoto = [this](Int) { StandInMove(platform_); };
  s.MakeEffects = {};  // the effects live in the scene
  s.MakeCar = {};      // so do the computer-driven vehicles' bodies: they start and move unseen
  s.MakeRiders = {};   // and the riders
  return s;
}

// Takes things down in order of use: the window first, since it works through platform_ and the
// seams, then the display while its engine still exists, then the engine. `inner` is cleared
// before the engine goes, as it is a plain pointer to it.
RaceHarness::~RaceHarness() {
  window_.reset();
  if (scene_) {
    modDirectxInit::CloseDirectX();
    platform_.inner = nullptr;
    scene_.reset();
    modDirectxInit::DisplayBackend = draw::DirectDraw::Backend::kDisplay;
  }
  draw::SetMessageBoxHandler(nullptr);
  // In a scene without a code track nothing was registered, and putting back the empty saved set
  // would drop the program's own meshes.
  if (ownsResources_) sys::RegisterResources(savedResources_);
  modRoutine::SetJoystickQuery({});
  sys::SetRandomSource({});
  sys::SetClock(nullptr);
}

namespace {
// Owns the engine for scene mode. The harness holds it through an untyped pointer, so Load has to
// cast back to this type, and nothing else may be stored there.
struct Scene {
  std::unique_ptr<race::EngineRacePlatform> engine;
};
}  // namespace

// Points the program at the default game folder and attaches a real engine that draws to no
// display and plays to no device. AppPath is set before the loaders run.
void RaceHarness::UseDefaultGameFolder() {
  AppPath = game::AppPathFor(QV_GAME_DIR);
  VehicleDir[0] = AppPath + "Car\\";
  VehicleDir[1] = AppPath + "Moto\\";
  modRoutine::LoadVehicleSetup();
  game::LoadTrackList(sys::ResolvePath(game::AppFolder(), "TrackCount.trk"));
  CurRace = static_cast<Int>(options_.race);
  // Chosen before GetDrivers, and the old list is emptied, so that the drivers are listed afresh
  // for the headless backend.
  modDirectxInit::DisplayBackend = draw::DirectDraw::Backend::kHeadless;
  modGetDrv::D3DDrivers = {};
  modGetDrv::D3DDriverCount = 0;
  modGetDrv::GetDrivers();
  // Comes before the media players and the engine are made, so that they are set up on the silent
  // device.
  snd::AudioDevice::UseSilent();
  auto scene = std::make_shared<Scene>();
  sound_.PrepareMediaPlayers();
  scene->engine = std::make_unique<race::EngineRacePlatform>(sound_);
  platform_.inner = scene->engine.get();
  scene_ = scene;
}

// Builds a game folder of links in the temporary directory, so the code track can sit among the
// real tracks without a change to the default folder. Road&Track is a real directory here, because
// a link to it would put the new Code folder inside the original.
void RaceHarness::UseCodeTrack() {
  namespace fs = std::filesystem;
  const fs::path game = QV_GAME_DIR;
  const fs::path root = dir_.path() / "Game";
  fs::create_directories(root / "Road&Track" / "Code");
  // Everything of the default game folder but its tracks, which are linked one by one.
  for (const auto& e : fs::directory_iterator(game)) {
    const auto name = e.path().filename();
    if (name == "Road&Track") continue;
    fs::create_symlink(e.path(), root / name);
  }
  for (const auto& e : fs::directory_iterator(game / "Road&Track")) fs::create_symlink(e.path(), root / "Road&Track" / e.path().filename());
  // The scenery textures of the first track.
  const fs::path first = sys::ResolvePath(game / "Road&Track", Races.at(0).Folder);
  for (const auto& e : fs::directory_iterator(first))
    if (e.path().extension() == ".bmp") fs::create_symlink(e.path(), root / "Road&Track" / "Code" / e.path().filename());
  game::WriteRoadFile(root / "Road&Track" / "Code" / "Code.pth", options_.track->path);
  // Paths lead to the linked folder from here on. The vehicle set-up and track list were already
  // loaded from the default one and stay in memory.
  AppPath = game::AppPathFor(root);
  VehicleDir[0] = AppPath + "Car\\";
  VehicleDir[1] = AppPath + "Moto\\";
  // Starts as a copy of the first track, so the fields not set below keep values that the program
  // can work with.
  game::RaceTrack t = Races.at(0);
  t.NameRace = "Code";
  t.Folder = "Code\\";
  t.MeshFile = "Code.X";
  t.RoadFile = "Code.pth";
  t.TypeTrack = options_.track->typeTrack;
  t.Surface = 0;
  t.Night = 0;
  t.OffRoadDist = options_.track->offRoadDist;
  Races.push_back(t);
  // The new track is the last in the list, and this choice overrides options_.race.
  CurRace = static_cast<Int>(Races.size() - 1);
  // No scenery meshes: only the road built in code is there to be picked.
  DetailMode = 0;
  // Copied into the member, as the resource entry below points to these bytes and not to the
  // options.
  meshText_ = options_.track->mesh;
  // The program's linked meshes, and the track built in code beside them.
  const auto linked = sys::RegisteredResources();
  // The linked meshes are copied in first because registering replaces the whole set; Code.X alone
  // would leave the vehicles without bodies.
  resources_.assign(linked.begin(), linked.end());
  resources_.push_back({"RACE", "Code.X", std::span<const uint8_t>(meshText_)});
  savedResources_ = sys::RegisterResources(resources_);
  ownsResources_ = true;
}

// Writes the smallest folder the program can load: a set-up file, a list of one track, and its
// road. The files are made with the game's writers and read back with its loaders at the end, so
// the program's tables are filled the usual way.
void RaceHarness::WriteGameFolder() {
  namespace fs = std::filesystem;
  AppPath = game::AppPathFor(dir_.path());
  VehicleDir[0] = AppPath + "Car\\";
  VehicleDir[1] = AppPath + "Moto\\";
  fs::create_directories(dir_.path() / "Car" / "Test");
  fs::create_directories(dir_.path() / "Moto" / "Moto");
  fs::create_directories(dir_.path() / "Road&Track" / "Ring" / "Sfondi");

  game::VehicleSetupFile setup;
  setup.Version = "V100";
  setup.MaxCar = 1;
  setup.MaxMoto = 0;
  setup.MaxRace = 0;
  // Fills every record, so any vehicle number a test picks has values. Those from kFirstMoto up
  // are motorcycles, the rest cars, and each kind shares one mesh.
  for (int v = 0; v < game::kVehicleCount; ++v) {
    auto& r = setup.Records[static_cast<size_t>(v)];
    r.Kind = v >= game::kFirstMoto ? 1 : 0;
    r.Files.Dir = v >= game::kFirstMoto ? "Moto\\" : "Test\\";
    r.Files.MeshFile = v >= game::kFirstMoto ? "Moto.X" : "Test.X";
    r.Giri = 8000;
    r.Cilinder = 30;
    r.GearRatio = {0, 0, 0, 0, 0, 80, 0, 0};
    r.SlideMax = 20;
    r.SlideMinStep = 10;
    r.GripLimit = 4;
    r.SlideDecay = 2;
    r.Brake = 3;
    r.CockpitPos = {0, 4, 2};
  }
  game::WriteVehicleSetup(dir_.path() / "SetUpCar.cfg", setup);

  game::RaceTrack t;
  t.NameRace = "Test Ring";
  t.Folder = "Ring\\";
  t.MeshFile = "Ring.X";
  t.RoadFile = "Ring.pth";
  t.HudLeft = 100;
  t.HudTop = 135;
  t.HudDiv = 20;
  game::WriteTrackList(dir_.path() / "TrackCount.trk", {t});

  std::vector<game::RoadPoint> points;
  const int n = options_.pathPoints;
  for (int i = 0; i < n; ++i) {
    // A circle through the origin at point 3, running along +X there.
    const double a = 2 * M_PI * (i - 2) / std::max(n, 1);
    const float r = 1000;
    // With 40 points, i = 2 gives angle 0: position (0, 5, 0), heading +X. Ten points on, i = 12
    // gives a quarter turn: (1000, 5, 1000), heading +Z. The first two points have negative angles
    // and lie behind the start.
    points.push_back({static_cast<float>(r * std::sin(a)), 5, static_cast<float>(r - r * std::cos(a)),
                      static_cast<float>(std::cos(a)), 0, static_cast<float>(std::sin(a)), 0});
  }
  game::WriteRoadFile(dir_.path() / "Road&Track" / "Ring" / "Ring.pth", points);

  modRoutine::LoadVehicleSetup();
  game::LoadTrackList(dir_.path() / "TrackCount.trk");
}

// Prepares one race and opens its window, returning what Form_Load returns. It may be called again
// for another race: ticks start from 0, while the flip count, log and trace run on, and script
// events already delivered stay delivered.
bool RaceHarness::Load() {
  // The time-trial layout, laid again before each race as the start window does.
  int points = options_.pathPoints;
  if (scene_) {
    // What the race choice copies from the chosen track; the checkpoints follow its path.
    const auto& race = Races.at(static_cast<size_t>(CurRace));
    OffRoadDist = race.OffRoadDist;
    // A point-to-point road is ridden once.
    if (race.TypeTrack != 0) NLap = 1;
    RoadEarth = race.Surface;
    NightRace = race.Night ? -1 : 0;
    modRoutine::LoadTrackPath(CurRace);
    // TrackPath[0][0] holds the number of points, so it can be read only after LoadTrackPath.
    points = static_cast<int>(TrackPath[0][0]);
  }
  TimeTrial = {};
  if (TypeRace > 0) {
    TimeTrial.NCheck = 2;
    // Checkpoints at one and two thirds of the path, in whole numbers: 100 points put them at 33
    // and 66. With TypeRace 0 the layout stays empty.
    TimeTrial.Checks[0] = {static_cast<Int>(points / 3), 30};
    TimeTrial.Checks[1] = {static_cast<Int>(2 * points / 3), 30};
    TimeTrial.LeftS = 50;
  }
  Damage = 0;
  window_ = std::make_unique<race::frmMain>(platform_, seams);
  // Updated as soon as the window is replaced, and before Form_Load, because Deliver,
  // ChangeColFace and PrintCameraPanel work through this pointer.
  platform_.window = window_.get();
  if (scene_) static_cast<Scene*>(scene_.get())->engine->Attach(window_.get());
  ticks = 0;
  platform_.tick = 0;
  return window_->Form_Load();
}

// Plays up to n timer ticks and returns how many ran. The count is smaller when the window unloads
// or its timer is switched off, and 0 before Load, so a caller can tell that the race stopped
// early.
long RaceHarness::RunTicks(long n) {
  long ran = 0;
  while (ran < n && window_ && !window_->Unloaded() && window_->TimerGame.Enabled) {
    // Interval is in milliseconds, so 50 moves the clock 0.05 s. It is read anew each time, as a
    // tick may change it.
    clock_.Advance(window_->TimerGame.Interval / 1000.0);
    ++ticks;
    platform_.tick = ticks;
    // Runs after the tick number is set and before the timer, so a key scripted for tick 5 already
    // counts in tick 5. beforeTick comes after it and has the last word on the state the tick
    // starts from.
    platform_.Deliver();
    if (beforeTick) beforeTick(ticks);
    window_->TimerGame_Timer();
    ++ran;
    TickTrace t;
    t.tick = ticks;
    t.TypeEndRace = TypeEndRace;
    t.EndRaceFlag = EndRaceFlag;
    t.LapsDone = LapsDone[0];
    t.RacePos = RacePos[0];
    t.HudClock = HudClock;
    t.HudDistance = HudDistance;
    t.Progress = RaceProgress[0][0];
    t.pose = platform_.camera;
    // Taken after the tick, so this is the interval the next tick will wait.
    t.Interval = window_->TimerGame.Interval;
    t.flips = platform_.flips;
    int bit = 0;
    // One bit per key in this order, KeyPgUp being bit 0 and KeyEsc bit 19. KeyLeft (bit 2) and
    // KeyUp (bit 4) held together give 4 + 16 = 20. Any non-zero key value counts as held.
    // Reordering the list changes what recorded traces mean.
    for (Int k : {KeyPgUp, KeyPgDn, KeyLeft, KeyRight, KeyUp, KeyDown, KeyA, KeyZ, KeySpace, KeyE, KeyD, KeyS, KeyF,
                  KeyCtrl, KeyF1, KeyF2, KeyF3, KeyF12, KeyP, KeyEsc})
      t.Keys |= (k ? 1 : 0) << bit++;
    trace.push_back(t);
  }
  return ran;
}

}  // namespace qv::test

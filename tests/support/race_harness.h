#pragma once
// The headless race harness: the real race window on a recording stand-in for the display, the
// scene, sound and input, with a fake clock and scripted keys. A small game folder (vehicle table,
// track list, one road and camera file) is written into a temporary folder for each harness.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/frontend/music.h"
#include "game/race/frm_main.h"
#include "game/race/track_path.h"
#include "game/race/race_platform.h"
#include "platform/sys/clock.h"
#include "platform/sys/resources.h"
#include "support/temp_dir.h"

namespace qv::test {

// A body mesh made of faces with given colours.
class FakeBody : public race::BodyFaces {
 public:
  explicit FakeBody(std::vector<uint32_t> colours) : colours_(std::move(colours)) {}
  int FaceCount() const override { return static_cast<int>(colours_.size()); }
  uint32_t FaceColor(int f) const override { return colours_.at(static_cast<size_t>(f)); }
  void SetFaceColorRGB(int f, float r, float g, float b) override;
  std::vector<uint32_t>& colours() { return colours_; }

 private:
  std::vector<uint32_t> colours_;
};

// One scripted input event, delivered once the tick counter (before a tick starts, and inside
// the nested loops) or the flip counter (inside the nested loops) has reached its key.
struct ScriptEvent {
  enum class Kind { kDown, kUp, kClose, kJoy };
  Kind kind = Kind::kDown;
  int code = 0;
  long tick = -1;  // deliver at the start of this tick (1 = the first)
  long flip = -1;  // or once this many flips have been shown
  uint32_t joyX = 0, joyY = 0, joyButtons = 0;  // kJoy: the stick's new state
};
ScriptEvent DownAtTick(int code, long tick);
ScriptEvent UpAtTick(int code, long tick);
ScriptEvent DownAtFlip(int code, long flip);
ScriptEvent UpAtFlip(int code, long flip);
ScriptEvent CloseAtTick(long tick);
// The stick moves to (x, y) on the 0 .. 65535 scale with these buttons held.
ScriptEvent JoyAtTick(uint32_t x, uint32_t y, uint32_t buttons, long tick);

// The first joystick as the harness plays it.
struct FakeJoystick {
  bool plugged = false;
  uint32_t x = 32767, y = 32767, buttons = 0;
};

class FakeRacePlatform : public race::RacePlatform {
 public:
  explicit FakeRacePlatform(sys::FakeClock& clock) : clock_(clock) {}

  // The call log: one entry per call, "Name" or "Name(args)".
  std::vector<std::string> log;
  // When set, every call goes on to this platform after it is logged (the race's real scene
  // on the null renderer); the script, the clock, messages and screenshots stay the harness's.
  race::RacePlatform* inner = nullptr;
  long flips = 0;
  long tick = 0;  // the harness's tick counter, for the script
  std::vector<ScriptEvent> script;
  race::frmMain* window = nullptr;
  // A call whose log entry starts with this text throws, on its failAfter-th occurrence.
  std::string failOn;
  int failAfter = 1;
  // The scripted failure is one the platform has shown already (a ReportedFailure).
  bool failReported = false;
  // Files "written" by SaveBackBuffer, by name; failShots makes it throw instead.
  std::vector<std::string> shots;
  bool failShots = false;
  std::vector<uint32_t> bodyColours;
  std::vector<std::unique_ptr<FakeBody>> bodies;
  std::map<race::MediaPlayer, Long> volumes;
  // The players as the stand-in plays them: state (2 playing, 0 stopped), position, file.
  std::map<race::MediaPlayer, Int> playStates;
  std::map<race::MediaPlayer, double> positions;
  std::map<race::MediaPlayer, std::string> mediaFiles;
  race::Pose camera;
  std::map<int, race::Pose> racers;
  int closes = 0;
  bool displayOpen = false;
  std::vector<std::pair<std::pair<int, int>, Long>> mapPixels;
  FakeJoystick joystick;

  void InitDirectX(Long width, Long height, Int bits, Int driver) override;
  void CloseDirectX() override;
  void ShowMouseCursor(bool on) override;
  void ShowMessage(const std::string& text) override;
  void ShowMessageBox(const std::string& text, race::MessageStyle style) override;
  void IntroText(Int x, Int y, Long colour, const std::string& text) override;
  void ShowIntro(bool on) override;
  void MakeOverlaySurfaces() override;
  void MapPixel(Int x, Int y, Long colour) override;
  void SetFog(const race::FogPlan& fog) override;
  void SetFrontClip(Single d) override;
  void SetBackClip(Single d) override;
  void ToggleMirror() override;
  void AddLights(Single r, Single g, Single b) override;
  void SetRacerMaterial(Single power, Single specular, Single emissive) override;
  race::BodyFaces* LoadRacerBody(Int n, std::span<const uint8_t> mesh, const std::filesystem::path& folder) override;
  void MakeRacerFrame(Int n, bool shadow) override;
  void LoadCarShadow(const std::filesystem::path& file) override;
  void MakeWheels() override;
  void MakeSun() override;
  void LoadTrack(std::span<const uint8_t> mesh, const std::filesystem::path& folder, race::Vector3 scale) override;
  void LoadScenery(const std::filesystem::path& file, race::Vector3 scale) override;
  void ShowTrack() override;
  void MakeBackground(Single front, Single far, bool keep) override;
  void WarmUpRender() override;
  void SetCameraPose(const race::Pose& p) override;
  race::Pose CameraPose() override;
  void SetRacerPose(Int n, const race::Pose& p) override;
  void PlaceBackground(Single y) override;
  void SetShadowPlane(Single y) override;
  void RenderFrame(Int op) override;
  void RenderScene() override;
  void ClearBackBuffer(Single r, Single g, Single b) override;
  void DrawPicture(race::RacePicture picture, Int index, Int x, Int y) override;
  void DrawText(const race::TextFont& font, Long colour, Int x, Int y, const std::string& text) override;
  void PrintCameraPanel(const std::vector<race::PanelText>& texts) override;
  void DrawFinesPanel(const std::vector<std::string>& lines) override;
  void FinesPanelSize(Int& width, Int& height) override;
  void BlendFinesPanel(Int x, Int y, Int alpha) override;
  void Flip() override;
  void SaveBackBuffer(const std::filesystem::path& file) override;
  void ChangeColFace(Long colour, Int racer, Long typeFace) override;
  void SetWindowFontSize(Single points) override;
  void PrintOnWindow(Int x, Int y, const std::string& text) override;
  void InitSound3D(Int buffers) override;
  void LoadRacerSounds(const race::RacerSounds& sounds) override;
  void PlaceListener(Int buffer, race::Vector3 pos, race::Vector3 front) override;
  void CommitListener(Int buffer) override;
  Long MediaVolume(race::MediaPlayer player) override;
  void SetMediaVolume(race::MediaPlayer player, Long volume) override;
  void StopAndRewind(race::MediaPlayer player) override;
  void ChangeMusic(Int n) override;
  Int MediaPlayState(race::MediaPlayer player) override;
  void MediaPlay(race::MediaPlayer player) override;
  void MediaStop(race::MediaPlayer player) override;
  double MediaPosition(race::MediaPlayer player) override;
  void SetMediaPosition(race::MediaPlayer player, double seconds) override;
  void SetMediaFile(race::MediaPlayer player, const std::string& name) override;
  void PumpInput() override;
  void Wait(double seconds) override;

  // Delivers every due script event to the window.
  void Deliver();
  // The log entries that start with `prefix`.
  std::vector<std::string> Calls(const std::string& prefix) const;

 private:
  void Call(const std::string& entry);
  sys::FakeClock& clock_;
  std::map<std::string, int> seen_;
};

// The stand-in mode's start and mover for the player's vehicle (no scene to drive on).
void StandInPlaceOnGrid(race::RacePlatform& p);
void StandInMove(race::RacePlatform& p);

// A track built in code for a scene race: its path and its mesh (DirectX text), raced in a copy
// of the default game folder that holds it beside the default tracks.
struct CodeTrack {
  std::vector<game::RoadPoint> path;  // points 1 .. N
  std::vector<uint8_t> mesh;
  Int typeTrack = 0;  // 0 circuit, 1 point-to-point
  Int offRoadDist = 45;
};

struct HarnessOptions {
  // The race's real scene: the engine's objects on the null renderer, silent sound, the default
  // game folder and its linked meshes (the other fields but vehicle, typeRace and laps unused).
  bool scene = false;
  int race = 0;               // with scene: the track
  std::optional<CodeTrack> track{};  // with scene: race on this track instead
  int pathPoints = 200;       // of a circle path; fewer than 3 makes an unraceable track
  int vehicle = 0;            // NCar(0): 0 a car, 50 a motorbike
  int typeRace = 0;           // > 0 a time trial
  int laps = 1;
  // The program's records window after a finished race; off, no records window opens (it is
  // modal: only a test that answers it may race with it).
  bool recordsWindow = false;
  // Non-zero: the race-server client is active with this pilot number (OnLine, NumPilot), so the
  // race has its two network racers.
  int netPilot = 0;
  std::vector<uint32_t> bodyColours{0xFF2300AEu, 0xFF800000u, 0xFFFF0000u, 0xFF404040u, 0xFF800000u, 0xFFFF0000u};
};

struct TickTrace {
  long tick = 0;
  Int TypeEndRace = 0;
  Int EndRaceFlag = 0;
  Int LapsDone = 0;
  Int RacePos = 0;
  Single HudClock = 0;
  Long HudDistance = 0;
  Long Progress = 0;
  race::Pose pose;
  Int Interval = 0;
  long flips = 0;
  uint32_t Keys = 0;  // the held-key flags, one bit each in the key table's order
  bool operator==(const TickTrace& o) const;
};

class RaceHarness {
 public:
  explicit RaceHarness(HarnessOptions options = {}, double seed = 1);
  ~RaceHarness();

  // Creates a fresh race window and runs its set-up.
  bool Load();
  // Runs up to n ticks (fewer when the race ends); returns how many ran.
  long RunTicks(long n);
  long RunUntilEnd(long maxTicks) { return RunTicks(maxTicks); }
  bool Ended() const { return !window_ || window_->Unloaded(); }

  // The other parts of the game the race window calls, as the program's seam builder fills them;
  // a test may replace members before Load.
  race::RaceSeams seams;
  // The seams as the program's builder fills them, with the harness's stand-ins for the player's
  // start and mover, and no effects or vehicle bodies to build, when there is no scene.
  race::RaceSeams BuiltSeams(game::SetUpSound& sound);
  // Runs before every tick, after the due script events: write shared state here.
  std::function<void(long tick)> beforeTick;

  race::frmMain& window() { return *window_; }
  FakeRacePlatform& platform() { return platform_; }
  sys::FakeClock& clock() { return clock_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  std::vector<TickTrace> trace;
  long ticks = 0;

 private:
  void WriteGameFolder();
  void UseDefaultGameFolder();
  void UseCodeTrack();
  HarnessOptions options_;
  TempDir dir_;
  sys::FakeClock clock_{1000.0};
  FakeRacePlatform platform_{clock_};
  game::SetUpSound sound_;  // the start window's players (prepared with scene)
  std::unique_ptr<race::frmMain> window_;
  std::vector<uint8_t> meshText_;
  std::vector<sys::ResourceEntry> resources_;
  std::span<const sys::ResourceEntry> savedResources_;
  bool ownsResources_ = false;
  std::shared_ptr<void> scene_;  // the engine platform and the players it uses, with scene
};

}  // namespace qv::test

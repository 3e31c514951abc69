#pragma once
// The race window's platform in the game: the engine's display set-up, frame render and
// helpers, the retained-mode scene, the window's pictures, 3D sound and the start window's media
// players; and the loop that runs a race window on the window timer until it unloads.
#include <array>
#include <memory>
#include <vector>

#include "game/race/frm_main.h"
#include "game/race/race_platform.h"

namespace qv::draw {
class Canvas;
}
namespace qv::rm {
class Light;
class Material;
class MeshBuilder;
class Frame;
}  // namespace qv::rm
namespace qv::game {
class SetUpSound;
}

namespace qv::race {

class EngineRacePlatform : public RacePlatform {
 public:
  // `sound` holds the start window's media players (music, turbo, sirens).
  explicit EngineRacePlatform(qv::game::SetUpSound& sound);
  ~EngineRacePlatform() override;

  // The window whose handlers receive the input while a race runs.
  void Attach(frmMain* window) { window_ = window; }
  frmMain* window() const { return window_; }

  void InitDirectX(Long width, Long height, Int bits, Int driver) override;
  void CloseDirectX() override;
  void ShowMouseCursor(bool on) override;
  void ShowMessage(const std::string& text) override;
  void ShowMessageBox(const std::string& text, MessageStyle style) override;
  void IntroText(Int x, Int y, Long colour, const std::string& text) override;
  void ShowIntro(bool on) override;
  void MakeOverlaySurfaces() override;
  void MapPixel(Int x, Int y, Long colour) override;
  void SetFog(const FogPlan& fog) override;
  void SetFrontClip(Single d) override;
  void SetBackClip(Single d) override;
  void ToggleMirror() override;
  void AddLights(Single r, Single g, Single b) override;
  void SetRacerMaterial(Single power, Single specular, Single emissive) override;
  BodyFaces* LoadRacerBody(Int n, std::span<const uint8_t> mesh, const std::filesystem::path& folder) override;
  void MakeRacerFrame(Int n, bool shadow) override;
  void LoadCarShadow(const std::filesystem::path& file) override;
  void MakeWheels() override;
  void MakeSun() override;
  void LoadTrack(std::span<const uint8_t> mesh, const std::filesystem::path& folder, Vector3 scale) override;
  void LoadScenery(const std::filesystem::path& file, Vector3 scale) override;
  void ShowTrack() override;
  void MakeBackground(Single front, Single far, bool keep) override;
  void WarmUpRender() override;
  void SetCameraPose(const Pose& p) override;
  Pose CameraPose() override;
  void SetRacerPose(Int n, const Pose& p) override;
  void PlaceBackground(Single y) override;
  void SetShadowPlane(Single y) override;
  void RenderFrame(Int op) override;
  void RenderScene() override;
  void ClearBackBuffer(Single r, Single g, Single b) override;
  void DrawPicture(RacePicture picture, Int index, Int x, Int y) override;
  void DrawText(const TextFont& font, Long colour, Int x, Int y, const std::string& text) override;
  void PrintCameraPanel(const std::vector<PanelText>& texts) override;
  void DrawFinesPanel(const std::vector<std::string>& lines) override;
  void FinesPanelSize(Int& width, Int& height) override;
  void BlendFinesPanel(Int x, Int y, Int alpha) override;
  void Flip() override;
  void SaveBackBuffer(const std::filesystem::path& file) override;
  void ChangeColFace(Long colour, Int racer, Long typeFace) override;
  void SetWindowFontSize(Single points) override;
  void PrintOnWindow(Int x, Int y, const std::string& text) override;
  void InitSound3D(Int buffers) override;
  void LoadRacerSounds(const RacerSounds& sounds) override;
  void PlaceListener(Int buffer, Vector3 pos, Vector3 front) override;
  void CommitListener(Int buffer) override;
  Long MediaVolume(MediaPlayer player) override;
  void SetMediaVolume(MediaPlayer player, Long volume) override;
  void StopAndRewind(MediaPlayer player) override;
  void ChangeMusic(Int n) override;
  Int MediaPlayState(MediaPlayer player) override;
  void MediaPlay(MediaPlayer player) override;
  void MediaStop(MediaPlayer player) override;
  double MediaPosition(MediaPlayer player) override;
  void SetMediaPosition(MediaPlayer player, double seconds) override;
  void SetMediaFile(MediaPlayer player, const std::string& name) override;
  void PumpInput() override;
  void Wait(double seconds) override;

  // Called with the back buffer's picture just before each flip (tests keep pictures of it).
  std::function<void(long flip)> BeforeFlip;
  // The intro picture with the texts of the race being set up.
  const qv::draw::Canvas& IntroPicture();

 private:
  class Body;
  class Sink;
  qv::draw::Canvas& Picture(const std::string& name);

  qv::game::SetUpSound& sound_;
  frmMain* window_ = nullptr;
  std::unique_ptr<Sink> sink_;
  std::vector<std::unique_ptr<Body>> bodies_;
  std::shared_ptr<qv::rm::Light> pointLight_;
  std::shared_ptr<qv::rm::Material> material_;
  std::shared_ptr<qv::rm::Frame> trackFrame_;
  std::vector<std::pair<std::string, std::unique_ptr<qv::draw::Canvas>>> pictures_;
  long flips_ = 0;
  struct WindowText {
    Int X, Y;
    Single Points;
    std::string Text;
  };
  // Text printed on the window during this tick, drawn at the next flip.
  std::vector<WindowText> windowText_;
  Single windowFontSize_ = kWindowFontSize;
};

// Makes the window layer's first joystick the one the driving step reads.
void UseWindowJoystick();

// Runs the window's TimerGame on a window timer, letting input and timers run, until the
// window is unloaded. The window's set-up has run.
void RunRaceWindow(frmMain& window);

}  // namespace qv::race

#pragma once
// What the race window asks of the display, the 3D scene, sound and input during a race. The
// engine's and the platform's objects stand behind it in the game; the headless race harness
// puts a recording stand-in there. Every call may throw; the race window decides what a failure
// means at each point.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/data/records.h"
#include "game/race/light_faces.h"
#include "platform/sys/numeric.h"

namespace qv::race {

using qv::game::Vector3;

constexpr Long kRedRgb = 0x0000FF;  // RGB(255, 0, 0): colours are &H00BBGGRR

// An orientation (front and top) and a position, in world axes.
struct Pose {
  Vector3 Pos{};
  Vector3 Front{0, 0, 1};
  Vector3 Up{0, 1, 0};
};
// Moves a pose by t in its own axes.
Pose MoveInOwnAxes(const Pose& p, Vector3 t);
// Turns a pose about its own Y axis by a radians (positive turns right).
Pose TurnAboutOwnY(const Pose& p, Single a);

struct TextFont {
  std::string Face;
  Int Height = 0;  // pixels
  bool Heavy = false;
};

// The hidden pictures of the race window that are copied onto the back buffer.
enum class RacePicture { kSemaforo, kPicCamera };
// A text of the camera panel at its place on picCamera.
struct PanelText {
  Int X = 0, Y = 0;
  std::string Text;
};

// The start window's media players that the race drives: the turbo sound, the seven siren
// players (one of which carries the helicopter's rotor) and the music.
enum class MediaPlayer { kTurbo, kSiren0, kSiren1, kSiren2, kSiren3, kSiren4, kSiren5, kSiren6, kMenuMusic };

// How a message box of the race window looks: OK only with no icon, or a critical box.
enum class MessageStyle { kOkOnly, kCritical };

// The race window's own text: "MS Sans Serif" at 8 points in the window's fore colour (black)
// unless the caller sets another size.
inline constexpr float kWindowFontSize = 8;
inline constexpr Long kWindowTextColour = 0x000000;

// The fog of a race.
struct FogPlan {
  Long Background = 0;  // &H00BBGGRR as RGB() gives it
  Long Colour = 0;
  Single Start = 1;
  Single End = 500;
  Single Density = 1;
};

// A racer's sound buffers, as the set-up loads and tunes them.
struct RacerSounds {
  Int Base = 0;                      // first of the racer's seven buffers
  std::vector<std::string> Files;    // five wave names for buffers Base .. Base + 4
  bool Player = false;
  Int Mode3D = 0;                    // player: 0 normal, 2 disabled
  Long Volume = 0;                   // player: all five; network racer: the engine buffer
  Single MinDistance = 0, MaxDistance = 0;  // network racers
};

// A failure that the platform has reported to the player already (and after which it has given
// the display back): the race ends without a second message.
class ReportedFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RacePlatform {
 public:
  virtual ~RacePlatform() = default;

  // Display and 3D device. InitDirectX sets ScreenW and ScreenH; CloseDirectX releases the
  // display, the scene and sound, and may be called again after that.
  virtual void InitDirectX(Long width, Long height, Int bits, Int driver) = 0;
  virtual void CloseDirectX() = 0;
  virtual void ShowMouseCursor(bool on) = 0;
  // One critical message box of the race window.
  virtual void ShowMessage(const std::string& text) = 0;
  // One message box of the race window in the given style.
  virtual void ShowMessageBox(const std::string& text, MessageStyle style) = 0;

  // Intro panel: text printed on the intro picture, then shown full screen until hidden.
  virtual void IntroText(Int x, Int y, Long colour, const std::string& text) = 0;
  virtual void ShowIntro(bool on) = 0;
  // Overlay surfaces (mirror, gauges, map) and the race map's pixels (map surface coordinates).
  virtual void MakeOverlaySurfaces() = 0;
  virtual void MapPixel(Int x, Int y, Long colour) = 0;

  // Scene set-up.
  virtual void SetFog(const FogPlan& fog) = 0;
  virtual void SetFrontClip(Single d) = 0;
  virtual void SetBackClip(Single d) = 0;
  virtual void ToggleMirror() = 0;
  virtual void AddLights(Single ambientR, Single ambientG, Single ambientB) = 0;
  virtual void SetRacerMaterial(Single power, Single specular, Single emissive) = 0;
  // Loads racer n's body from mesh text with its textures from `folder`, gives it the racer
  // material, scales it by 30 and moves it by (0, -2, -1). The body stays the racer's own.
  virtual BodyFaces* LoadRacerBody(Int n, std::span<const uint8_t> mesh, const std::filesystem::path& folder) = 0;
  virtual void MakeRacerFrame(Int n, bool shadow) = 0;
  virtual void LoadCarShadow(const std::filesystem::path& file) = 0;
  virtual void MakeWheels() = 0;
  virtual void MakeSun() = 0;
  virtual void LoadTrack(std::span<const uint8_t> mesh, const std::filesystem::path& folder, Vector3 scale) = 0;
  virtual void LoadScenery(const std::filesystem::path& file, Vector3 scale) = 0;
  virtual void ShowTrack() = 0;
  virtual void MakeBackground(Single front, Single far, bool keep) = 0;
  virtual void WarmUpRender() = 0;
  virtual void SetCameraPose(const Pose& p) = 0;
  virtual Pose CameraPose() = 0;
  virtual void SetRacerPose(Int n, const Pose& p) = 0;
  // Puts the horizon and ground frame at (0, y, 0) relative to the camera, so they travel with it.
  virtual void PlaceBackground(Single y) = 0;
  // Lays the player's shadow on the horizontal plane at height y (no shadow, nothing to do).
  virtual void SetShadowPlane(Single y) = 0;

  // Frames. RenderFrame is the engine's frame with its overlay (op -1 first frame, 0 a race
  // frame); RenderScene clears the viewport and renders the scene alone.
  virtual void RenderFrame(Int op) = 0;
  virtual void RenderScene() = 0;
  virtual void ClearBackBuffer(Single r, Single g, Single b) = 0;
  virtual void DrawPicture(RacePicture picture, Int index, Int x, Int y) = 0;
  virtual void DrawText(const TextFont& font, Long colour, Int x, Int y, const std::string& text) = 0;
  // The camera panel picCamera of the race window: cleared, then the texts printed on it.
  virtual void PrintCameraPanel(const std::vector<PanelText>& texts) = 0;
  // Police-block panel: redrawn with three lines, then blended onto the back buffer.
  virtual void DrawFinesPanel(const std::vector<std::string>& lines) = 0;
  virtual void FinesPanelSize(Int& width, Int& height) = 0;
  virtual void BlendFinesPanel(Int x, Int y, Int alpha) = 0;
  // Shows the back buffer, waiting for the present.
  virtual void Flip() = 0;
  // Writes the back buffer's present content as a bitmap.
  virtual void SaveBackBuffer(const std::filesystem::path& file) = 0;

  // The race window as race code reaches it. A race makes a new window after the seams are
  // built, so race code never holds the window itself.
  // Recolours a racer's light faces of one kind (frmMain::ChangeColFace).
  virtual void ChangeColFace(Long colour, Int racer, Long typeFace) = 0;
  // Text on the race window's device context during a tick. The render's viewport clear would
  // wipe it, so it is kept and drawn on the tick's frame after the render, just before the flip.
  virtual void SetWindowFontSize(Single points) = 0;
  virtual void PrintOnWindow(Int x, Int y, const std::string& text) = 0;

  // Sound.
  virtual void InitSound3D(Int buffers) = 0;
  virtual void LoadRacerSounds(const RacerSounds& sounds) = 0;
  virtual void PlaceListener(Int buffer, Vector3 pos, Vector3 front) = 0;
  virtual void CommitListener(Int buffer) = 0;
  virtual Long MediaVolume(MediaPlayer player) = 0;
  virtual void SetMediaVolume(MediaPlayer player, Long volume) = 0;
  virtual void StopAndRewind(MediaPlayer player) = 0;
  virtual void ChangeMusic(Int n) = 0;
  // Play state 0 stopped, 1 paused, 2 playing, 6 closed (no file).
  virtual Int MediaPlayState(MediaPlayer player) = 0;
  virtual void MediaPlay(MediaPlayer player) = 0;
  virtual void MediaStop(MediaPlayer player) = 0;
  // The current position in seconds.
  virtual double MediaPosition(MediaPlayer player) = 0;
  virtual void SetMediaPosition(MediaPlayer player, double seconds) = 0;
  // Names the file a player plays, a data path as the game builds it (AppPath & "\car\...");
  // a name that cannot be resolved leaves the player closed.
  virtual void SetMediaFile(MediaPlayer player, const std::string& name) = 0;

  // Lets pending input reach the race window's handlers.
  virtual void PumpInput() = 0;
  // Waits the given seconds, letting input arrive meanwhile.
  virtual void Wait(double seconds) = 0;
};

}  // namespace qv::race

#pragma once
// The race window: one instance per race. Form_Load builds the race, TimerGame_Timer is one tick
// of the whole game (never re-entered; the pause, the start lights and the end-of-race screen
// run inside it and let input arrive), and the tick's end path tears the race down and hands
// back to the start window.
#include <array>
#include <exception>
#include <memory>
#include <string>

#include "game/race/light_faces.h"
#include "game/race/race_platform.h"
#include "game/race/race_seams.h"
#include "platform/draw/picture_box.h"
#include "platform/sys/numeric.h"

namespace qv::race {

// A window timer as the race window holds it; the scheduler that runs the window fires it.
struct WindowTimer {
  Int Interval = 0;  // milliseconds
  bool Enabled = false;
};

// A camera view of the pilot mode: a move in the camera's own axes, then a turn about its Y.
struct ViewOffset {
  bool Move = false;
  Vector3 Translation{};
  Single Turn = 0;
  Int ExtView = 0;
};
// The offset of view 0 .. 7; view 1 moves by the player's CockpitPos.
ViewOffset ViewOffsetOf(Int view, const std::array<Single, 3>& cockpitPos);

// The police-block panel's three lines.
std::vector<std::string> FinesPanelLines(Int blocks, Int maxBlocks);
// The name of screenshot `frame` of race `race`, below the game folder.
std::string ScreenshotName(Int race, Long frame);

constexpr Long kMaxShotFrame = 16000000;

class frmMain {
 public:
  frmMain(RacePlatform& platform, RaceSeams seams = {});
  ~frmMain();
  frmMain(const frmMain&) = delete;
  frmMain& operator=(const frmMain&) = delete;

  // Builds the race. Returns true when it runs (TimerGame on); false when a step failed, after
  // everything it held is released, one message is shown and the start window has it back.
  bool Form_Load();
  // One tick of the race.
  void TimerGame_Timer();
  // Video frames: the timer is never switched on.
  void TimerVideo_Timer() {}

  void Form_KeyDown(Int KeyCode, Int Shift);
  void Form_KeyUp(Int KeyCode, Int Shift);
  void Form_MouseDown(Int Button, Int Shift, Single X, Single Y);
  // The window is closing (after the end path unloaded it). Never cancels.
  void Form_QueryUnload(Int& Cancel, Int UnloadMode);
  void Form_Terminate();
  // The close box: acts as Esc.
  void Form_CloseRequested();

  // The end-of-race screen; on return TypeEndRace = TypeEnd.
  void EndRace(Int TypeEnd);

  void GetColorFace(Long SrcCol, Int NOpp, Long TypeFace);
  void ChangeColFace(Long ChCol, Int NOpp, Long TypeFace);
  void pMenu(Int X, Int y, const std::string& str, Long colour);

  // True once the window is unloaded (after the end path or a failed set-up).
  bool Unloaded() const { return unloaded_; }
  // True while a tick runs.
  bool InTick() const { return inTick_; }

  WindowTimer TimerGame{31, false};
  WindowTimer TimerVideo{100, false};

  // Window state; every instance starts with all of it 0.
  Single View = 0;
  Int ExtView = 0;
  Int FirstNetSound = 0;
  Int LastNetSound = 0;
  std::unique_ptr<LightFaceTable> LightFaces;
  Int StartLights = 0;
  Int TickCount = 0;
  double LastSecond = 0;
  Long ShotFrame = 0;
  Long VideoFrame = 0;
  double FinesShownAt = 0;
  Int FinesLeft = 0, FinesTop = 0, FinesWidth = 0, FinesHeight = 0;
  // The camera panel's picture box: size and background (a 16-colour palette entry), and the
  // box itself, whose kept image the camera-mode frame shows at the top left.
  Int PicCameraWidth = 128, PicCameraHeight = 56;
  Long PicCameraBackColor = 0;
  qv::draw::PictureBox picCamera{128, 56};
  // picCamera at the window's size and background for it.
  qv::draw::PictureBox& CameraPanel();
  // Clears picCamera and prints the texts on it.
  void PrintCameraPanel(const std::vector<PanelText>& texts);
  // The racers' body meshes as the lights see them.
  std::array<BodyFaces*, kLightRacers> Bodies{};

 private:
  void SetUp();
  // The options that the set-up changes for the race alone, kept and put back.
  void KeepOptions();
  void RestoreOptions();
  void HandBack();
  void HandBackAfterUnload(Int type);
  void ApplyView();
  void PauseLoop();
  void StartLightsLoop();
  void EndPath();
  // A nested loop's flip: shown, paced to at most 60 a second, then input.
  void NestedFlip();
  // Runs a drawing step; after a failure nothing draws again and the race ends.
  template <typename F>
  bool Screen(F&& f);
  // Runs a seam of the tick; its failure ends the race (see RaceFailed).
  template <typename F>
  bool Seam(F&& f);
  // Runs a seam of the end path or the hand-back; a failure is reported and the caller goes on.
  template <typename F>
  void HandBackSeam(F&& f);
  // Shows the race's first failure in the window's box; later ones go to the standard error.
  void Report(const std::exception& e, const std::string& prefix);
  // The rest of the tick after the function keys and the governor; true when it ended the race
  // through the police blocks.
  bool TickBody();

  RacePlatform& p_;
  RaceSeams seams_;
  bool unloaded_ = false;
  bool inTick_ = false;
  bool screenLost_ = false;
  // A seam of the tick failed: nothing more runs and the race ends as aborted.
  bool seamFailed_ = false;
  bool reported_ = false;
  bool shotsStopped_ = false;
  double lastNestedFlip_ = 0;
  bool optionsKept_ = false;
  Int keptNightRace_ = 0;
  Int keptSkyMode_ = 0;
};

}  // namespace qv::race

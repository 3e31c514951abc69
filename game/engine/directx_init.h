#pragma once
// The race's display and 3D objects: taken at race set-up, given back at its end.
#include <functional>

#include "platform/draw/surface.h"
#include "platform/sys/numeric.h"

namespace modDirectxInit {

using qv::Int;
using qv::Long;

// Takes the display in the mode asked for and makes the flipping surfaces, the 3D object, the
// device (from entry `driver` of the device list, or the first filled entry when that one is
// empty), the scene with its two camera frames and the main viewport. The game's one window is
// the display's: taking the mode puts it full screen over the desktop.
// A failing step undoes what the earlier ones did (the desktop is given back, the cursor shown,
// nothing is left made) and the error goes on to the caller, which reports it once.
void InitDirectX(Long width, Long height, Long bits, Int driver);
// Gives the desktop back before anything is released, then releases every race object, the
// sound objects first. Calling it again does nothing more.
void CloseDirectX();
// Switches the mirror view on (as the rear mirror unless the overhead view was chosen) or off.
void ToggleMirror();
// The game window as a visible popup over everything (offered; the race's full screen does it).
void SetTopMostPopup();

// How the race shows: in the game window, or headless (surfaces in memory, nothing drawn).
inline qv::draw::DirectDraw::Backend DisplayBackend = qv::draw::DirectDraw::Backend::kDisplay;
// Releases the sound objects; by default the 3D sound module's release.
inline std::function<void()> ReleaseSound;
// Clears the race window's picture (the race window sets it).
inline std::function<void()> ClearRacePicture;
// Called at the start of each set-up step (1 to 13); tests make a step fail with it.
inline std::function<void(int step)> StepProbe;

}  // namespace modDirectxInit

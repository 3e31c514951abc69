/*
 * Puts the race's part of the shared state back to its start values. It first drops the object
 * references, then erases arrays such as the racers' poses, progress and pilots, and last zeroes
 * single values and key flags. Race options, money and the vehicle table stay as they are.
 */
#include "game/data/mod_declare_var.h"

#include <algorithm>

namespace modDeclareVar {

namespace {
template <typename A>
void Erase(A& a) {
  // A value-initialised element is zero for a number and null for a shared pointer.
  std::fill(a.begin(), a.end(), typename A::value_type{});
}
}  // namespace

void ResetAll() {
  ddRace.reset();
  ddsPrimary.reset();
  ddsBack.reset();
  dxRM.reset();
  dxDevice.reset();
  dxViewport.reset();
  dxMirrorView.reset();
  frSun.reset();
  frBackGround.reset();
  frSky.reset();
  frCamera.reset();
  frRearCamera.reset();
  frScene.reset();
  ddsMirror.reset();
  ddsStrum.reset();
  ddsMap.reset();

  Erase(ds3DBuffer);
  Erase(dsListener);
  Erase(ShRacer);
  Erase(FrRacer);
  for (auto& a : FrLeg) Erase(a);
  for (auto& a : FrSteer) Erase(a);
  for (auto& a : FrWheel) Erase(a);
  Erase(DirZ);
  Erase(DirY);
  Erase(DirX);
  Erase(PosZ);
  Erase(PosY);
  Erase(PosX);
  Erase(FxState);
  Erase(RacerSpeed);
  for (auto& a : RaceProgress) Erase(a);
  // This also zeroes the point count in [0][0], so the path reads as empty.
  for (auto& a : TrackPath) Erase(a);
  Erase(AvgSpeed);
  Erase(TopSpeed);
  Erase(LapsDone);
  Erase(RacePos);
  Erase(Pilots);

  EndRaceFlag = 0;
  PickDist = 0;
  PickEdge = 0;
  HudClock = 0;
  for (Int* k : {&KeyPgUp, &KeyPgDn, &KeyLeft, &KeyRight, &KeyUp, &KeyDown, &KeyEsc, &KeyA, &KeyZ, &KeySpace, &KeyE,
                 &KeyD, &KeyS, &KeyF, &KeyCtrl, &KeyF1, &KeyF2, &KeyF3})
    *k = 0;
  ScreenW = 0;
  ScreenH = 0;
  WrongWay = 0;
}

}  // namespace modDeclareVar

#pragma once
// The work of other parts of the game that the race window calls at fixed points of the set-up
// and the tick. Each member is named for what fills it; an empty member does nothing.
#include <functional>
#include <memory>
#include <string>

#include "platform/sys/numeric.h"

namespace qv::rm {
class Frame;
}

namespace qv::race {

struct RaceSeams {
  // The JPEG control of the image control library, placed on the race window and released with
  // it; it saves video frames, whose timer is never switched on.
  std::function<void()> PlaceJpegControl;
  std::function<void()> ReleaseJpegControl;
  // The player's driving step (ExtView of the previous tick).
  std::function<void(qv::Int extView)> MoveMyCar;
  std::function<void(qv::Int extView)> MoveMyMoto;
  // The spectator camera's step.
  std::function<void()> MoveTvCamera;
  // The network opponents' replay (racer k, ExtView).
  std::function<void(qv::Int k, qv::Int extView)> MoveOppCar;
  std::function<void(qv::Int k, qv::Int extView)> MoveOppMoto;
  // Computer-driven vehicles: their set-up and their step (0 opponents, 1 traffic).
  std::function<void()> InitOpponents;
  std::function<void()> InitTraffic;
  std::function<void(qv::Int which)> MakeCar;
  std::function<void(qv::Int which)> MoveTraffic;
  // The frame of the computer-driven vehicle on racer entry e, empty when none is there.
  std::function<std::shared_ptr<qv::rm::Frame>(qv::Int e)> RacerFrame;
  // The player's start on the grid and the network racers' beside it.
  std::function<void()> PlaceRacersOnGrid;
  // Smoke, skid marks and riders.
  std::function<void()> MakeEffects;
  std::function<void()> MakeRiders;
  // The start window: the race-type list's text, the race map, and its return after a race.
  std::function<std::string(qv::Int typeRace)> RaceTypeText;
  std::function<void(qv::Int race)> ViewMap;
  std::function<void()> InitCarSelect;
  std::function<void()> SetPropCar;
  std::function<void(bool on)> TimerView;
  // The race-records window, shown modally after a finished race.
  std::function<void()> ShowRaceTime;
};

}  // namespace qv::race

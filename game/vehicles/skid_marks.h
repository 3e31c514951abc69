#pragma once
// What the skid marks and the smoke of a racer hold between calls, for the tests and the
// benchmark to look at. The operations themselves are modRoutine::SkidMarks and
// modRoutine::Smoke (vehicle_effects.h).
#include <array>
#include <memory>

#include "game/data/records.h"
#include "platform/sys/numeric.h"

namespace qv::rm {
class Frame;
class MeshBuilder;
}  // namespace qv::rm

namespace modRoutine {

constexpr int kMarkFrames = 21;
constexpr int kPuffFrames = 11;
constexpr int kEffectRacers = 10;

struct RacerMarks {
  std::array<std::shared_ptr<qv::rm::Frame>, kMarkFrames> Frames;
  std::shared_ptr<qv::rm::MeshBuilder> Mesh;
  int Index = 0;         // the mark frame used last
  bool Laying = false;
  qv::game::Vector3 Current, Heading, Up, LastLaid;
};

struct RacerPuffs {
  std::array<std::shared_ptr<qv::rm::Frame>, kPuffFrames> Frames;
  std::shared_ptr<qv::rm::MeshBuilder> Mesh;
  std::array<qv::Single, kPuffFrames> X{}, Z{}, Rise{};
  int Fade = 0;
  bool Emitting = false;
};

const RacerMarks& MarksOf(int racer);
const RacerPuffs& PuffsOf(int racer);
// The spin angle of each puff index, shared by all racers.
const std::array<qv::Single, kPuffFrames>& PuffSpin();

}  // namespace modRoutine

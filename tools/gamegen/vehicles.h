#pragma once
// Vehicle meshes: bodies (authored in world units, then brought to file units so that the game's
// scale of 30 and move of (0, -2, -1) give them back), wheels, rotors, riders, and the shared
// effect meshes. Ride height: the road lies kRideHeight below a vehicle's frame.
#include <cstdint>
#include <string>

#include "tools/gamegen/model.h"

namespace qv::gamegen {

// The road under a vehicle's frame. Just over 5, so that what the game lays at fixed depths
// shows above the road: skid marks at 5, the motorbike's shadow plane at 5, the car's shadow
// quad at 5.1; and under 5.2 x 30 / 29.9, so that the ground-ahead probe (about 10 degrees down,
// reach 30) still finds flat road. The car's projected shadow (plane at 5.2) falls just below.
constexpr float kRideHeight = 5.15f;
constexpr float kBodyScale = 30.0f;
inline constexpr Vec3 kBodyOffset{0.0f, -2.0f, -1.0f};
constexpr float kCarWheelScale = 30.0f;
constexpr float kMotoWheelScale = 35.0f;
constexpr float kCarWheelRadius = 3.3f;   // world units
constexpr float kMotoWheelRadius = 3.5f;  // world units at the player's scale of 35

enum class CarStyle { kCoupe, kSaloon, kHatch, kGt, kVan };
enum class Livery { kPainted, kItalianPolice, kUsaPolice };

struct CarShape {
  CarStyle style = CarStyle::kSaloon;
  float halfWidth = 6.5f;
  float roof = 4.0f;        // roof height above the frame
  float cabinFront = -5.0f; // z where the windscreen meets the roof
  float cabinBack = -19.0f;
  float hood = 0.8f;        // bonnet height at the nose
  bool spoiler = false;
  Livery livery = Livery::kPainted;
  std::string texture;      // grille texture of the nose, in the vehicle's folder
};

// Front wheel pivots at x = +-(halfWidth - 0.6), z = 0; the rear axle at z = -21.
constexpr float kCarFrontAxleZ = 0.5f;
constexpr float kCarRearAxleZ = -21.0f;
float CarWheelTrack(const CarShape& s);

Mesh CarBody(const CarShape& s);
Mesh MotoBody(uint32_t tankColourSeed, bool fairing);
Mesh HelicopterBody();
// Wheels (file units, about the X axis, face 0 textured with `texture`).
Mesh CarWheel(const std::string& texture, bool left);
Mesh CarRearAxle(const std::string& texture, float track);
Mesh MotoWheel(const std::string& texture);
Mesh MainRotor();
Mesh TailRotor();
// Riders (file units, scale 30; legs hang down from the origin).
Mesh Leg(bool down, bool right, const std::string& texture);
Mesh Torso(const std::string& texture);
// Effects.
Mesh SkidMark(const std::string& texture);
Mesh SmokePuff(const std::string& texture);
Mesh ShadowQuad(const std::string& texture);
Mesh MarkerArrow();

// Motorbike layout (world units in the racer frame). The driving step lifts the front in a
// wheelie about a point 15 behind the frame: the rear wheel stands there, so that it stays on the
// road while the front rises.
constexpr float kMotoFrontAxleZ = -4.5f;
constexpr float kMotoRearAxleZ = -15.0f;

}  // namespace qv::gamegen

#pragma once
// Every picture of the default game folder, drawn by code: track and scenery textures, vehicle
// and effect textures, and the art of the race and start windows. All deterministic.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/draw/image.h"

namespace qv::gamegen {

// A small deterministic generator, so that pictures and sounds never depend on the C library.
class Noise {
 public:
  explicit Noise(uint32_t seed) : s_(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  float Unit() { return float(Next() >> 8) / float(1u << 24); }  // [0, 1)
  float Signed() { return Unit() * 2.0f - 1.0f; }                 // [-1, 1)

 private:
  uint32_t s_;
};

// Smooth value noise in [0, 1), tiling with the given period (in cells).
float TileNoise(uint32_t seed, float x, float y, int period);

struct TrackLook {
  uint32_t asphalt;   // base colour of the road
  uint32_t verge;     // grass or sand beside it
  uint32_t kerbA, kerbB;
  uint32_t wall;
  uint32_t sky, skyLow, hills;
  bool dirt = false;
  bool night = false;
};

qv::draw::Image RoadTexture(const TrackLook& look, uint32_t seed);
qv::draw::Image KerbTexture(const TrackLook& look);
qv::draw::Image VergeTexture(const TrackLook& look, uint32_t seed);
qv::draw::Image WallTexture(const TrackLook& look, uint32_t seed);
qv::draw::Image StartLineTexture();
qv::draw::Image HorizonTexture(const TrackLook& look, uint32_t seed);  // "Orizzont.bmp"
qv::draw::Image EarthTexture(const TrackLook& look, uint32_t seed);    // "Earth.bmp"
qv::draw::Image SkyTexture(const TrackLook& look, uint32_t seed);      // "Sky.bmp"
qv::draw::Image TreeTexture(uint32_t seed);      // black is transparent
qv::draw::Image BuildingTexture(uint32_t seed, bool night);
qv::draw::Image BannerTexture(uint32_t seed);

qv::draw::Image TyreTexture(uint32_t rim);       // black is transparent (wheel face 0)
qv::draw::Image RotorTexture();
qv::draw::Image GrilleTexture();
qv::draw::Image SkidTexture(bool dirt);          // black is transparent
qv::draw::Image SmokeTexture();                  // black is transparent
qv::draw::Image ShadowTexture();                 // black is transparent
qv::draw::Image RiderTexture(uint32_t suit);

// The art of the windows, by file name relative to the game folder.
std::vector<std::pair<std::string, qv::draw::Image>> WindowArt();

}  // namespace qv::gamegen

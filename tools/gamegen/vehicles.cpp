#include "tools/gamegen/vehicles.h"

#include <algorithm>
#include <cmath>

namespace qv::gamegen {

namespace {

constexpr float kPi = 3.14159265358979f;
// Colours kept clear of the body-colour palette and the markers.
constexpr uint32_t kUnderside = 0xFF2E2E30u;
constexpr uint32_t kGlass = 0xFF28384Cu;
constexpr uint32_t kTyre = 0xFF222224u;
constexpr uint32_t kChrome = 0xFFB4B4B8u;
constexpr uint32_t kDarkTrim = 0xFF343438u;
constexpr uint32_t kGrille = 0xFF3A3A3Eu;
constexpr uint32_t kSirenBlue = 0xFF1E50FAu;
constexpr uint32_t kSirenRed = 0xFFF01E1Eu;
constexpr uint32_t kWhiteLivery = 0xFFF0F0EEu;
constexpr uint32_t kPoliceBlue = 0xFF1A2A6Cu;
constexpr uint32_t kBlackLivery = 0xFF161618u;

// A closed box with outward fronts.
void Box(Mesh& m, Vec3 lo, Vec3 hi, uint32_t mat, uint32_t topMat = UINT32_MAX) {
  if (topMat == UINT32_MAX) topMat = mat;
  Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
               {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  m.AddPolygonFacing({c[0], c[1], c[2], c[3]}, {0, 0, -1}, mat);
  m.AddPolygonFacing({c[4], c[5], c[6], c[7]}, {0, 0, 1}, mat);
  m.AddPolygonFacing({c[0], c[4], c[7], c[3]}, {-1, 0, 0}, mat);
  m.AddPolygonFacing({c[1], c[5], c[6], c[2]}, {1, 0, 0}, mat);
  m.AddPolygonFacing({c[3], c[2], c[6], c[7]}, {0, 1, 0}, topMat);
  m.AddPolygonFacing({c[0], c[1], c[5], c[4]}, {0, -1, 0}, mat);
}

// A loft of closed cross-sections along z; each section is a ring of points in the x-y plane.
struct Section {
  float z;
  std::vector<Vec3> ring;  // points at this z
  bool cabin = false;
};

// colourOf(edge index in the ring, section i, section i+1) picks each side quad's material.
template <class ColourOf>
void Loft(Mesh& m, const std::vector<Section>& s, ColourOf colourOf, uint32_t frontCap, uint32_t backCap) {
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    size_t n = s[i].ring.size();
    for (size_t k = 0; k < n; ++k) {
      Vec3 a = s[i].ring[k], b = s[i].ring[(k + 1) % n], c = s[i + 1].ring[(k + 1) % n], d = s[i + 1].ring[k];
      if (Length(a - b) < 1e-4f && Length(c - d) < 1e-4f) continue;
      Vec3 mid = (a + b + c + d) * 0.25f;
      Vec3 axis{0, (s[i].ring[0].y + s[i].ring[n / 2].y) * 0.5f, mid.z};
      Vec3 out = mid - axis;
      out.z = 0;
      m.AddPolygonFacing({a, b, c, d}, out, colourOf(k, i));
    }
  }
  m.AddPolygonFacing(s.front().ring, {0, 0, s.front().z < s.back().z ? -1.0f : 1.0f}, backCap);
  m.AddPolygonFacing(s.back().ring, {0, 0, s.front().z < s.back().z ? 1.0f : -1.0f}, frontCap);
}

// Eight points: bottom left, bottom right, right side low, right shoulder, right top, left top,
// left shoulder, left side low.
std::vector<Vec3> Ring8(float z, float w, float bottom, float shoulder, float top, float topW) {
  return {{-w * 0.92f, bottom, z}, {w * 0.92f, bottom, z}, {w, bottom + 1.2f, z}, {w * 0.97f, shoulder, z},
          {topW, top, z},          {-topW, top, z},        {-w * 0.97f, shoulder, z}, {-w, bottom + 1.2f, z}};
}

// A flat quad in the x-y plane facing -z or +z, slightly off the body so it covers its face.
void LightQuad(Mesh& m, float x0, float x1, float y0, float y1, float z, bool facesForward, uint32_t mat) {
  m.AddPolygonFacing({{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}}, {0, 0, facesForward ? 1.0f : -1.0f}, mat);
}

void Cylinder(Mesh& m, Vec3 c, float r, float halfWidth, int n, uint32_t sideMat, uint32_t treadMat, bool texturedOuterFirst,
              bool outerIsPlusX) {
  // The outer side disc first: the game makes its texture's black transparent.
  auto disc = [&](float x, bool plus) {
    std::vector<Vec3> pts;
    std::vector<std::array<float, 2>> uv;
    for (int k = 0; k < n; ++k) {
      float a = float(k) * 2 * kPi / float(n);
      pts.push_back({x, c.y + r * std::sin(a), c.z + r * std::cos(a)});
      uv.push_back({0.5f + 0.5f * std::cos(a), 0.5f - 0.5f * std::sin(a)});
    }
    m.AddPolygonFacing(pts, {plus ? 1.0f : -1.0f, 0, 0}, sideMat, uv);
  };
  float outer = outerIsPlusX ? c.x + halfWidth : c.x - halfWidth;
  float inner = outerIsPlusX ? c.x - halfWidth : c.x + halfWidth;
  (void)texturedOuterFirst;
  disc(outer, outerIsPlusX);
  disc(inner, !outerIsPlusX);
  for (int k = 0; k < n; ++k) {
    float a0 = float(k) * 2 * kPi / float(n), a1 = float(k + 1) * 2 * kPi / float(n);
    Vec3 p0{c.x - halfWidth, c.y + r * std::sin(a0), c.z + r * std::cos(a0)};
    Vec3 p1{c.x + halfWidth, c.y + r * std::sin(a0), c.z + r * std::cos(a0)};
    Vec3 p2{c.x + halfWidth, c.y + r * std::sin(a1), c.z + r * std::cos(a1)};
    Vec3 p3{c.x - halfWidth, c.y + r * std::sin(a1), c.z + r * std::cos(a1)};
    Vec3 out{0, std::sin((a0 + a1) / 2), std::cos((a0 + a1) / 2)};
    m.AddPolygonFacing({p0, p1, p2, p3}, out, treadMat);
  }
}

}  // namespace

float CarWheelTrack(const CarShape& s) { return s.halfWidth - 0.9f; }

Mesh CarBody(const CarShape& s) {
  Mesh m;
  const float bottom = -(kRideHeight - 1.3f);  // ground clearance 1.3
  const float w = s.halfWidth;
  const float belt = s.style == CarStyle::kVan ? 2.2f : (s.style == CarStyle::kCoupe ? 0.6f : 1.2f);
  // Body-side profile along z (nose +7 to tail -29): top height and whether it is cabin.
  struct Station {
    float z, top, topW;
    bool cabin;
  };
  std::vector<Station> st;
  float tail = s.style == CarStyle::kHatch || s.style == CarStyle::kVan ? s.roof - 0.6f : belt + 0.8f;
  st.push_back({7.0f, s.hood - 0.8f, w * 0.7f, false});
  st.push_back({5.5f, s.hood, w * 0.8f, false});
  st.push_back({s.cabinFront + 4.5f, belt + 0.5f, w * 0.85f, false});
  st.push_back({s.cabinFront, s.roof, w * 0.7f, true});
  st.push_back({(s.cabinFront + s.cabinBack) / 2, s.roof + 0.15f, w * 0.72f, true});
  st.push_back({s.cabinBack, s.roof - 0.1f, w * 0.7f, true});
  if (s.style == CarStyle::kHatch || s.style == CarStyle::kVan) {
    st.push_back({-27.5f, tail, w * 0.75f, false});
  } else {
    st.push_back({s.cabinBack - 4.0f, belt + 0.8f, w * 0.85f, false});
    st.push_back({-27.5f, belt + 0.9f, w * 0.85f, false});
  }
  st.push_back({-29.0f, belt + 0.3f, w * 0.75f, false});
  std::sort(st.begin(), st.end(), [](const Station& a, const Station& b) { return a.z < b.z; });

  const bool painted = s.livery == Livery::kPainted;
  const uint32_t paint = m.Mat(painted ? kPaintMarker : (s.livery == Livery::kItalianPolice ? kPoliceBlue : kBlackLivery));
  const uint32_t upper = m.Mat(painted ? kPaintMarker : kWhiteLivery);
  const uint32_t glass = m.Mat(kGlass);
  const uint32_t under = m.Mat(kUnderside);
  const uint32_t nose = s.texture.empty() ? m.Mat(kGrille) : m.Mat(0xFFFFFFFFu, s.texture);

  std::vector<Section> secs;
  for (const Station& t : st) {
    float shoulder = std::min(belt, t.top - 0.3f);
    secs.push_back({t.z, Ring8(t.z, w, bottom, shoulder, t.top, t.topW), t.cabin});
  }
  // Ring edges: 0 bottom, 1 right low, 2 right side, 3 right upper, 4 top, 5 left upper, 6 left side, 7 left low.
  auto colourOf = [&](size_t edge, size_t i) -> uint32_t {
    bool c0 = secs[i].cabin, c1 = secs[i + 1].cabin;
    if (edge == 0) return under;
    if (edge == 1 || edge == 7) return paint;
    if (edge == 2 || edge == 6) return paint;
    if (edge == 3 || edge == 5) return c0 && c1 ? glass : upper;
    // The top: roof between cabin sections, screens where the cabin starts or ends.
    if (c0 && c1) return upper;
    if (c0 != c1) return glass;
    return paint;
  };
  Loft(m, secs, colourOf, nose, paint);

  // Headlights (shown near-white) on the nose, rear lights on the tail; both sit just outside.
  const uint32_t head = m.Mat(kBrakeLight);
  const uint32_t rear = m.Mat(kRearLight);
  float hy0 = bottom + 1.6f, hy1 = std::min(s.hood - 1.0f, hy0 + 1.4f);
  if (hy1 < hy0 + 0.5f) hy1 = hy0 + 0.5f;
  LightQuad(m, -w * 0.62f, -w * 0.32f, hy0, hy1, 7.05f, true, head);
  LightQuad(m, w * 0.32f, w * 0.62f, hy0, hy1, 7.05f, true, head);
  float ry0 = bottom + 2.0f, ry1 = std::min(belt + 0.2f, ry0 + 1.5f);
  if (ry1 < ry0 + 0.5f) ry1 = ry0 + 0.5f;
  LightQuad(m, -w * 0.66f, -w * 0.3f, ry0, ry1, -29.05f, false, rear);
  LightQuad(m, w * 0.3f, w * 0.66f, ry0, ry1, -29.05f, false, rear);

  if (s.spoiler) {
    const uint32_t trim = m.Mat(painted ? kDarkTrim : kWhiteLivery);
    Box(m, {-w * 0.9f, belt + 2.0f, -29.0f}, {w * 0.9f, belt + 2.4f, -26.0f}, trim);
    Box(m, {-w * 0.6f, belt + 0.8f, -28.0f}, {-w * 0.5f, belt + 2.0f, -27.2f}, trim);
    Box(m, {w * 0.5f, belt + 0.8f, -28.0f}, {w * 0.6f, belt + 2.0f, -27.2f}, trim);
  }
  if (s.livery != Livery::kPainted) {
    // Light bar across the roof: blue for the Italian car, red and blue for the USA car.
    float y = s.roof + 0.15f;
    float zc = (s.cabinFront + s.cabinBack) / 2;
    const uint32_t base = m.Mat(kChrome);
    Box(m, {-w * 0.5f, y, zc - 0.8f}, {w * 0.5f, y + 0.3f, zc + 0.8f}, base);
    uint32_t left = m.Mat(s.livery == Livery::kUsaPolice ? kSirenRed : kSirenBlue);
    uint32_t right = m.Mat(kSirenBlue);
    Box(m, {-w * 0.48f, y + 0.3f, zc - 0.6f}, {-0.2f, y + 1.1f, zc + 0.6f}, left);
    Box(m, {0.2f, y + 0.3f, zc - 0.6f}, {w * 0.48f, y + 1.1f, zc + 0.6f}, right);
  }
  m.ToFileUnits(kBodyScale, kBodyOffset);
  return m;
}

Mesh MotoBody(uint32_t seed, bool fairing) {
  // Everything lies behind the frame origin: the ground and wall probes look forward from it.
  Mesh m;
  const uint32_t paint = m.Mat(kPaintMarker);
  const uint32_t frame = m.Mat(kDarkTrim);
  const uint32_t metal = m.Mat(kChrome);
  const uint32_t seat = m.Mat(0xFF2A2422u);
  const uint32_t engine = m.Mat(0xFF5A5A60u);
  float fz = kMotoFrontAxleZ, rz = kMotoRearAxleZ;
  float ay = -kRideHeight + kMotoWheelRadius;
  (void)seed;
  // Fork and steering head.
  Box(m, {-0.9f, ay, fz - 0.4f}, {-0.5f, ay + 4.5f, fz + 0.2f}, metal);
  Box(m, {0.5f, ay, fz - 0.4f}, {0.9f, ay + 4.5f, fz + 0.2f}, metal);
  // Handlebar.
  Box(m, {-3.2f, ay + 4.6f, fz - 1.6f}, {3.2f, ay + 5.0f, fz - 1.2f}, frame);
  // Tank, seat over the rear wheel, short tail.
  Box(m, {-1.6f, ay + 2.3f, fz - 8.5f}, {1.6f, ay + 4.4f, fz - 2.0f}, paint);
  Box(m, {-1.4f, ay + 3.2f, rz - 4.0f}, {1.4f, ay + 4.0f, fz - 8.5f}, seat);
  Box(m, {-1.2f, ay + 3.0f, rz - 6.0f}, {1.2f, ay + 4.2f, rz - 4.0f}, paint);
  // Engine between the wheels, swingarm, exhaust beside the rear wheel.
  Box(m, {-1.8f, ay - 1.8f, fz - 7.2f}, {1.8f, ay + 2.2f, fz - 3.8f}, engine);
  Box(m, {-0.5f, ay - 0.3f, rz}, {0.5f, ay + 0.3f, fz - 7.2f}, frame);
  Box(m, {1.9f, ay - 1.4f, rz - 5.0f}, {2.6f, ay - 0.6f, fz - 8.0f}, metal);
  if (fairing) {
    Box(m, {-2.0f, ay + 3.0f, fz - 2.0f}, {2.0f, ay + 6.0f, fz + 0.6f}, paint);
    Box(m, {-1.6f, ay + 6.0f, fz - 1.8f}, {1.6f, ay + 7.2f, fz - 0.6f}, m.Mat(kGlass));
  }
  LightQuad(m, -0.8f, 0.8f, ay + 3.4f, ay + 4.4f, fz + (fairing ? 0.65f : 0.25f), true, m.Mat(kBrakeLight));
  LightQuad(m, -0.9f, 0.9f, ay + 3.2f, ay + 4.0f, rz - 6.05f, false, m.Mat(kRearLight));
  m.ToFileUnits(kBodyScale, kBodyOffset);
  return m;
}

Mesh HelicopterBody() {
  Mesh m;
  const uint32_t body = m.Mat(kPoliceBlue);
  const uint32_t white = m.Mat(kWhiteLivery);
  const uint32_t glass = m.Mat(kGlass);
  const uint32_t metal = m.Mat(kDarkTrim);
  std::vector<Section> secs;
  auto ring = [](float z, float w, float y0, float y1) {
    return std::vector<Vec3>{{-w * 0.7f, y0, z}, {w * 0.7f, y0, z}, {w, (y0 + y1) / 2, z},
                             {w * 0.7f, y1, z},  {-w * 0.7f, y1, z}, {-w, (y0 + y1) / 2, z}};
  };
  secs.push_back({-14.0f, ring(-14.0f, 3.0f, -1.0f, 5.0f), false});
  secs.push_back({-6.0f, ring(-6.0f, 4.5f, -3.0f, 6.5f), false});
  secs.push_back({2.0f, ring(2.0f, 4.5f, -3.0f, 6.0f), true});
  secs.push_back({8.0f, ring(8.0f, 2.5f, -1.5f, 2.5f), true});
  auto colourOf = [&](size_t edge, size_t i) -> uint32_t {
    if (secs[i].cabin && (edge >= 2 && edge <= 4)) return glass;
    return edge == 0 ? white : body;
  };
  Loft(m, secs, colourOf, glass, body);
  Box(m, {-0.9f, 2.0f, -42.0f}, {0.9f, 3.6f, -14.0f}, body);  // tail boom
  Box(m, {-0.3f, 3.6f, -42.0f}, {0.3f, 8.0f, -39.0f}, white);  // fin
  Box(m, {-0.6f, 6.5f, -7.0f}, {0.6f, 8.6f, -5.0f}, metal);    // mast
  for (float x : {-4.0f, 4.0f}) {
    Box(m, {x - 0.4f, -5.0f, -10.0f}, {x + 0.4f, -4.4f, 6.0f}, metal);  // skids
    Box(m, {x - 0.2f, -4.4f, -6.0f}, {x + 0.2f, -2.5f, -5.4f}, metal);
    Box(m, {x - 0.2f, -4.4f, 1.4f}, {x + 0.2f, -2.5f, 2.0f}, metal);
  }
  m.ToFileUnits(kBodyScale, kBodyOffset);
  return m;
}

Mesh CarWheel(const std::string& texture, bool left) {
  Mesh m;
  Cylinder(m, {0, 0, 0}, kCarWheelRadius, 1.1f, 14, m.Mat(0xFFFFFFFFu, texture), m.Mat(kTyre), true, !left);
  m.ToFileUnits(kCarWheelScale);
  return m;
}

Mesh CarRearAxle(const std::string& texture, float track) {
  // Two wheels and no axle between them, so nothing crosses the middle under the body.
  Mesh m;
  uint32_t side = m.Mat(0xFFFFFFFFu, texture), tread = m.Mat(kTyre);
  Cylinder(m, {track, 0, 0}, kCarWheelRadius, 1.2f, 14, side, tread, true, true);
  Cylinder(m, {-track, 0, 0}, kCarWheelRadius, 1.2f, 14, side, tread, true, false);
  m.ToFileUnits(kCarWheelScale);
  return m;
}

Mesh MotoWheel(const std::string& texture) {
  Mesh m;
  Cylinder(m, {0, 0, 0}, kMotoWheelRadius, 0.6f, 16, m.Mat(0xFFFFFFFFu, texture), m.Mat(kTyre), true, false);
  m.ToFileUnits(kMotoWheelScale);
  return m;
}

Mesh MainRotor() {
  Mesh m;
  uint32_t blade = m.Mat(0xFF46464Bu);
  Box(m, {-22.0f, 0.0f, -0.8f}, {22.0f, 0.25f, 0.8f}, blade);
  Box(m, {-0.8f, 0.0f, -22.0f}, {0.8f, 0.25f, 22.0f}, blade);
  Box(m, {-1.0f, -0.6f, -1.0f}, {1.0f, 0.6f, 1.0f}, m.Mat(kChrome));
  m.ToFileUnits(kBodyScale);
  return m;
}

Mesh TailRotor() {
  Mesh m;
  uint32_t blade = m.Mat(0xFF46464Bu);
  Box(m, {-0.15f, -4.0f, -0.4f}, {0.15f, 4.0f, 0.4f}, blade);
  Box(m, {-0.15f, -0.4f, -4.0f}, {0.15f, 0.4f, 4.0f}, blade);
  m.ToFileUnits(kBodyScale);
  return m;
}

Mesh Leg(bool down, bool right, const std::string& texture) {
  // From the hip pivot: the thigh, the shin and the boot. A leg on the peg bends its knee
  // forward; a leg down reaches the road (kRideHeight + 0.9 below the pivot).
  Mesh m;
  uint32_t suit = m.Mat(0xFFFFFFFFu, texture);
  uint32_t boot = m.Mat(0xFF3C3028u);
  float s = right ? 1.0f : -1.0f;
  if (down) {
    Box(m, {-0.8f, -3.2f, -0.8f}, {0.8f, 0.0f, 0.8f}, suit);
    Box(m, {-0.7f + s * 0.3f, -5.4f, -0.7f}, {0.7f + s * 0.3f, -3.2f, 0.7f}, suit);
    Box(m, {-0.7f + s * 0.3f, -5.9f, -0.8f}, {0.7f + s * 0.3f, -5.4f, 1.6f}, boot);
  } else {
    Box(m, {-0.8f, -1.2f, 0.0f}, {0.8f, 0.4f, 3.2f}, suit);
    Box(m, {-0.7f, -4.2f, 2.2f}, {0.7f, -1.2f, 3.6f}, suit);
    Box(m, {-0.7f, -4.7f, 2.2f}, {0.7f, -4.2f, 4.6f}, boot);
  }
  m.ToFileUnits(30.0f);
  return m;
}

Mesh Torso(const std::string& texture) {
  // Authored at its final size; the game scales the file by 30 and then by (1, 0.6, 0.8).
  Mesh m;
  uint32_t suit = m.Mat(0xFFFFFFFFu, texture);
  uint32_t helmet = m.Mat(0xFFE6E6E2u);
  uint32_t visor = m.Mat(kGlass);
  Box(m, {-2.0f, 0.0f, -1.2f}, {2.0f, 2.0f, 1.6f}, suit);      // hips
  Box(m, {-2.1f, 2.0f, 0.2f}, {2.1f, 5.5f, 3.8f}, suit);        // chest, leaning forward
  Box(m, {-3.0f, 3.6f, 3.0f}, {-2.1f, 4.6f, 7.4f}, suit);       // arms to the bar
  Box(m, {2.1f, 3.6f, 3.0f}, {3.0f, 4.6f, 7.4f}, suit);
  Box(m, {-1.4f, 5.5f, 2.4f}, {1.4f, 8.2f, 5.4f}, helmet);      // helmet
  Box(m, {-1.1f, 6.3f, 5.4f}, {1.1f, 7.3f, 5.6f}, visor);
  for (Vec3& p : m.vertices) p = {p.x / 30.0f, p.y / (30.0f * 0.6f), p.z / (30.0f * 0.8f)};
  return m;
}

Mesh SkidMark(const std::string& texture) {
  // Two strips at x = +-0.2, z extent 0.2, lying in x-z and facing up (scale 25).
  Mesh m;
  uint32_t mat = m.Mat(0xFFFFFFFFu, texture);
  for (float x : {-0.2f, 0.2f}) {
    std::vector<Vec3> q = {{x - 0.05f, 0, -0.1f}, {x - 0.05f, 0, 0.1f}, {x + 0.05f, 0, 0.1f}, {x + 0.05f, 0, -0.1f}};
    m.AddPolygonFacing(q, {0, 1, 0}, mat, {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
  }
  return m;
}

Mesh SmokePuff(const std::string& texture) {
  // A quad in x-y centred at the origin, front and back.
  Mesh m;
  uint32_t mat = m.Mat(0xFFFFFFFFu, texture);
  std::vector<Vec3> q = {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}};
  std::vector<std::array<float, 2>> uv = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  m.AddPolygonFacing(q, {0, 0, -1}, mat, uv);
  m.AddPolygonFacing(q, {0, 0, 1}, mat, uv);
  return m;
}

Mesh ShadowQuad(const std::string& texture) {
  // Scaled by (34, 40, 60) and moved by (0, -5.1, -10): a quad facing up that covers a body
  // (x -7.5..7.5, z -28..8).
  Mesh m;
  uint32_t mat = m.Mat(0xFFFFFFFFu, texture);
  std::vector<Vec3> q = {{-0.22f, 0, -0.3f}, {-0.22f, 0, 0.3f}, {0.22f, 0, 0.3f}, {0.22f, 0, -0.3f}};
  m.AddPolygonFacing(q, {0, 1, 0}, mat, {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
  return m;
}

Mesh MarkerArrow() {
  // A downward arrow, untextured: merged into an opponent's body before its scale of 30.
  Mesh m;
  uint32_t mat = m.Mat(0xFFFFC814u);
  uint32_t side = m.Mat(0xFFC89610u);
  const float h = 0.08f, w = 0.06f, d = 0.02f;
  // Head: a flat triangular prism pointing down; shaft: a box above it.
  Vec3 a{-w, 0, -d}, b{w, 0, -d}, c{0, -h, -d}, a2{-w, 0, d}, b2{w, 0, d}, c2{0, -h, d};
  m.AddPolygonFacing({a, b, c}, {0, 0, -1}, mat);
  m.AddPolygonFacing({a2, b2, c2}, {0, 0, 1}, mat);
  m.AddPolygonFacing({a, a2, c2, c}, {-1, -0.6f, 0}, side);
  m.AddPolygonFacing({b, c, c2, b2}, {1, -0.6f, 0}, side);
  m.AddPolygonFacing({a, b, b2, a2}, {0, 1, 0}, side);
  Box(m, {-w * 0.4f, 0.0f, -d}, {w * 0.4f, h, d}, mat);
  return m;
}

}  // namespace qv::gamegen

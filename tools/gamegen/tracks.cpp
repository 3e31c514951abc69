#include "tools/gamegen/tracks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qv::gamegen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A centre line of straights and arcs from the origin, heading +X.
struct Seg {
  double len;
  double turn;  // radians, positive to the left
  bool adjustable = false;
};

struct Pose {
  double x, z, h, k;  // position, heading, curvature
};

double TotalLength(const std::vector<Seg>& segs) {
  double l = 0;
  for (const Seg& s : segs) l += s.len;
  return l;
}

Pose Advance(Pose p, double len, double turn) {
  double k = len > 0 ? turn / len : 0;
  if (std::fabs(turn) < 1e-12) {
    p.x += std::cos(p.h) * len;
    p.z += std::sin(p.h) * len;
  } else {
    p.x += (std::sin(p.h + turn) - std::sin(p.h)) / k;
    p.z += (std::cos(p.h) - std::cos(p.h + turn)) / k;
    p.h += turn;
  }
  p.k = k;
  return p;
}

// The pose at arc position s; a circuit wraps, a point-to-point line runs straight on past its ends.
Pose Eval(const std::vector<Seg>& segs, double s, bool circuit) {
  double total = TotalLength(segs);
  if (circuit) {
    s = std::fmod(s, total);
    if (s < 0) s += total;
  }
  Pose p{0, 0, 0, 0};
  if (s < 0) return Advance(p, s, 0);
  for (const Seg& g : segs) {
    if (s <= g.len) {
      Pose q = Advance(p, s, g.len > 0 ? g.turn * s / g.len : 0);
      q.k = g.len > 0 ? g.turn / g.len : 0;
      return q;
    }
    s -= g.len;
    p = Advance(p, g.len, g.turn);
  }
  p.k = 0;
  return Advance(p, s, 0);
}

Pose EndPose(const std::vector<Seg>& segs) {
  Pose p{0, 0, 0, 0};
  for (const Seg& g : segs) p = Advance(p, g.len, g.turn);
  return p;
}

// How far a point-to-point road runs on past its last path point before its closing wall. A
// vehicle's path point trails it by up to the reach of 200, and the finish counts from 100 points
// before the end, so the vehicle crosses it some 100 units past the last point; the road leaves
// room to get there and to brake.
constexpr double kRunOff = 300;

class Rand {
 public:
  explicit Rand(uint32_t seed) : n_(seed) {}
  double U(double a, double b) { return a + (b - a) * double(n_.Unit()); }

 private:
  Noise n_;
};

// Closes a circuit by lengthening two adjustable straights; false when it cannot.
bool Close(std::vector<Seg>& segs) {
  std::vector<size_t> adj;
  std::vector<double> heads;
  Pose p{0, 0, 0, 0};
  for (size_t i = 0; i < segs.size(); ++i) {
    if (segs[i].adjustable) {
      adj.push_back(i);
      heads.push_back(p.h);
    }
    p = Advance(p, segs[i].len, segs[i].turn);
  }
  size_t bi = 0, bj = 0;
  double best = 0;
  for (size_t i = 0; i < adj.size(); ++i)
    for (size_t j = i + 1; j < adj.size(); ++j) {
      double s = std::fabs(std::sin(heads[i] - heads[j]));
      if (s > best) best = s, bi = i, bj = j;
    }
  if (best < 0.5) return false;
  for (int iter = 0; iter < 3; ++iter) {
    Pose e = EndPose(segs);
    double ax = std::cos(heads[bi]), az = std::sin(heads[bi]), bx = std::cos(heads[bj]), bz = std::sin(heads[bj]);
    double det = ax * bz - az * bx;
    double di = (-e.x * bz + e.z * bx) / det;
    double dj = (-ax * e.z + az * e.x) / det;
    segs[adj[bi]].len += di;
    segs[adj[bj]].len += dj;
  }
  return segs[adj[bi]].len >= 40 && segs[adj[bj]].len >= 40;
}

std::vector<Seg> CircuitShape(Rand& r, int corners) {
  std::vector<Seg> segs;
  segs.push_back({r.U(260, 420), 0});
  std::vector<double> turns;
  double negative = 0;
  for (int i = 0; i < corners; ++i) {
    bool neg = i > 0 && i < corners - 1 && r.U(0, 1) < 0.22;
    double t = neg ? -r.U(0.35, 0.9) : r.U(0.5, 1.9);
    if (neg) negative += t;
    turns.push_back(t);
  }
  double pos = 0;
  for (double t : turns)
    if (t > 0) pos += t;
  double scale = (2 * kPi - negative) / pos;
  for (double& t : turns)
    if (t > 0) t *= scale;
  for (size_t i = 0; i < turns.size(); ++i) {
    double radius = r.U(170, 380);
    segs.push_back({radius * std::fabs(turns[i]), turns[i]});
    if (i + 1 < turns.size()) segs.push_back({r.U(70, 420), 0, true});
  }
  segs.push_back({r.U(580, 720), 0});
  return segs;
}

std::vector<Seg> SprintShape(Rand& r, int corners) {
  std::vector<Seg> segs;
  segs.push_back({r.U(320, 480), 0});
  double heading = 0;
  for (int i = 0; i < corners; ++i) {
    double t = r.U(0.4, 1.4) * (r.U(0, 1) < 0.5 ? -1 : 1);
    // Keep the line wandering away from the start rather than curling back onto itself.
    if (heading + t > 1.6 || heading + t < -1.6) t = -t;
    heading += t;
    segs.push_back({r.U(180, 420) * std::fabs(t), t});
    segs.push_back({r.U(80, 500), 0});
  }
  segs.push_back({300, 0});
  return segs;
}

// Far from itself: points more than 500 apart along the line keep 150 apart in the plane.
bool Clear(const std::vector<Seg>& segs, bool circuit) {
  double total = TotalLength(segs);
  std::vector<Pose> pts;
  for (double s = circuit ? 0 : -560; s < total + (circuit ? 0 : 60); s += 10) pts.push_back(Eval(segs, s, circuit));
  for (size_t i = 0; i < pts.size(); ++i)
    for (size_t j = i + 50; j < pts.size(); ++j) {
      double along = double(j - i) * 10;
      if (circuit) along = std::min(along, total - along);
      if (along < 500) continue;
      if (std::hypot(pts[i].x - pts[j].x, pts[i].z - pts[j].z) < 150) return false;
    }
  return true;
}

bool ShapeFits(const std::vector<Seg>& segs, bool circuit) {
  // The grid and the start need 250 straight units ahead and 560 behind; bends keep a radius
  // the inner wall can follow.
  if (segs.front().len < 250 || (circuit && segs.back().len < 560)) return false;
  for (const Seg& g : segs) {
    if (g.turn != 0 && g.len / std::fabs(g.turn) < 140) return false;
    if (g.turn == 0 && g.len < 40) return false;
  }
  return true;
}

std::vector<Seg> MakeShape(const TrackDesign& d) {
  for (uint32_t attempt = 0; attempt < 2000; ++attempt) {
    Rand r(d.seed * 7919u + attempt * 104729u);
    int corners = 4 + int(r.U(0, 6));
    std::vector<Seg> segs = d.circuit ? CircuitShape(r, corners) : SprintShape(r, corners);
    if (d.circuit && !Close(segs)) continue;
    // Stretch to the wanted length: a closed shape stays closed when scaled whole.
    double f = double(d.targetLength) / TotalLength(segs);
    for (Seg& g : segs) g.len *= f;
    if (!ShapeFits(segs, d.circuit) || !Clear(segs, d.circuit)) continue;
    return segs;
  }
  throw std::runtime_error("no clear layout for track " + d.name);
}

double SmoothStep(double e0, double e1, double x) {
  double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

struct Profile {
  std::vector<Seg> segs;
  bool circuit;
  double total;
  double hills;
  double phase[3];
  double pathEnd;  // arc position of the last path point (point-to-point)

  // Height of the path (a vehicle frame's height) at arc position s.
  double Height(double s) const {
    double t = s;
    if (circuit) {
      t = std::fmod(s, total);
      if (t < 0) t += total;
      if (t > total / 2) t -= total;
    }
    // Flat from 540 behind the start to 240 ahead of it, where the grid and the start lie.
    double mask = t >= 0 ? SmoothStep(240, 700, t) : (circuit ? 1.0 - SmoothStep(-1000, -540, t) : 0.0);
    double period = circuit ? total : 2600.0;
    double v = 0.5 * (1 - std::cos(2 * kPi * 2 * s / period + phase[0])) * 0.6 +
               0.5 * (1 - std::cos(2 * kPi * 3 * s / period + phase[1])) * 0.3 +
               0.5 * (1 - std::cos(2 * kPi * 5 * s / period + phase[2])) * 0.1;
    return hills * v * mask;
  }
  double Curvature(double s) const {
    double sum = 0;
    int n = 0;
    for (double o = -60; o <= 60; o += 10, ++n) sum += Eval(segs, s + o, circuit).k;
    return sum / n;
  }
  // Gentle: the computer-driven vehicles keep the path's height across their lanes (up to 35
  // units out), so a bank of 0.04 leaves them within 1.4 units of the road.
  double Bank(double s) const { return std::clamp(20.0 * Curvature(s), -0.04, 0.04); }
};

struct Frame {
  Vec3 centre, right, up;  // centre on the road surface; right and up across the banked road
  Vec3 dir;
};

Frame FrameAt(const Profile& p, double s) {
  Pose q = Eval(p.segs, s, p.circuit);
  double b = p.Bank(s);
  Frame f;
  f.centre = {float(q.x), float(p.Height(s) - kRideHeight), float(q.z)};
  Vec3 flatRight{float(std::sin(q.h)), 0, float(-std::cos(q.h))};
  // A left turn (positive curvature) raises the right, outer side.
  f.right = {flatRight.x * float(std::cos(b)), float(std::sin(b)), flatRight.z * float(std::cos(b))};
  f.up = {0, 1, 0};
  f.dir = {float(std::cos(q.h)), 0, float(std::sin(q.h))};
  return f;
}

Vec3 At(const Frame& f, float u) { return f.centre + f.right * u; }

// A quad whose vertices p1 -> p2 form the edge the game measures (PickEdge), front toward `out`.
void Quad(Mesh& m, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3, Vec3 out, uint32_t mat) {
  Vec3 n = Cross(m.vertices[v1] - m.vertices[v0], m.vertices[v2] - m.vertices[v0]) +
           Cross(m.vertices[v2] - m.vertices[v0], m.vertices[v3] - m.vertices[v0]);
  if (Dot(n, out) >= 0)
    m.AddFace({v0, v1, v2, v3}, mat);
  else
    m.AddFace({v3, v2, v1, v0}, mat);
}

float Distance2D(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

std::vector<TrackDesign> DefaultTrackDesigns() {
  struct Row {
    const char* name;
    const char* folder;
    bool circuit, dirt, night;
    int length;
    float hills;
  };
  static const Row kRows[] = {
      {"Anello del Lago", "Lago", true, false, false, 3200, 12},
      {"Colline Verdi", "Colline", true, false, false, 4200, 24},
      {"Porto Vecchio", "Porto", true, false, true, 3600, 8},
      {"Sterrato Rosso", "Rosso", true, true, false, 3400, 18},
      {"Strada del Passo", "Passo", false, false, false, 5200, 34},
      {"Valle Lunga", "Valle", true, false, false, 5600, 22},
      {"Circuito Notte", "Notte", true, false, true, 4000, 10},
      {"Pista del Bosco", "Bosco", true, true, false, 3800, 20},
      {"Costa Azzurra", "Costa", false, false, false, 4600, 16},
      {"Anello Veloce", "Veloce", true, false, false, 6200, 6},
      {"Deserto Giallo", "Deserto", false, true, false, 6000, 14},
      {"Monte Alto", "Monte", true, false, false, 4800, 28},
      {"Citta di Luce", "Citta", true, false, true, 3000, 6},
      {"Sentiero Antico", "Sentiero", false, true, false, 3500, 26},
      {"Pianura Grande", "Pianura", true, false, false, 7500, 10},
      {"Lungofiume", "Fiume", false, false, true, 4400, 12},
      {"Cava di Pietra", "Cava", true, true, false, 3300, 22},
      {"Autodromo Sud", "Sud", true, false, false, 5000, 14},
      {"Gran Premio Nord", "Nord", true, false, false, 8500, 18},
  };
  std::vector<TrackDesign> out;
  uint32_t seed = 11;
  for (const Row& r : kRows) {
    TrackDesign d;
    d.name = r.name;
    d.folder = std::string(r.folder) + "\\";
    d.meshFile = std::string(r.folder) + ".x";
    d.roadFile = std::string(r.folder) + ".pth";
    d.circuit = r.circuit;
    d.dirt = r.dirt;
    d.night = r.night;
    d.seed = seed++;
    d.targetLength = r.length;
    d.hills = r.hills;
    TrackLook& l = d.look;
    l.dirt = r.dirt;
    l.night = r.night;
    l.asphalt = r.dirt ? 0xFF8A6A48u : 0xFF5A5A5Eu;
    l.verge = r.dirt ? 0xFFA08858u : 0xFF3C7A32u;
    l.kerbA = r.dirt ? 0xFFC8C8C0u : 0xFFD22A24u;
    l.kerbB = 0xFFF0F0EAu;
    l.wall = 0xFF9A9A96u;
    l.sky = r.night ? 0xFF0A0E24u : 0xFF5A8CD8u;
    l.skyLow = r.night ? 0xFF1C2038u : 0xFFB8D0EEu;
    l.hills = r.dirt ? 0xFF9A7A50u : 0xFF4A7040u;
    d.skidColor = r.dirt ? 0x6A5436 : 0x202020;
    out.push_back(d);
  }
  return out;
}

TrackData BuildTrack(const TrackDesign& d) {
  TrackData t;
  t.design = d;
  Profile p;
  p.segs = MakeShape(d);
  p.circuit = d.circuit;
  p.total = TotalLength(p.segs);
  p.hills = d.hills;
  Rand r(d.seed * 31u + 5u);
  for (double& ph : p.phase) ph = r.U(0, 2 * kPi);

  // The path: point k at arc position (k - 3) x spacing; a circuit's point N meets its point 1.
  int n;
  double spacing = 1.0;
  if (d.circuit) {
    n = int(std::lround(p.total)) + 1;
    spacing = p.total / double(n - 1);
  } else {
    n = int(std::floor(p.total)) + 3;
  }
  if (n < 2010 || n > 30000) throw std::runtime_error("track " + d.name + " has a path outside 2010..30000 points");
  p.pathEnd = double(n - 3) * spacing;
  t.path.resize(size_t(n));
  for (int k = 1; k <= n; ++k) {
    double s = double(k - 3) * spacing;
    Pose q = Eval(p.segs, s, p.circuit);
    double y = p.Height(s);
    double slope = (p.Height(s + 0.5) - p.Height(s - 0.5));
    Vec3 dir = Normalized({float(std::cos(q.h)), float(slope), float(std::sin(q.h))});
    t.path[size_t(k - 1)] = {float(q.x), float(y), float(q.z), dir.x, dir.y, dir.z, 0.0f};
  }
  // Point 3 lies exactly at the origin, heading +X.
  t.path[2] = {0, 0, 0, 1, 0, 0, 0};

  // Sections of the track mesh: denser in bends, with the start line between -3 and +3.
  std::vector<double> secs;
  double from = d.circuit ? -3.0 : -560.0;
  double to = d.circuit ? p.total - 3.0 : p.pathEnd + kRunOff;
  if (!d.circuit) {
    for (double s = from; s < -3.0; s += 20.0) secs.push_back(s);
  }
  secs.push_back(-3.0);
  secs.push_back(3.0);
  for (double s = 3.0;;) {
    double k = std::fabs(Eval(p.segs, s, p.circuit).k) + std::fabs(p.Curvature(s));
    s += k > 1.0 / 900.0 ? 8.0 : 20.0;
    if (s >= to - 3.0) break;
    secs.push_back(s);
  }
  secs.push_back(to);
  std::vector<Frame> frames;
  for (double s : secs) frames.push_back(FrameAt(p, s));

  Mesh& m = t.mesh;
  const std::string roadTex = d.dirt ? "dirt.bmp" : "road.bmp";
  const uint32_t white = 0xFFFFFFFFu;
  const uint32_t matRoad = m.Mat(white, roadTex);
  const uint32_t matStart = m.Mat(white, "start.bmp");
  const uint32_t matKerb = m.Mat(white, "kerb.bmp");
  const uint32_t matVerge = m.Mat(white, "verge.bmp");
  const uint32_t matWall = m.Mat(white, "wall.bmp");
  const uint32_t matWallTop = m.Mat(0xFF9A9A96u);
  // A night race has almost no ambient light and no sun: the track glows a little, as if lit
  // by floodlights, so that the road stays readable.
  if (d.night)
    for (Material& mat : m.materials) mat.emissive = {0.32f, 0.32f, 0.3f};

  auto strip = [&](float u0, float u1, float vScale, auto matOf, float uv0, float uv1) {
    std::vector<uint32_t> a, b;
    for (size_t i = 0; i < frames.size(); ++i) {
      float v = float(secs[i]) / vScale;
      a.push_back(m.AddVertex(At(frames[i], u0), uv0, v));
      b.push_back(m.AddVertex(At(frames[i], u1), uv1, v));
    }
    for (size_t i = 0; i + 1 < frames.size(); ++i)
      // v1 -> v2 runs across the band at the far section: the game's PickEdge reads it.
      Quad(m, a[i], a[i + 1], b[i + 1], b[i], {0, 1, 0}, matOf(i));
  };
  auto roadMat = [&](size_t i) { return secs[i] >= -3.0 && secs[i + 1] <= 3.0 ? matStart : matRoad; };
  auto fixed = [](uint32_t mat) { return [mat](size_t) { return mat; }; };
  strip(-kRoadHalfWidth, kRoadHalfWidth, 40.0f, roadMat, 0.0f, 1.0f);
  strip(kRoadHalfWidth, kKerbOuter, 16.0f, fixed(matKerb), 0.0f, 1.0f);
  strip(-kKerbOuter, -kRoadHalfWidth, 16.0f, fixed(matKerb), 0.0f, 1.0f);
  strip(kKerbOuter, kWallInner, 14.0f, fixed(matVerge), 0.0f, 1.0f);
  strip(-kWallInner, -kKerbOuter, 14.0f, fixed(matVerge), 0.0f, 1.0f);

  // Walls: inner face toward the road, a top and an outer face down to the scenery ground.
  for (float side : {-1.0f, 1.0f}) {
    std::vector<uint32_t> bot, top, top2, top3, out2, gnd;
    for (size_t i = 0; i < frames.size(); ++i) {
      float v = float(secs[i]) / 20.0f;
      Vec3 base = At(frames[i], side * kWallInner);
      // On the low side of a banked bend the wall grows by the drop, so that its top stays
      // above the probes cast from a vehicle's frame.
      Vec3 up{0, kWallHeight + std::max(0.0f, frames[i].centre.y - base.y), 0};
      Vec3 outer = At(frames[i], side * (kWallInner + kWallThickness));
      bot.push_back(m.AddVertex(base, v, 1));
      top.push_back(m.AddVertex(base + up, v, 0));
      top2.push_back(m.AddVertex(base + up, 0, v));
      top3.push_back(m.AddVertex(outer + up, 1, v));
      out2.push_back(m.AddVertex(outer + up, v, 0));
      gnd.push_back(m.AddVertex({outer.x, std::min(kGroundY, outer.y), outer.z}, v, 1));
    }
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
      Vec3 inward = frames[i].right * -side;
      inward.y = 0;
      // v1 -> v2 vertical on the faces that stand upright: PickEdge 0 there.
      Quad(m, bot[i + 1], bot[i], top[i], top[i + 1], inward, matWall);
      Quad(m, top2[i], top2[i + 1], top3[i + 1], top3[i], {0, 1, 0}, matWallTop);
      Quad(m, gnd[i + 1], gnd[i], out2[i], out2[i + 1], inward * -1.0f, matWall);
    }
  }
  // A point-to-point road is closed at both ends.
  if (!d.circuit) {
    for (size_t e : {size_t(0), frames.size() - 1}) {
      const Frame& f = frames[e];
      Vec3 inward = e == 0 ? f.dir : f.dir * -1.0f;
      float w = kWallInner + kWallThickness;
      uint32_t a = m.AddVertex(At(f, -w), 0, 1), b = m.AddVertex(At(f, -w) + Vec3{0, kWallHeight, 0}, 0, 0);
      uint32_t c = m.AddVertex(At(f, w) + Vec3{0, kWallHeight, 0}, 6, 0), dd = m.AddVertex(At(f, w), 6, 1);
      // The upright edge a -> b is the one the game measures, as on the side walls: a probe
      // reads the end as a wall, not as ground to climb.
      Quad(m, dd, a, b, c, inward, matWall);
    }
  }

  // Scenery: trees and banners (I-Serie), buildings (II-Serie), kept off the road.
  auto clearOfRoad = [&](Vec3 q, float margin) {
    for (size_t i = 0; i < t.path.size(); i += 5)
      if (Distance2D(q, {t.path[i][0], 0, t.path[i][2]}) < margin) return false;
    if (!d.circuit) {
      // The road runs on beyond the path's ends.
      for (double s = -560; s < 0; s += 10)
        if (Distance2D(q, FrameAt(p, s).centre) < margin) return false;
      for (double s = p.pathEnd; s <= p.pathEnd + kRunOff; s += 10)
        if (Distance2D(q, FrameAt(p, s).centre) < margin) return false;
    }
    return true;
  };
  {
    Noise nz(d.seed * 13u + 1u);
    Mesh& s1 = t.detail1;
    uint32_t tree = s1.Mat(white, "tree.bmp");
    uint32_t banner = s1.Mat(white, "banner.bmp");
    int trees = 0;
    for (int tries = 0; tries < 2000 && trees < 140; ++tries) {
      size_t i = size_t(nz.Next() % uint32_t(t.path.size()));
      float side = nz.Unit() < 0.5f ? -1.0f : 1.0f;
      float dist = 90 + nz.Unit() * 170;
      Vec3 c{t.path[i][0] + t.path[i][5] * side * dist, 0, t.path[i][2] - t.path[i][3] * side * dist};
      if (!clearOfRoad(c, 85)) continue;
      float h = 26 + nz.Unit() * 22, w = h * 0.3f;
      float y0 = kGroundY;
      for (int k = 0; k < 2; ++k) {
        Vec3 ax = k == 0 ? Vec3{w, 0, 0} : Vec3{0, 0, w};
        std::vector<Vec3> q = {c - ax + Vec3{0, y0, 0}, c - ax + Vec3{0, y0 + h, 0}, c + ax + Vec3{0, y0 + h, 0}, c + ax + Vec3{0, y0, 0}};
        std::vector<std::array<float, 2>> uv = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
        Vec3 n = k == 0 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
        s1.AddPolygonFacing(q, n, tree, uv);
        s1.AddPolygonFacing(q, n * -1.0f, tree, uv);
      }
      ++trees;
    }
    // Floodlight masts behind the walls of a night track, their lamps glowing.
    if (d.night) {
      uint32_t mast = s1.Mat(0xFF5A5A5Eu);
      uint32_t lamp = s1.Mat(0xFFFFF0C8u);
      s1.materials[lamp].emissive = {1.0f, 0.95f, 0.8f};
      for (size_t i = 60; i + 60 < t.path.size(); i += 150) {
        float side = (i / 150) % 2 ? -1.0f : 1.0f;
        Vec3 c{t.path[i][0] + t.path[i][5] * side * 68.0f, 0, t.path[i][2] - t.path[i][3] * side * 68.0f};
        if (!clearOfRoad(c, 66)) continue;
        float y0 = kGroundY, y1 = t.path[i][1] + 30.0f;
        auto box = [&](Vec3 lo, Vec3 hi, uint32_t mat) {
          Vec3 k[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
          s1.AddPolygonFacing({k[0], k[1], k[2], k[3]}, {0, 0, -1}, mat);
          s1.AddPolygonFacing({k[4], k[5], k[6], k[7]}, {0, 0, 1}, mat);
          s1.AddPolygonFacing({k[0], k[4], k[7], k[3]}, {-1, 0, 0}, mat);
          s1.AddPolygonFacing({k[1], k[5], k[6], k[2]}, {1, 0, 0}, mat);
          s1.AddPolygonFacing({k[3], k[2], k[6], k[7]}, {0, 1, 0}, mat);
          s1.AddPolygonFacing({k[0], k[1], k[5], k[4]}, {0, -1, 0}, mat);
        };
        box({c.x - 0.6f, y0, c.z - 0.6f}, {c.x + 0.6f, y1, c.z + 0.6f}, mast);
        box({c.x - 2.5f, y1, c.z - 2.5f}, {c.x + 2.5f, y1 + 1.5f, c.z + 2.5f}, lamp);
      }
    }
    // Banners behind the walls along the start straight, facing the road.
    for (float x = -300; x <= 150; x += 150) {
      for (float side : {-1.0f, 1.0f}) {
        float z = side * -66.0f;
        std::vector<Vec3> q = {{x - 30, 2, z}, {x - 30, 14, z}, {x + 30, 14, z}, {x + 30, 2, z}};
        s1.AddPolygonFacing(q, {0, 0, side}, banner, {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
      }
    }
  }
  {
    Noise nz(d.seed * 17u + 3u);
    Mesh& s2 = t.detail2;
    uint32_t wallMat = s2.Mat(white, "building.bmp");
    uint32_t roof = s2.Mat(0xFF6E625Au);
    int built = 0;
    for (int tries = 0; tries < 1500 && built < 40; ++tries) {
      size_t i = size_t(nz.Next() % uint32_t(t.path.size()));
      float side = nz.Unit() < 0.5f ? -1.0f : 1.0f;
      float dist = 170 + nz.Unit() * 260;
      Vec3 c{t.path[i][0] + t.path[i][5] * side * dist, 0, t.path[i][2] - t.path[i][3] * side * dist};
      float hw = 14 + nz.Unit() * 16, hd = 14 + nz.Unit() * 14, h = 20 + nz.Unit() * (d.night ? 70 : 40);
      if (!clearOfRoad(c, 110 + std::max(hw, hd))) continue;
      Vec3 lo{c.x - hw, kGroundY, c.z - hd}, hi{c.x + hw, kGroundY + h, c.z + hd};
      Vec3 k[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                   {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
      float ru = hw / 16, rv = h / 40;
      std::vector<std::array<float, 2>> uv = {{0, rv}, {ru, rv}, {ru, 0}, {0, 0}};
      s2.AddPolygonFacing({k[0], k[1], k[2], k[3]}, {0, 0, -1}, wallMat, uv);
      s2.AddPolygonFacing({k[5], k[4], k[7], k[6]}, {0, 0, 1}, wallMat, uv);
      s2.AddPolygonFacing({k[4], k[0], k[3], k[7]}, {-1, 0, 0}, wallMat, uv);
      s2.AddPolygonFacing({k[1], k[5], k[6], k[2]}, {1, 0, 0}, wallMat, uv);
      s2.AddPolygonFacing({k[3], k[2], k[6], k[7]}, {0, 1, 0}, roof);
      ++built;
    }
  }

  // Textures.
  t.textures.emplace_back(roadTex, RoadTexture(d.look, d.seed));
  t.textures.emplace_back("start.bmp", StartLineTexture());
  t.textures.emplace_back("kerb.bmp", KerbTexture(d.look));
  t.textures.emplace_back("verge.bmp", VergeTexture(d.look, d.seed));
  t.textures.emplace_back("wall.bmp", WallTexture(d.look, d.seed));
  t.textures.emplace_back("Orizzont.bmp", HorizonTexture(d.look, d.seed));
  t.textures.emplace_back("Earth.bmp", EarthTexture(d.look, d.seed));
  t.textures.emplace_back("Sky.bmp", SkyTexture(d.look, d.seed));
  t.detailTextures.emplace_back("tree.bmp", TreeTexture(d.seed));
  t.detailTextures.emplace_back("banner.bmp", BannerTexture(d.seed));
  t.detailTextures.emplace_back("building.bmp", BuildingTexture(d.seed, d.night));

  // Cameras beside the road, turning to the racer. Each hands over once the racer is 350 from
  // it, so they stand at most 600 points apart: the next one is then near enough to keep him.
  const int cameras = std::clamp((n - 10 + 599) / 600, 4, 30);
  for (int c = 0; c < cameras; ++c) {
    int point = 3 + int(int64_t(n - 10) * c / cameras) + 40;
    const PathRow& row = t.path[size_t(point - 1)];
    float side = c % 2 ? -1.0f : 1.0f;
    TrackCameraSpec cam;
    cam.pathPoint = point;
    cam.offX = row[5] * side * 75.0f;
    cam.offY = 30.0f;
    cam.offZ = -row[3] * side * 75.0f;
    cam.camType = 0;
    cam.switchDist = 350;
    t.cameras.push_back(cam);
  }

  // The track list record: maps fitted into their boxes.
  float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
  for (const PathRow& row : t.path) {
    minX = std::min(minX, row[0]);
    maxX = std::max(maxX, row[0]);
    minZ = std::min(minZ, row[2]);
    maxZ = std::max(maxZ, row[2]);
  }
  qv::game::RaceTrack& rec = t.record;
  rec.NameRace = d.name;
  rec.Folder = d.folder;
  rec.MeshFile = d.meshFile;
  rec.RoadFile = d.roadFile;
  rec.TypeTrack = d.circuit ? 0 : 1;
  rec.Surface = d.dirt ? 1 : 0;
  rec.Night = d.night ? -1 : 0;
  rec.SkidColor = d.skidColor;
  rec.ScaleX = rec.ScaleY = rec.ScaleZ = 1.0f;
  // Race window map, 200 x 270: x = Z / HudDiv + HudLeft, y = X / HudDiv + 270 - HudTop.
  int hud = int(std::ceil(std::max((maxZ - minZ) / 190.0f, (maxX - minX) / 260.0f)));
  hud = std::max(hud, 1);
  rec.HudDiv = qv::Int(hud);
  rec.HudLeft = qv::Int(std::lround(5 - minZ / float(hud)));
  rec.HudTop = qv::Int(270 - std::lround(5 - minX / float(hud)));
  // Start window map, fitted into 240 x 240: x = Z / MapDiv + MapLeft, y = X / MapDiv + MapTop.
  int map = int(std::ceil(std::max((maxZ - minZ) / 230.0f, (maxX - minX) / 230.0f)));
  map = std::max(map, 1);
  rec.MapDiv = qv::Int(map);
  rec.MapLeft = qv::Int(std::lround(5 - minZ / float(map)));
  rec.MapTop = qv::Int(std::lround(5 - minX / float(map)));
  rec.OffRoadDist = qv::Int(kKerbOuter + 1);
  return t;
}


}  // namespace qv::gamegen

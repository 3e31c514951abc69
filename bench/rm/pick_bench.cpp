// One tick of the driving model's picking: the 6 fixed probes and 20 re-probes through the
// player's moving body frame, on a 200,000-face track with twenty vehicles, the player's body
// dented every tick (its hierarchy rebuilt). Reports the median and 99th percentile per tick, and
// the same rays' closest front-face hits through Embree for reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_scene.h"
#include "platform/rm/bvh.h"

#ifdef QV_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace qv::rm::bench {
namespace {

// A world-space ray and what the pick found along it. The direction is left unnormalised, with a
// view-space z of 1, so the ray parameter equals depth in the view. That is why the view's front
// and back planes serve as tnear and tfar, and why hitT can be compared with Embree's distance.
struct Ray {
  Vec3 org, dir;
  float tnear, tfar;
  float hitT;  // ours, -1 for a miss
};

// The scene both pick benchmarks share, with its state carried from tick to tick: Pose places the
// camera for the current tick, Picks dents the body and casts, and the benchmark loop then
// advances tick. The body is a visual of the camera's frame, so it moves and tilts with the view.
struct World {
  std::shared_ptr<RM> rm = RM::Create();
  std::shared_ptr<Frame> scene = rm->CreateFrame(nullptr);
  std::shared_ptr<Frame> camera = rm->CreateFrame(scene);
  std::shared_ptr<Device> device = rm->CreateDevice(std::make_shared<NullTarget>(640, 480), BackendKind::Null);
  std::shared_ptr<Viewport> view = rm->CreateViewport(device, camera, 0, 0, 640, 480);
  std::shared_ptr<MeshBuilder> track = Track(316, 300);
  std::shared_ptr<MeshBuilder> body = Vehicle({3, 2, 6}, 18, 0xFF2300AEu);
  std::vector<std::shared_ptr<MeshBuilder>> cars;
  std::vector<std::shared_ptr<Frame>> carFrames;
  uint32_t seed = 12345;
  int tick = 0;
  std::vector<Ray> rays;

  World() {
    view->SetBack(35);
    auto trackFrame = rm->CreateFrame(nullptr);
    trackFrame->AddVisual(track);
    scene->AddVisual(trackFrame);
    camera->AddVisual(body);
    for (int i = 0; i < 20; ++i) {
      auto car = Vehicle({3, 2, 6}, 10, 0xFFFF0000u);
      auto f = rm->CreateFrame(scene);
      // Cars alternate between x = -8 and 8, from z = -250 to 225 in steps of 25. Their half
      // height is 2, so a centre 2.5 above the ground leaves a gap of 0.5 there.
      float x = (i % 2) ? 8.0f : -8.0f, z = -250 + 25.0f * float(i);
      f->SetPosition(nullptr, x, TrackHeight(x, z) + 2.5f, z);
      f->AddVisual(car);
      cars.push_back(car);
      carFrames.push_back(f);
    }
  }
  // Linear congruential step, wrapping modulo 2^32. The low 8 bits are dropped, and the remaining
  // 24 fit a float exactly, so the result lies in [0, 1) and cannot round up to 1. The fixed seed
  // repeats the same sequence in each process.
  float Rand() {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
  }

  // Sets the camera for the current tick without advancing it. z runs from -250 to 229 and wraps
  // after 480 ticks, which stays inside the track's +-300. The view pitches with the ground's rise
  // over the next unit of z and sways slightly in x.
  void Pose() {
    float z = -250 + float(tick % 480);
    float y = TrackHeight(0, z) + 5.5f;
    float slope = TrackHeight(0, z + 1) - TrackHeight(0, z);
    camera->SetPosition(nullptr, 0, y, z);
    camera->SetOrientation(nullptr, 0.05f * std::sin(float(tick) / 30), slope, 1, 0, 1, 0);
  }

  // The picking work of one tick; the rays are kept for the reference.
  int Picks(bool keepRays) {
    // The crash dents move a few vertices of the body every tick.
    for (int k = 0; k < 20; ++k) {
      // Rand stays below 1, so the index is at most count - 2. x is scaled by a factor between
      // 0.99 and 1, so dents pull towards the middle plane and add up over ticks.
      int i = int(Rand() * float(body->GetVertexCount() - 1));
      Vec3 p = body->GetVertex(i);
      body->SetVertex(i, p.x * (1 - 0.01f * Rand()), p.y, p.z);
    }
    static const int probes[6][2] = {{319, 351}, {319, 351}, {2, 303}, {2, 399}, {637, 303}, {637, 399}};
    int hits = 0;
    auto pick = [&](int x, int y) {
      auto h = view->Pick(x, y);
      // Counts picks that met something, not the hits in the list, so one tick adds at most 26.
      hits += !h.empty();
      if (keepRays) {
        Mat4 cw = camera->WorldMatrix();
        // The ray through the pixel's centre, at view depth 1. For probe (319, 351): x = (319.5 -
        // 320) / 640 = -0.0008 and y = -(351.5 - 240) / 640 = -0.174, just left of centre and
        // downward. Screen y grows downward, hence the minus sign.
        Vec3 d{(float(x) + 0.5f - 320) / 640, -(float(y) + 0.5f - 240) / 640, 1};
        rays.push_back({cw.Origin(), TransformDir(d, cw), view->GetFront(), view->GetBack(), h.empty() ? -1.0f : h[0].viewZ});
      }
    };
    for (auto& p : probes) pick(p[0], p[1]);
    // The turns below accumulate on the camera. Its transform is put back afterwards because the
    // Embree benchmark reads the camera's world matrix once this returns, to place the body.
    Mat4 saved = camera->GetTransform();
    for (int r = 0; r < 20; ++r) {
      // Steps alternate in sign and grow from 0.02 to 0.10: -0.02, +0.04, -0.06, +0.08, -0.10,
      // then the same sizes with opposite signs. The running pitch goes -0.02, 0.02, -0.04 and so
      // on, and returns to zero after ten turns, so the view stays near its pose.
      camera->AddRotation(Combine::Before, 1, 0, 0, (r % 2 ? 0.02f : -0.02f) * float(r % 5 + 1));
      pick(319, 351);
    }
    camera->SetTransform(saved);
    return hits;
  }
};

// Takes a copy, so sorting leaves the caller's samples in order. The index is q times the count,
// capped at the last element: for 2000 samples, 0.5 picks index 1000 and 0.99 picks index 1980.
// The list must not be empty.
double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Built on the first call and kept for the process, so dents, seed and tick carry over from one
// benchmark to the next. Callers fetch it before their loop, which keeps construction out of the
// timing.
World& TheWorld() {
  static World w;
  return w;
}

void BM_PickTick(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<double> ms;
  int64_t hits = 0;
  for (auto _ : state) {
    w.Pose();
    // Our own clock covers the picks and dents alone. The library's reported time also includes
    // Pose and the bookkeeping around it.
    auto t0 = std::chrono::steady_clock::now();
    hits += w.Picks(false);
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    ++w.tick;
  }
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["hits_per_tick"] = double(hits) / double(ms.size());
  state.counters["track_faces"] = double(w.track->GetFaceCount());
}
// A fixed count gives the percentiles a known base: 2000 ticks pass through the 480 poses a little
// over four times.
BENCHMARK(BM_PickTick)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The dented body's share: 20 moved vertices and the rebuild of its hierarchy.
void BM_DentRebuild(benchmark::State& state) {
  // A body of its own, so this run leaves the shared world's dents alone.
  auto body = Vehicle({3, 2, 6}, 18, 0xFF2300AEu);
  uint32_t seed = 1;
  for (auto _ : state) {
    for (int k = 0; k < 20; ++k) {
      seed = seed * 1664525u + 1013904223u;
      int i = int((seed >> 8) % uint32_t(body->GetVertexCount()));
      Vec3 p = body->GetVertex(i);
      body->SetVertex(i, p.x, p.y, p.z + 0.001f);
    }
    // Asking for the hierarchy after the moves is what brings its rebuild into the measured time;
    // the sink keeps the call from being optimised away.
    benchmark::DoNotOptimize(body->GetBvh().TriangleCount());
  }
  state.counters["faces"] = double(body->GetFaceCount());
}
BENCHMARK(BM_DentRebuild)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_EMBREE
int gFrontSign = 0;  // the sign of dot(Ng, dir) for a front face in Embree's convention

// Embree calls this for candidate hits during traversal. Setting valid to 0 rejects a hit and lets
// the ray carry on to what lies behind, so the closest remaining hit is a front face. Entries not
// marked -1 are inactive and must be left untouched.
void CullBackFaces(const RTCFilterFunctionNArguments* args) {
  for (unsigned i = 0; i < args->N; ++i) {
    if (args->valid[i] != -1) continue;
    float nx = RTCHitN_Ng_x(args->hit, args->N, i), ny = RTCHitN_Ng_y(args->hit, args->N, i), nz = RTCHitN_Ng_z(args->hit, args->N, i);
    float dx = RTCRayN_dir_x(args->ray, args->N, i), dy = RTCRayN_dir_y(args->ray, args->N, i), dz = RTCRayN_dir_z(args->ray, args->N, i);
    float d = nx * dx + ny * dy + nz * dz;
    // While the sign is still 0 everything is accepted. Afterwards a product of zero, a face seen
    // edge-on, is rejected along with the back faces.
    if (gFrontSign == 0 ? false : (d * float(gFrontSign) <= 0)) args->valid[i] = 0;
  }
}

// Copies a mesh into a committed scene holding one triangle geometry. With geomOut the caller
// keeps a reference for later vertex updates; without it the reference is released and the scene's
// attachment keeps the geometry alive. Low quality also marks the scene dynamic, for the body that
// changes each tick.
RTCScene MeshScene(RTCDevice dev, const MeshBuilder& m, RTCGeometry* geomOut, RTCBuildQuality q) {
  RTCScene s = rtcNewScene(dev);
  rtcSetSceneFlags(s, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION | (q == RTC_BUILD_QUALITY_LOW ? RTC_SCENE_FLAG_DYNAMIC : RTC_SCENE_FLAG_NONE));
  rtcSetSceneBuildQuality(s, q);
  RTCGeometry g = rtcNewGeometry(dev, RTC_GEOMETRY_TYPE_TRIANGLE);
  const auto& P = m.Positions();
  auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), P.size()));
  for (size_t i = 0; i < P.size(); ++i) vb[i * 3] = P[i].x, vb[i * 3 + 1] = P[i].y, vb[i * 3 + 2] = P[i].z;
  size_t nt = 0;
  // A face with n corners gives n - 2 triangles, so it needs at least three. The fan below turns a
  // quad 0 1 2 3 into 0 1 2 and 0 2 3, which keeps the winding and therefore the front side.
  for (const auto& f : m.Faces()) nt += f.vertex.size() - 2;
  auto* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), nt));
  size_t k = 0;
  for (const auto& f : m.Faces())
    for (size_t j = 1; j + 1 < f.vertex.size(); ++j) ib[k++] = f.vertex[0], ib[k++] = f.vertex[j], ib[k++] = f.vertex[j + 1];
  rtcSetGeometryBuildQuality(g, q);
  rtcCommitGeometry(g);
  rtcAttachGeometry(s, g);
  if (geomOut) *geomOut = g;
  else rtcReleaseGeometry(g);
  rtcCommitScene(s);
  return s;
}

// Places an already committed scene in the top scene. The top scene must be committed by the
// caller before rays see it; the returned handle allows the transform to be replaced later.
RTCGeometry Instance(RTCDevice dev, RTCScene top, RTCScene inner, const Mat4& world) {
  RTCGeometry inst = rtcNewGeometry(dev, RTC_GEOMETRY_TYPE_INSTANCE);
  rtcSetGeometryInstancedScene(inst, inner);
  // Row-vector matrices stored row by row are the column-major column-vector matrices.
  rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, &world.m[0][0]);
  rtcCommitGeometry(inst);
  rtcAttachGeometry(top, inst);
  return inst;
}

// Returns the ray parameter of the nearest front-face hit, or -1 for a miss, the same convention
// as hitT.
float Cast(RTCScene top, const Ray& r) {
  RTCIntersectContext ctx;
  rtcInitIntersectContext(&ctx);
  ctx.filter = CullBackFaces;
  RTCRayHit rh{};
  rh.ray.org_x = r.org.x, rh.ray.org_y = r.org.y, rh.ray.org_z = r.org.z;
  rh.ray.dir_x = r.dir.x, rh.ray.dir_y = r.dir.y, rh.ray.dir_z = r.dir.z;
  rh.ray.tnear = r.tnear, rh.ray.tfar = r.tfar;
  rh.ray.mask = ~0u;
  // Must be invalid before the cast: Embree leaves it alone on a miss, which is how the return
  // below tells the two cases apart. On a hit it shortens tfar to the hit distance.
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(top, &ctx, &rh);
  return rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1.0f : rh.ray.tfar;
}

void BM_PickTickEmbree(benchmark::State& state) {
  World& w = TheWorld();
  RTCDevice dev = rtcNewDevice("threads=1");
  RTCScene top = rtcNewScene(dev);
  rtcSetSceneFlags(top, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION | RTC_SCENE_FLAG_DYNAMIC);
  RTCScene trackScene = MeshScene(dev, *w.track, nullptr, RTC_BUILD_QUALITY_HIGH);
  Instance(dev, top, trackScene, Mat4{});
  for (size_t i = 0; i < w.cars.size(); ++i) Instance(dev, top, MeshScene(dev, *w.cars[i], nullptr, RTC_BUILD_QUALITY_MEDIUM), w.carFrames[i]->WorldMatrix());
  RTCGeometry bodyGeom;
  RTCScene bodyScene = MeshScene(dev, *w.body, &bodyGeom, RTC_BUILD_QUALITY_LOW);
  RTCGeometry bodyInst = Instance(dev, top, bodyScene, w.camera->WorldMatrix());
  rtcCommitScene(top);
  {
    // Which sign Embree's geometric normal has on a front face: cast straight down at the track.
    gFrontSign = 0;
    // This context has no filter, so the probe ray meets the track whichever way its faces count.
    // It starts at y = 100 above the origin, where the track's height is 0.
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit rh{};
    rh.ray.org_y = 100, rh.ray.dir_y = -1, rh.ray.tfar = 1000, rh.ray.mask = ~0u;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(trackScene, &ctx, &rh);
    gFrontSign = (rh.hit.Ng_y * -1.0f) > 0 ? 1 : -1;
  }

  std::vector<double> ms, raysMs;
  int64_t agree = 0, total = 0;
  for (auto _ : state) {
    // Our own picks run untimed here: they dent the body and supply the rays and hit depths that
    // Embree is compared with.
    state.PauseTiming();
    w.rays.clear();
    w.Pose();
    w.Picks(true);
    ++w.tick;
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    // The same work: the dented body's vertices and pose, then the 26 rays.
    auto* vb = static_cast<float*>(rtcGetGeometryBufferData(bodyGeom, RTC_BUFFER_TYPE_VERTEX, 0));
    const auto& P = w.body->Positions();
    for (size_t i = 0; i < P.size(); ++i) vb[i * 3] = P[i].x, vb[i * 3 + 1] = P[i].y, vb[i * 3 + 2] = P[i].z;
    rtcUpdateGeometryBuffer(bodyGeom, RTC_BUFFER_TYPE_VERTEX, 0);
    // Commits go from the inside out: the geometry, its scene, the instance, then the top scene,
    // since each outer level is built from the bounds of the one within.
    rtcCommitGeometry(bodyGeom);
    rtcCommitScene(bodyScene);
    Mat4 cw = w.camera->WorldMatrix();
    rtcSetGeometryTransform(bodyInst, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, &cw.m[0][0]);
    rtcCommitGeometry(bodyInst);
    rtcCommitScene(top);
    auto tr = std::chrono::steady_clock::now();
    std::vector<float> got;
    got.reserve(w.rays.size());
    for (const Ray& r : w.rays) got.push_back(Cast(top, r));
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    raysMs.push_back(std::chrono::duration<double, std::milli>(t1 - tr).count());
    for (size_t i = 0; i < got.size(); ++i) {
      ++total;
      // Agreement is a miss on both sides or depths within 0.001. A miss against a hit differs by
      // at least 1, as -1 against a depth of zero or more, so it cannot pass.
      agree += (got[i] < 0 && w.rays[i].hitT < 0) || std::fabs(got[i] - w.rays[i].hitT) < 1e-3f;
    }
  }
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["rays_only_median_ms"] = Percentile(raysMs, 0.5);
  state.counters["same_closest_hit"] = double(agree) / double(total);
  rtcReleaseScene(top);
  rtcReleaseDevice(dev);
}
BENCHMARK(BM_PickTickEmbree)->Iterations(2000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace qv::rm::bench

BENCHMARK_MAIN();

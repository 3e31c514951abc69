// A full race frame offscreen on Mesa (llvmpipe, LP_NUM_THREADS=8): main view, mirror pass with
// its 200 x 100 read-back, and the overlay composite, of a 50,000-triangle lit, fogged, textured
// track with twenty vehicles, at 640 x 480 and 1024 x 768.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bench_scene.h"
#include "support/gl_test_context.h"

namespace qv::rm::bench {
namespace {

// The overlay canvas drawn over the 3D frame at flip, as the display layer composites it.
struct Overlay {
  GLuint tex = 0, prog = 0, vao = 0, vbo = 0;
  // One 0xAARRGGBB value per pixel, top row first. Zero is fully transparent and lets the 3D frame
  // show through.
  std::vector<uint32_t> pixels;
  int w, h;
  // Needs a current GL context, and a canvas at least 300 wide and 90 high for the gauge block.
  Overlay(int w_, int h_) : pixels(size_t(w_) * size_t(h_), 0), w(w_), h(h_) {
    for (int y = h - 90; y < h; ++y)
      for (int x = 0; x < 300; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = 0xC0202020u;  // the gauges
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Storage only; Composite fills it on each call.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Without this the default minifying filter expects mipmaps, and a texture with a single level
    // would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The vertical coordinate is flipped: the top edge, p.y = 1, gives 0.5 - 0.5 = 0, the first
    // row of the canvas.
    const char* vs = "#version 330 core\nlayout(location=0) in vec2 p; out vec2 uv; void main(){uv=vec2(p.x*0.5+0.5,0.5-p.y*0.5);gl_Position=vec4(p,0,1);}";
    const char* fs = "#version 330 core\nin vec2 uv; uniform sampler2D t; out vec4 c; void main(){c=texture(t,uv);}";
    GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(v, 1, &vs, nullptr);
    glShaderSource(f, 1, &fs, nullptr);
    glCompileShader(v);
    glCompileShader(f);
    prog = glCreateProgram();
    glAttachShader(prog, v);
    glAttachShader(prog, f);
    glLinkProgram(prog);
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
  }
  // Uploads the whole canvas again on each call, so the cost of a changed overlay is part of the
  // frame, then draws it as one quad over the target. Depth test and culling are off so that
  // neither can drop the quad.
  void Composite(OffscreenTarget& target) {
    target.Bind();
    glViewport(0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glUseProgram(prog);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Source alpha weighs the canvas against the frame: the gauges' 0xC0 is 192 / 255, about 75%
    // canvas and 25% scene.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
  }
};

void BM_RaceFrame(benchmark::State& state) {
  ::setenv("LP_NUM_THREADS", "8", 0);
  // The thread count is set before the context is made, because the driver reads it when it starts
  // up. The final 0 keeps a value already in the environment.
  if (!test::GLTestContext::Get()) {
    state.SkipWithError(("no GL context: " + test::GLTestContext::Error()).c_str());
    return;
  }
  const int w = int(state.range(0)), h = int(state.range(1));
  auto target = OffscreenTarget::Create(w, h);
  auto rm = RM::Create();
  auto scene = rm->CreateFrame(nullptr);
  auto camera = rm->CreateFrame(scene);
  auto rear = rm->CreateFrame(scene);
  auto device = rm->CreateDevice(target, BackendKind::OpenGL);
  auto view = rm->CreateViewport(device, camera, 0, 0, w, h);
  // The mirror shares the target's corner with the main view, which is why it is read back and
  // cleared before the main pass.
  auto mirror = rm->CreateViewport(device, rear, 0, 0, 200, 100);
  view->SetBack(1100);
  mirror->SetBack(500);
  scene->SetSceneBackgroundRGB(1, 1, 1);
  scene->SetSceneFogEnable(true);
  scene->SetSceneFogColor(0xFFF5F5F5u);
  scene->SetSceneFogParams(1, 700, 1);
  scene->AddLight(rm->CreateLightRGB(LightType::Ambient, 0.8f, 0.8f, 0.9f));
  auto sun = rm->CreateFrame(scene);
  sun->SetPosition(nullptr, 0, 1000, 0);
  // About a quarter turn around x, which tips the light's frame from level to vertical.
  sun->AddRotation(Combine::Before, 1, 0, 0, 1.57f);
  sun->AddLight(rm->CreateLightRGB(LightType::Directional, 1, 1, 1));

  const bool vertexNormals = state.range(2) != 0;
  auto track = Track(158, 300, vertexNormals);  // 49,928 triangles
  draw::Image tex(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) tex.At(x, y) = ((x / 8 + y / 8) % 2) ? 0xFF606060u : 0xFF808078u;
  track->SetTexture(std::make_shared<Texture>(tex));
  auto trackFrame = rm->CreateFrame(nullptr);
  trackFrame->AddVisual(track);
  scene->AddVisual(trackFrame);
  auto mat = rm->CreateMaterial(1);
  mat->SetSpecular(0.7f, 0.7f, 0.7f);
  mat->SetEmissive(-0.1f, -0.1f, -0.1f);
  std::vector<std::shared_ptr<Frame>> cars;
  for (int i = 0; i < 20; ++i) {
    auto car = Vehicle({3, 2, 6}, 10, 0xFF2300AEu);
    car->SetMaterial(mat);
    auto f = rm->CreateFrame(scene);
    f->AddVisual(car);
    cars.push_back(f);
  }
  Overlay overlay(w, h);

  int tick = 0;
  int64_t frames = 0;
  std::vector<uint32_t> sink(200 * 100);
  for (auto _ : state) {
    // z runs from -250 to 149 and wraps after 400 frames.
    float z = -250 + float(tick % 400);
    camera->SetPosition(nullptr, 0, TrackHeight(0, z) + 8, z);
    camera->SetOrientation(nullptr, 0, -0.05f, 1, 0, 1, 0);
    for (int i = 0; i < 20; ++i) {
      // Cars stay 10 to 238 units ahead of the camera in two lanes. Near the end of the run the
      // furthest pass the track's edge at 300 (149 + 238 = 387); TrackHeight is a formula, so they
      // still get a height.
      float cz = z + 10 + 12.0f * float(i), cx = (i % 2) ? 7.0f : -7.0f;
      cars[size_t(i)]->SetPosition(nullptr, cx, TrackHeight(cx, cz) + 2.5f, cz);
    }
    Vec3 p = camera->GetPosition(nullptr);
    rear->SetPosition(nullptr, p.x, p.y, p.z);
    // Same place as the camera, looking along -z for the mirror's view.
    rear->SetOrientation(nullptr, 0, 0, -1, 0, 1, 0);
    // The frame render's order: clear, mirror pass and read-back, clear the corner, main pass.
    view->Clear(kClearAll);
    mirror->Render(scene);
    // The read-back has to wait for the mirror pass to be drawn, so that stall is part of the
    // measured frame.
    draw::Image m = target->ReadPixels(0, 0, 200, 100);
    benchmark::DoNotOptimize(m.pixels.data());
    // Clears what the mirror pass left in the corner, so that the main pass does not draw over or
    // test against it.
    mirror->Clear(kClearAll);
    device->Update();
    view->Render(scene);
    overlay.Composite(*target);
    // GL may queue commands and return early; waiting here makes an iteration cover the drawing
    // and not just its submission.
    glFinish();
    ++tick;
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  // A car has 6 x 10 x 10 = 600 quads, or 1200 triangles, so the total is 49,928 + 24,000 =
  // 73,928. The mirror pass is not counted.
  state.counters["triangles"] = double(track->GetFaceCount() + 20 * 1200);
  device->Release();
}
// The third argument: 1 when the track's vertices carry their own normals (corners shared),
// 0 when each face gets its plane's normal (every corner its own).
BENCHMARK(BM_RaceFrame)->Args({640, 480, 0})->Args({1024, 768, 0})->Args({640, 480, 1})->Args({1024, 768, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace qv::rm::bench

BENCHMARK_MAIN();

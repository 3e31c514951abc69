/*
 * Loads vehicle models into a retained-mode world, poses and paints them, and draws one of them
 * into the target the view shows. InitPreview has to come first: it makes pvRM, the device and the
 * viewport, which PreviewOpen tests before anything is shown or rendered. ShowPreviewVehicle gets
 * a model from LoadPreviewVehicle, repaints it if needed and swaps its frame into the scene;
 * RenderPreview then turns and draws it. The state is in the header's inline variables, plus a GL
 * flag and the failure text kept here.
 */
#include "game/frontend/preview.h"

#include <exception>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/race/mesh_resources.h"
#include "platform/draw/display.h"
#include "platform/sys/error.h"
#include "platform/sys/paths.h"
#include "platform/ui/ui.h"

namespace modDX6Windowed {

namespace {

namespace v = modDeclareVar;
using qv::rm::Combine;

bool g_gl = false;
// ClosePreview leaves this text alone, so the reason outlives the cleanup InitPreview does after a
// failure.
std::string g_failure;

bool InRange(Int n) { return n >= 0 && n < kPreviewModels; }

// The GL context the preview's target belongs to is the game window's; the race makes others
// current, and the window layer draws with it between timer events.
void MakeCurrent() {
  auto& d = qv::draw::Display::Get();
  if (g_gl && d.is_open()) d.MakeCurrent();
}

// The window's context is made current before the offscreen target is created, because GL objects
// belong to the context current at that moment.
PreviewTargetChoice DefaultTarget(int w, int h) {
  auto& d = qv::draw::Display::Get();
  if (d.is_open()) {
    d.MakeCurrent();
    return {qv::rm::OffscreenTarget::Create(w, h), qv::rm::BackendKind::OpenGL};
  }
  return {std::make_shared<qv::rm::NullTarget>(w, h), qv::rm::BackendKind::Null};
}

// The body colour of vehicle n: car n and motorbike 50 + n share entry n.
Long BodyColour(Int n) {
  // Motorbike 53 gives entry 3, the same as car 3. An entry beyond ColorCar gives 0, which is
  // black.
  const int entry = n >= qv::game::kFirstMoto ? n - qv::game::kFirstMoto : n;
  return entry >= 0 && entry < int(v::ColorCar.size()) ? v::ColorCar[size_t(entry)] : 0;
}

void Bind(qv::ui::HostArea& view) {
  view.Texture = [] {
    auto* o = dynamic_cast<qv::rm::OffscreenTarget*>(pvTarget.get());
    return o ? o->ColorTexture() : 0u;
  };
  // Both callbacks look at pvTarget when they run, so the binding stays right after the target is
  // replaced or closed. A null result means an offscreen target exists and the picture is its
  // texture.
  view.Picture = [&view]() -> const qv::draw::Image* {
    if (auto* n = dynamic_cast<qv::rm::NullTarget*>(pvTarget.get())) return &n->Image();
    if (pvTarget) return nullptr;
    // Closed, or no target could be made: the view is black.
    static qv::draw::Image black;
    if (black.width != view.Width || black.height != view.Height) black = qv::draw::Image(view.Width, view.Height, 0xFF000000u);
    return &black;
  };
}

}  // namespace

bool PreviewOpen() { return pvRM && pvDevice && pvViewport; }
const std::string& PreviewFailure() { return g_failure; }

std::shared_ptr<qv::rm::Light> AddLightRGB(const FramePtr& Frame, Single Red, Single Green, Single Blue,
                                           qv::rm::LightType LightType) {
  auto light = pvRM->CreateLightRGB(LightType, Red, Green, Blue);
  Frame->AddLight(light);
  return light;
}

void InitPreview(qv::ui::HostArea& View) {
  Bind(View);
  g_failure.clear();
  try {
    pvRM = qv::rm::RM::Create();
    pvScene = pvRM->CreateFrame(nullptr);
    pvCamera = pvRM->CreateFrame(pvScene);
    pvLightFrame = pvRM->CreateFrame(pvCamera);
    pvCamera->SetPosition(pvScene.get(), 0, -5, -45);
    pvLightFrame->SetPosition(pvCamera.get(), 0, 0, 0);
    auto sun = AddLightRGB(pvLightFrame, 1, 1, 1, qv::rm::LightType::Directional);
    sun->SetUmbra(0.1f);
    sun->SetPenumbra(0.6f);
    AddLightRGB(pvScene, 0.9f, 0.9f, 0.9f, qv::rm::LightType::Ambient);
    const int w = View.Width, h = View.Height;
    pvViewport.reset();
    PreviewTargetChoice made = MakePreviewTarget ? MakePreviewTarget(w, h) : DefaultTarget(w, h);
    if (!made.target) throw qv::Error(qv::kErrInvalidCall, "The preview has no render target");
    // Set before the device is made: if a later call throws, ClosePreview needs the flag to make
    // the GL context current before it frees the target.
    g_gl = made.backend == qv::rm::BackendKind::OpenGL;
    pvTarget = made.target;
    pvDevice = pvRM->CreateDevice(pvTarget, made.backend);
    pvViewport = pvRM->CreateViewport(pvDevice, pvCamera, 0, 0, w, h);
    pvViewport->SetFront(1);
    pvDevice->SetTextureQuality(qv::rm::kTextureLinear);
    pvDevice->SetDither(false);
    pvDevice->SetQuality(qv::rm::kRenderGouraud);
    pvDevice->SetRenderMode(0);
    pvDevice->SetShades(256);
    pvDevice->RenderStateChange(qv::rm::kRenderStateCullMode, static_cast<uint32_t>(qv::rm::CullMode::None));
  } catch (const std::exception& e) {
    g_failure = e.what();
    ClosePreview();
    throw;
  }
  // A missing or unreadable background leaves the scene's black.
  try {
    auto back = pvRM->LoadTexture(qv::sys::ResolvePath(qv::game::AppFolder(), "BackPreview.bmp"));
    back->SetShades(256);
    pvScene->SetSceneBackgroundImage(back);
  } catch (const std::exception&) {
  }
}

std::shared_ptr<qv::rm::MeshBuilder> LoadMeshFile(const std::filesystem::path& folder, const std::string& FileName) {
  if (!pvRM) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: pvRM");
  auto mesh = pvRM->LoadMesh(qv::sys::ResolvePath(folder, FileName), folder);
  mesh->SetPerspective(true);
  mesh->Optimize();
  return mesh;
}

void AddPartMesh(Int N, Single X, Single Y, Single Z, const std::filesystem::path& folder, const std::string& FileName) {
  if (FileName.empty()) return;
  auto part = LoadMeshFile(folder, FileName);
  if (part->GetFaceCount() > 0) {
    if (auto t = part->GetFace(0).GetTexture()) {
      t->SetDecalTransparency(true);
      t->SetDecalTransparentColor(0xFF000000u);
    }
  }
  // The scale comes before the move, so X, Y and Z are in scaled units. At scale 30 with X 10, a
  // vertex at 1 lands on 1 * 30 + 10 = 40; the other order would give 330.
  const Single s = v::Vehicles[size_t(N)].Kind != 0 ? 35.0f : 30.0f;
  part->Scale(s, s, s);
  part->Translate(X, Y, Z);
  pvCarMesh[size_t(N)]->AddMeshBuilder(*part);
}

void LoadPreviewVehicle(Int N) {
  if (!PreviewOpen()) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: pvRM");
  if (!InRange(N)) throw qv::Error(qv::kErrSubscript, "Subscript out of range: vehicle " + std::to_string(N));
  pvMaterial = pvRM->CreateMaterial(1);
  pvMaterial->SetSpecular(1, 1, 1);
  pvMaterial->SetEmissive(-0.2f, -0.2f, -0.2f);
  const size_t n = size_t(N);
  if (pvCarMesh[n]) return;
  const qv::game::VehicleRec& car = v::Vehicles[n];
  // VehicleFolder picks the folder by a checked kind and resolves Dir inside the game folder.
  const std::filesystem::path folder = qv::race::VehicleFolder(car);
  const std::vector<uint8_t> bytes = qv::race::MeshResourceBytes("CAR", car.Files.MeshFile, folder);
  auto mesh = pvRM->CreateMeshBuilder();
  mesh->LoadFromMemory(bytes, folder, car.Files.MeshFile);
  mesh->SetPerspective(true);
  mesh->Optimize();
  // Stored before the parts are merged because AddPartMesh and SetPreviewColor reach the mesh
  // through pvCarMesh. A stored mesh also makes the next load of N return early.
  pvCarMesh[n] = mesh;
  mesh->SetMaterial(pvMaterial);
  // The body is scaled and moved before any part is merged; later, the parts, which bring their
  // own scale, would be scaled twice.
  mesh->Scale(30, 30, 30);
  mesh->Translate(0, -2, -1);
  // Three x, y, z triples: 0 to 2 place Wheel1File, 3 to 5 Wheel2File and 6 to 8 Wheel3File.
  const auto& p = car.WheelPos;
  AddPartMesh(N, p[6], p[7], p[8], folder, car.Files.Wheel3File);
  AddPartMesh(N, p[0], p[1], p[2], folder, car.Files.Wheel1File);
  if (car.Kind == 0) AddPartMesh(N, p[3], p[4], p[5], folder, car.Files.Wheel2File);
  // Painted after the merge, so faces in the marker colour on the parts take the body colour too.
  SetPreviewColor(N, kPaintMarker);
  for (int f = 0; f < mesh->GetFaceCount(); ++f) {
    qv::rm::Face face = mesh->GetFace(f);
    if (face.GetColor() == 0xFFFF0000u) face.SetColor(0xFFFAFAFAu);
  }
  auto frame = pvRM->CreateFrame(nullptr);
  frame->AddVisual(mesh);
  mesh->Translate(0, 0, 12.4f);
  // Combine::Before applies a new rotation ahead of those already there, so the turn is about the
  // model's own y axis and the tilt is kept. RenderPreview adds its 0.01 steps the same way, about
  // 628 to a full turn.
  frame->AddRotation(Combine::Before, 1, 0, 0, -0.4f);
  frame->AddRotation(Combine::Before, 0, 1, 0, 2.5f);
  // Stored last, so a frame here means the load went through to the end; showing and turning test
  // the frame, not the mesh.
  pvCarFrame[n] = frame;
}

void SetPreviewColor(Int N, Long OldColor) {
  if (!pvRM || !InRange(N) || !pvCarMesh[size_t(N)]) return;
  auto& mesh = *pvCarMesh[size_t(N)];
  // Faces are found by exact colour with full alpha: 0x2300AE is looked up as 0xFF2300AE. The new
  // colour therefore has to be kept in pvCarPaint, or the next repaint could not find these faces.
  const uint32_t key = 0xFF000000u | (static_cast<uint32_t>(OldColor) & 0xFFFFFFu);
  const uint32_t body = static_cast<uint32_t>(BodyColour(N)) & 0xFFFFFFu;
  const float r = float((body >> 16) & 0xFF) / 255.0f, g = float((body >> 8) & 0xFF) / 255.0f,
              b = float(body & 0xFF) / 255.0f;
  for (int f = 0; f < mesh.GetFaceCount(); ++f) {
    qv::rm::Face face = mesh.GetFace(f);
    if (face.GetColor() == key) face.SetColorRGB(r, g, b);
  }
  pvCarPaint[size_t(N)] = static_cast<Long>(body);
}

void ShowPreviewVehicle(Int N) {
  if (!PreviewOpen()) return;
  try {
    LoadPreviewVehicle(N);
  } catch (const std::exception&) {
  }
  // A model of the other kind that shares the colour entry may have been painted before a step.
  if (InRange(N) && pvCarMesh[size_t(N)] && pvCarPaint[size_t(N)] != (BodyColour(N) & 0xFFFFFF))
    SetPreviewColor(N, pvCarPaint[size_t(N)]);
  // The old frame leaves even if N has none, so a failed load shows an empty scene and not the
  // previous vehicle. If N is already shown, its frame is taken out and put back, not added twice.
  if (InRange(ShownCar) && pvCarFrame[size_t(ShownCar)]) pvScene->DeleteChild(pvCarFrame[size_t(ShownCar)]);
  if (InRange(N) && pvCarFrame[size_t(N)]) pvScene->AddChild(pvCarFrame[size_t(N)]);
  ShownCar = N;
}

void RenderPreview(Int N) {
  if (!PreviewOpen()) return;
  if (InRange(N) && pvCarFrame[size_t(N)]) pvCarFrame[size_t(N)]->AddRotation(Combine::Before, 0, 1, 0, 0.01f);
  try {
    MakeCurrent();
    pvViewport->Clear(qv::rm::kClearTarget | qv::rm::kClearZBuffer);
    pvViewport->Render(pvScene);
    pvDevice->Update();
  } catch (const std::exception&) {
  }
}

void ClosePreview() {
  // The context must be current while the target is freed, and MakeCurrent depends on g_gl, which
  // is why the flag is cleared last. Viewport and device go before the target they draw on, and
  // pvRM goes after the objects it made.
  MakeCurrent();
  pvViewport.reset();
  if (pvDevice) pvDevice->Release();
  pvDevice.reset();
  pvTarget.reset();
  for (auto& f : pvCarFrame) f.reset();
  for (auto& m : pvCarMesh) m.reset();
  pvCarPaint.fill(0);
  pvMaterial.reset();
  pvLightFrame.reset();
  pvCamera.reset();
  pvScene.reset();
  pvRM.reset();
  g_gl = false;
}

qv::draw::Image PreviewPicture() {
  if (!PreviewOpen()) return {};
  if (auto* o = dynamic_cast<qv::rm::OffscreenTarget*>(pvTarget.get())) {
    MakeCurrent();
    return o->ReadPixels();
  }
  if (auto* n = dynamic_cast<qv::rm::NullTarget*>(pvTarget.get())) return n->Image();
  return {};
}

}  // namespace modDX6Windowed

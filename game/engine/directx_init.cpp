/*
 * Takes the display for a race, builds the 3D objects on it and gives both back. Build fills the
 * shared race objects in steps that depend on one another: surfaces, 3D object, device, scene
 * frames, viewport. InitDirectX wraps it, so that a failure at any step runs the same give-back
 * and release as CloseDirectX uses. The device draws offscreen, and TargetFrame lends that picture
 * to the back buffer. The mirror view is made later, on top of a finished set-up.
 */
#include "game/engine/directx_init.h"

#include <algorithm>

#include "game/data/mod_declare_var.h"
#include "game/engine/mod_get_drv.h"
#include "game/sound/mod_sound3d.h"
#include "platform/draw/display.h"
#include "platform/rm/rm.h"
#include "platform/sys/cursor.h"

namespace modDirectxInit {

using namespace modDeclareVar;

namespace {

// The device's offscreen picture as the back buffer's 3D frame: composited under the overlay at
// every flip and read back where the game reads the back buffer.
class TargetFrame : public qv::draw::FrameSource {
 public:
  explicit TargetFrame(std::shared_ptr<qv::rm::OffscreenTarget> target) : target_(std::move(target)) {}
  int width() const override { return target_->Width(); }
  int height() const override { return target_->Height(); }
  unsigned gl_texture() const override { return target_->ColorTexture(); }
  void ReadPixels(qv::draw::Image& out) override { out = target_->ReadPixels(); }
  // The mirror pass reads only its corner: reading the whole frame each tick cost more than
  // the corner's render.
  void ReadRegion(qv::draw::Image& out, int x, int y, int w, int h) override {
    // The image keeps the whole frame's size, so the region lands at its frame coordinates and a
    // caller can go on using those. Pixels outside it keep what an image of the right size already
    // held.
    const int fw = target_->Width(), fh = target_->Height();
    if (out.width != fw || out.height != fh) out = qv::draw::Image(fw, fh);
    const int x0 = std::clamp(x, 0, fw), y0 = std::clamp(y, 0, fh);
    // The part cut off at the left or top is taken from the size too: x = -10 with w = 50 gives x0
    // = 0 and a width of 40.
    const qv::draw::Image part = target_->ReadPixels(x0, y0, w - (x0 - x), h - (y0 - y));
    for (int row = 0; row < part.height; ++row)
      std::copy_n(part.pixels.begin() + size_t(row) * size_t(part.width), part.width,
                  out.pixels.begin() + size_t(y0 + row) * size_t(fw) + size_t(x0));
  }
  bool reads_regions() const override { return true; }
  // Whoever renders, the next read sees it.
  uint64_t version() const override { return ++reads_; }

 private:
  std::shared_ptr<qv::rm::OffscreenTarget> target_;
  mutable uint64_t reads_ = 0;
};

// The probe may throw; it runs inside Build, so its error is undone like that of a real step.
void Step(int n) {
  if (StepProbe) StepProbe(n);
}

// OpenGL calls act on the thread's current context, so this comes before GL objects are made or
// released. Headless, or with the window closed, it does nothing.
void MakeGLCurrent() {
  auto& display = qv::draw::Display::Get();
  if (ddRace && ddRace->backend() == qv::draw::DirectDraw::Backend::kDisplay && display.is_open())
    display.MakeCurrent();
}

void GiveDisplayBack() {
  if (!ddRace) return;
  ddRace->RestoreAllSurfaces();
  ddRace->FlipToGDISurface();
  ddRace->RestoreDisplayMode();
  ddRace->SetCooperativeLevel(qv::draw::kCoopNormal);
}

// Users go before what they use: frames and viewports, then the device, the 3D object, the
// surfaces and last ddRace. Resetting an empty pointer does nothing, so this also works on a
// half-built set-up and on a second call.
void ReleaseGraphics() {
  MakeGLCurrent();
  for (size_t r = 0; r < 10; ++r) {
    for (auto& w : FrWheel) w[r].reset();
    for (auto& s : FrSteer) s[r].reset();
    for (auto& l : FrLeg) l[r].reset();
  }
  frRotorMain.reset();
  frRotorTail.reset();
  frCamera.reset();
  frRearCamera.reset();
  frScene.reset();
  // Racers have entries 0 to 10, one more than the wheels and legs above; the size check keeps
  // MbRacer within its own length.
  for (size_t r = 0; r <= 10; ++r) {
    FrRacer[r].reset();
    if (r < MbRacer.size()) MbRacer[r].reset();
    ShRacer[r].reset();
  }
  frSun.reset();
  frBackGround.reset();
  ddsMirror.reset();
  ddsStrum.reset();
  ddsMap.reset();
  dxViewport.reset();
  dxMirrorView.reset();
  if (dxDevice) dxDevice->Release();
  dxDevice.reset();
  dxRM.reset();
  ddsBack.reset();
  ddsPrimary.reset();
  ddRace.reset();
}

void Build(Long width, Long height, Long bits, Int driver) {
  Step(1);  // the window: the display's full screen puts it over everything
  Step(2);
  ddRace = qv::draw::DirectDraw::Create(DisplayBackend);
  Step(3);
  ddRace->SetCooperativeLevel(qv::draw::kCoopFullScreen | qv::draw::kCoopExclusive);
  Step(4);
  ddRace->SetDisplayMode(width, height, bits);
  Step(5);
  ddsPrimary = ddRace->CreatePrimary(1, UseVideoMem != 0);
  ddsBack = ddsPrimary->GetAttachedSurface();
  Step(6);
  // Right and bottom are the last pixels inside the screen: 640 x 480 gives 639 and 479.
  ScreenRect = {0, 0, width - 1, height - 1};
  ScreenW = width;
  ScreenH = height;
  Step(7);
  dxRM = qv::rm::RM::Create();
  Step(8);
  const modGetDrv::DriverGuid& guid = modGetDrv::DriverFor(driver);
  const bool gl = modGetDrv::KindOf(guid) == modGetDrv::DeviceKind::kOpenGL &&
                  ddRace->backend() == qv::draw::DirectDraw::Backend::kDisplay && qv::draw::Display::Get().is_open();
  // OpenGL needs a matching driver entry, the display backend and an open window. In other cases a
  // null device of the same size stands in, so the later steps run unchanged without drawing.
  if (gl) {
    MakeGLCurrent();
    auto target = qv::rm::OffscreenTarget::Create(width, height);
    dxDevice = dxRM->CreateDevice(target, qv::rm::BackendKind::OpenGL);
    // Without this the back buffer would hold only the overlay, since the scene is rendered into
    // the offscreen target.
    ddsBack->AttachFrame(std::make_shared<TargetFrame>(target));
  } else {
    dxDevice = dxRM->CreateDevice(std::make_shared<qv::rm::NullTarget>(width, height), qv::rm::BackendKind::Null);
  }
  Step(9);
  dxRM->SetDefaultTextureColors(65536);
  dxRM->SetDefaultTextureShades(1);
  Step(10);
  frScene = dxRM->CreateFrame(nullptr);
  frCamera = dxRM->CreateFrame(frScene);
  frRearCamera = dxRM->CreateFrame(frScene);
  Step(11);
  dxDevice->SetTextureQuality(qv::rm::kTextureLinear);
  dxDevice->SetDither(false);
  dxDevice->SetQuality(qv::rm::kRenderGouraud);
  dxDevice->SetShades(static_cast<uint32_t>(Shades));
  dxDevice->SetRenderMode(0);
  if (CullingOn) dxDevice->RenderStateChange(qv::rm::kRenderStateCullMode, static_cast<uint32_t>(qv::rm::kCullingOnMode));
  Step(12);
  dxViewport = dxRM->CreateViewport(dxDevice, frCamera, 0, 0, dxDevice->GetWidth(), dxDevice->GetHeight());
  Step(13);
  frScene->SetSceneBackgroundRGB(0.8f, 1, 1);
}

}  // namespace

void InitDirectX(Long width, Long height, Long bits, Int driver) {
  try {
    Build(width, height, bits, driver);
  } catch (...) {
    // The display goes back first, because ReleaseGraphics drops the ddRace it is given back
    // through.
    GiveDisplayBack();
    ReleaseGraphics();
    qv::sys::EnsureCursorShown();
    throw;
  }
}

// The order matters: sound and the window's picture go while the race objects still exist, then
// the desktop comes back, then the objects are released.
void CloseDirectX() {
  qv::sys::EnsureCursorShown();
  if (ReleaseSound)
    ReleaseSound();
  else
    modSound3D::ReleaseSound3D();
  if (ClearRacePicture) ClearRacePicture();
  GiveDisplayBack();
  ReleaseGraphics();
}

void ToggleMirror() {
  if (dxMirrorView) {
    dxMirrorView.reset();
    MirrorMode = 0;
    return;
  }
  if (!dxRM || !dxDevice || !frRearCamera) throw qv::Error(qv::kErrInvalidCall, "Object variable not set");
  // Mode 2, the overhead view, has to be set before switching on to be kept; switching off puts
  // the mode back to 0.
  if (MirrorMode != 2) MirrorMode = 1;
  dxMirrorView = dxRM->CreateViewport(dxDevice, frRearCamera, 0, 0, 100, 50);
  dxMirrorView->SetFront(1);
  dxMirrorView->SetBack(500);
  // The view starts at 100 x 50 and grows with the quality: 150 x 75 at 1, 200 x 100 at 2. Quality
  // 2 also sees as far as DistView instead of 500.
  switch (QualityMode) {
    case 1: dxMirrorView->Configure(0, 0, 150, 75); break;
    case 2: dxMirrorView->Configure(0, 0, 200, 100); break;
    default: dxMirrorView->Configure(0, 0, 100, 50); break;
  }
  if (QualityMode == 2) dxMirrorView->SetBack(DistView);
}

void SetTopMostPopup() {
  auto& display = qv::draw::Display::Get();
  if (display.is_open()) display.Show();
}

}  // namespace modDirectxInit

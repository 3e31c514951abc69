/*
 * Renders one race frame and turns a failure into an orderly end of the race. The mirror picture
 * is rendered first, into a corner of the same target as the main view, and copied to ddsMirror;
 * the corner is then cleared and the main scene drawn over it. The overlay comes last.
 */
#include "game/data/mod_declare_var.h"
#include "game/engine/directx_init.h"
#include "game/engine/frame_render.h"
#include "platform/draw/message_box.h"
#include "platform/rm/rm.h"

namespace modBackGround {

using namespace modDeclareVar;
using qv::rm::Combine;

namespace {

void ClearView(qv::rm::Viewport& vp) {
  vp.Clear(qv::rm::kClearAll);
  // A viewport clear also takes the overlay away inside it, so that nothing piles up.
  if (ddsBack) ddsBack->ClearOverlay(vp.GetX(), vp.GetY(), vp.GetWidth(), vp.GetHeight());
}

void MirrorPass() {
  qv::rm::Viewport& mirror = *dxMirrorView;
  const qv::rm::Vec3 P = frCamera->GetPosition(frScene.get());
  qv::rm::Vec3 D{}, U{};
  frCamera->GetOrientation(frScene.get(), &D, &U);
  if (MirrorMode == 1) {
    frRearCamera->SetPosition(frScene.get(), P.x, P.y, P.z);
    // Reversing the direction but keeping the up vector looks straight back without rolling the
    // picture.
    frRearCamera->SetOrientation(frScene.get(), -D.x, -D.y, -D.z, U.x, U.y, U.z);
    frRearCamera->AddTranslation(Combine::Before, 0, 0, 30);
  } else {
    frRearCamera->SetOrientation(frScene.get(), D.x, D.y, D.z, 0, 1, 0);
    frRearCamera->SetPosition(frScene.get(), P.x, P.y + 350, P.z);
    frRearCamera->AddRotation(Combine::Before, 1, 0, 0, 1.57f);
    frRearCamera->AddTranslation(Combine::Before, 0, 50, 0);
  }
  mirror.Render(frScene);
  const int w = mirror.GetWidth(), h = mirror.GetHeight();
  if (!ddsMirror || !ddsBack) throw qv::Error(qv::kErrInvalidCall, "Object variable not set");
  qv::draw::Canvas& to = ddsMirror->GetDC();
  try {
    qv::draw::Canvas& from = ddsBack->GetDC();
    // A negative source width reads the columns from right to left, swapping the sides as a mirror
    // does: with w = 100, from column 99 down to 0. The overhead view is copied unflipped.
    if (MirrorMode == 1)
      to.StretchBlt(0, 0, 200, 100, from, w - 1, 0, -w, h);
    else
      to.StretchBlt(0, 0, 200, 100, from, 0, 0, w, h);
    ddsBack->ReleaseDC();
  } catch (...) {
    ddsMirror->ReleaseDC();
    throw;
  }
  ddsMirror->ReleaseDC();
  ClearView(mirror);
}

// RenderScene uses these objects unchecked, so a direct caller must have them set.
void Frame() {
  if (!dxViewport || !dxDevice || !frScene || !frCamera) throw qv::Error(qv::kErrInvalidCall, "Object variable not set");
  RenderScene();
  DrawOverlay();
}

}  // namespace

void RenderScene() {
  ClearView(*dxViewport);
  if (MirrorMode > 0 && dxMirrorView) MirrorPass();
  dxDevice->Update();
  dxViewport->Render(frScene);
}

bool RenderFrame(Int reset) {
  if (reset != 0) {
    LastClockSecond = -1;
    CheckMessageFrames = 0;
    return true;
  }
  // After a failed frame the race's objects are gone; that failure has been reported already.
  if (!ddRace && !dxViewport) return false;
  try {
    Frame();
    return true;
  } catch (const std::exception& e) {
    // The desktop first: a message box inside the race's full screen would look like a hang.
    const std::string text = e.what();
    // CloseDirectX empties ddRace and dxViewport, which makes later calls return false without a
    // second message.
    modDirectxInit::CloseDirectX();
    qv::draw::MsgBox(text, qv::draw::kDefaultMessageTitle, qv::draw::MsgIcon::kCritical);
    return false;
  }
}

}  // namespace modBackGround

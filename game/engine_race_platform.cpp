/*
 * Carries out the race's requests for display, scene, sound and input on the shared objects of
 * modDeclareVar. InitDirectX comes first; the scene is then built in steps that lean on each
 * other: AddLights before shadows and sun, LoadRacerBody before MakeRacerFrame, LoadTrack before
 * LoadScenery and ShowTrack. Drawing goes to the back buffer, mostly through OnBack, and Flip
 * brings it to the screen. Sink passes window input to the race window, RunRaceWindow drives that
 * window by a timer, and CloseDirectX drops what the race built.
 */
#include "game/engine_race_platform.h"

#include <algorithm>
#include <cmath>

#include "game/data/drawing_helpers.h"
#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/background.h"
#include "game/engine/directx_init.h"
#include "game/engine/frame_render.h"
#include "game/engine/mesh_helpers.h"
#include "game/engine/mod_font.h"
#include "game/engine/picks.h"
#include "game/engine/surfaces.h"
#include "game/engine/wheels.h"
#include "game/frontend/music.h"
#include "game/race/joystick.h"
#include "game/sound/mod_sound3d.h"
#include "platform/draw/bmp.h"
#include "platform/draw/canvas.h"
#include "platform/draw/message_box.h"
#include "platform/draw/picture_box.h"
#include "platform/draw/surface.h"
#include "platform/rm/device.h"
#include "platform/rm/rm.h"
#include "platform/rm/scene.h"
#include "platform/sound/direct_sound.h"
#include "platform/sys/error.h"
#include "platform/sys/events.h"
#include "platform/sys/joystick.h"
#include "platform/sys/paths.h"

namespace qv::race {

using namespace modDeclareVar;

// A racer's body mesh as the lights see it.
class EngineRacePlatform::Body : public BodyFaces {
 public:
  explicit Body(std::shared_ptr<qv::rm::MeshBuilder> mesh) : mesh_(std::move(mesh)) {}
  int FaceCount() const override { return mesh_->GetFaceCount(); }
  uint32_t FaceColor(int face) const override { return mesh_->GetFace(face).GetColor(); }
  void SetFaceColorRGB(int face, float r, float g, float b) override { mesh_->GetFace(face).SetColorRGB(r, g, b); }

 private:
  // Shared with MbRacer, so a face coloured here changes the mesh that the racer's frame shows.
  std::shared_ptr<qv::rm::MeshBuilder> mesh_;
};

// Input of the game window goes to the race window's handlers.
class EngineRacePlatform::Sink : public qv::sys::EventSink {
 public:
  explicit Sink(EngineRacePlatform& p) : p_(p) {}
  void KeyDown(int key, int shift) override {
    // Without a race window the event is dropped; the other handlers do the same.
    if (auto* w = p_.window()) w->Form_KeyDown(static_cast<Int>(key), static_cast<Int>(shift));
  }
  void KeyUp(int key, int shift) override {
    if (auto* w = p_.window()) w->Form_KeyUp(static_cast<Int>(key), static_cast<Int>(shift));
  }
  void MouseDown(int button, int shift, int x, int y) override {
    if (auto* w = p_.window())
      w->Form_MouseDown(static_cast<Int>(button), static_cast<Int>(shift), static_cast<Single>(x), static_cast<Single>(y));
  }
  void CloseRequested() override {
    if (auto* w = p_.window()) w->Form_CloseRequested();
  }

 private:
  // The platform owns its sink, so this reference holds as long as the sink exists.
  EngineRacePlatform& p_;
};

namespace {

qv::snd::MediaPlayer& Player(qv::game::SetUpSound& s, MediaPlayer p) {
  switch (p) {
    case MediaPlayer::kTurbo: return s.MediaPlayer2;
    case MediaPlayer::kMenuMusic: return s.MediaPlayer1;
    // Sirens are numbered from kSiren0, which gives element 0, the next one element 1. A value
    // outside the array, below kSiren0 included, makes at() throw.
    default: return s.wmPoliceEff.at(static_cast<size_t>(static_cast<int>(p) - static_cast<int>(MediaPlayer::kSiren0)));
  }
}

qv::draw::Surface& Back() {
  // Raises an error the race can report when drawing is asked for while no display is open.
  if (!ddsBack) throw qv::Error(qv::kErrInvalidCall, "The race display is closed");
  return *ddsBack;
}

// Draws on the back buffer's device context, giving the hold back on every way out.
template <typename F>
void OnBack(F&& f) {
  auto& back = Back();
  auto& dc = back.GetDC();
  try {
    f(dc);
  } catch (...) {
    back.ReleaseDC();
    throw;
  }
  back.ReleaseDC();
}

void PlaceFrame(const std::shared_ptr<qv::rm::Frame>& frame, const Pose& p) {
  // An empty frame is passed over, so a pose may be given for a racer or camera that does not
  // exist.
  if (!frame) return;
  // Direction and position are both given relative to the scene, whatever parent the frame has.
  frame->SetOrientation(frScene.get(), p.Front.X, p.Front.Y, p.Front.Z, p.Up.X, p.Up.Y, p.Up.Z);
  frame->SetPosition(frScene.get(), p.Pos.X, p.Pos.Y, p.Pos.Z);
}

}  // namespace

// Sets two global hooks: the display layer's sound release, which then reaches the 3D sound
// module, and the event sink. The sink only stores the reference to this object, so it may be made
// before construction ends.
EngineRacePlatform::EngineRacePlatform(qv::game::SetUpSound& sound) : sound_(sound), sink_(std::make_unique<Sink>(*this)) {
  modDirectxInit::ReleaseSound = [] { modSound3D::ReleaseSound3D(); };
  qv::sys::SetEventSink(sink_.get());
}

EngineRacePlatform::~EngineRacePlatform() {
  // Cleared only while it is still this object's sink, so that a platform made later keeps its
  // own.
  if (qv::sys::CurrentEventSink() == sink_.get()) qv::sys::SetEventSink(nullptr);
}

const qv::draw::Canvas& EngineRacePlatform::IntroPicture() { return Picture("Intro.bmp"); }

// Loads each picture on first use and keeps it under its name. Every canvas sits in its own
// allocation, so a returned reference stays good while the list grows, but ends when the entry is
// erased, as InitDirectX does with the intro picture. Drawing on the result changes the kept copy.
qv::draw::Canvas& EngineRacePlatform::Picture(const std::string& name) {
  for (auto& [n, c] : pictures_)
    if (n == name) return *c;
  auto image = qv::draw::LoadBmp(qv::sys::ResolvePath(qv::game::AppFolder(), "Gfx\\" + name));
  pictures_.emplace_back(name, std::make_unique<qv::draw::Canvas>(std::move(image)));
  return *pictures_.back().second;
}

void EngineRacePlatform::InitDirectX(Long width, Long height, Int bits, Int driver) {
  // Each race prints its intro texts on the intro picture as loaded, not over the last race's.
  std::erase_if(pictures_, [](const auto& p) { return p.first == "Intro.bmp"; });
  // The window's pictures first: a missing one stops the race before the display is taken.
  for (const char* name : {"Intro.bmp", "Strum2.bmp", "Semaforo0.bmp", "Semaforo1.bmp", "Semaforo2.bmp", "Multa.bmp"})
    Picture(name);
  // Loads Dig00.bmp to Dig13.bmp; the number is the glyph index that PrintDigits looks up. Each
  // entry is a new canvas made from the kept picture's image.
  for (int k = 0; k < 14; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "Dig%02d.bmp", k);
    modBackGround::picDig[static_cast<size_t>(k)] = std::make_shared<qv::draw::Canvas>(Picture(name).image());
  }
  modDirectxInit::InitDirectX(width, height, bits, driver);
}

void EngineRacePlatform::CloseDirectX() {
  // Texts still waiting for a flip are dropped here, so they cannot turn up on the next race's
  // first frame.
  windowText_.clear();
  windowFontSize_ = kWindowFontSize;
  modDirectxInit::CloseDirectX();
  // The pointers that LoadRacerBody handed out end here.
  bodies_.clear();
  pointLight_.reset();
  material_.reset();
  trackFrame_.reset();
}

void EngineRacePlatform::ShowMouseCursor(bool on) { modDeclareVar::ShowMouseCursor(on ? -1 : 0); }

void EngineRacePlatform::ShowMessage(const std::string& text) {
  qv::draw::MsgBox(text, qv::draw::kDefaultMessageTitle, qv::draw::MsgIcon::kCritical);
}

void EngineRacePlatform::ShowMessageBox(const std::string& text, MessageStyle style) {
  qv::draw::MsgBox(text, qv::draw::kDefaultMessageTitle,
                   style == MessageStyle::kCritical ? qv::draw::MsgIcon::kCritical : qv::draw::MsgIcon::kNone);
}

void EngineRacePlatform::IntroText(Int x, Int y, Long colour, const std::string& text) {
  // "tahoma" 16 points on the 1024 x 768 intro picture.
  modFont::PrintFontText(Picture("Intro.bmp"), x, y, text, colour, 0, 0, 21, "tahoma", 0, 0, 0, 400);
}

void EngineRacePlatform::ShowIntro(bool on) {
  if (!on) return;  // the race's frames cover it from the first one on
  auto& intro = Picture("Intro.bmp");
  // Stretches the picture from its own size to the whole screen.
  OnBack([&](qv::draw::Canvas& dc) {
    dc.StretchBlt(0, 0, static_cast<int>(ScreenW), static_cast<int>(ScreenH), intro, 0, 0, intro.width(), intro.height());
  });
  // Flips the surface directly: BeforeFlip is not called, the flip count stays, and waiting window
  // texts are left for Flip.
  ddsPrimary->Flip();
}

void EngineRacePlatform::MakeOverlaySurfaces() {
  ddsMirror = modCreateFromBMP::CreateSurface(200, 100, 16);
  auto& strum = Picture("Strum2.bmp");
  ddsStrum = modCreateFromBMP::CreateSurface(116, 80, 8);
  // The picture is shrunk or stretched once into the gauge surface, so each frame needs only a
  // plain blit. The context is released before the surface is used further.
  auto& dc = ddsStrum->GetDC();
  dc.StretchBlt(0, 0, 116, 80, strum, 0, 0, strum.width(), strum.height());
  ddsStrum->ReleaseDC();
  // Black is the colour key, so the black parts of the gauges let the scene show through when
  // DrawGauges blits them.
  ddsStrum->SetSrcColorKey(0, 0);
  ddsMap = modCreateFromBMP::CreateSurface(200, 270, 8);
  // The map starts filled with its key colour, so only the pixels set by MapPixel become visible.
  ddsMap->Fill(0);
  ddsMap->SetSrcColorKey(0, 0);
}

void EngineRacePlatform::MapPixel(Int x, Int y, Long colour) {
  // The context is taken and given back for each pixel, so the map surface is free for other use
  // between calls. MakeOverlaySurfaces must have run.
  auto& dc = ddsMap->GetDC();
  dc.SetPixel(x, y, static_cast<qv::draw::ColorRef>(colour));
  ddsMap->ReleaseDC();
}

void EngineRacePlatform::SetFog(const FogPlan& f) {
  modRoutine::FogSet fog;
  fog.BackColor = f.Background;
  fog.FogColor = f.Colour;
  fog.FogStart = f.Start;
  fog.FogEnd = f.End;
  fog.FogDensity = f.Density;
  // -1 stands for true in the numeric convention that the shared records use.
  fog.FogEnable = -1;
  modRoutine::SetFog(frScene, fog);
}

void EngineRacePlatform::SetFrontClip(Single d) { dxViewport->SetFront(d); }
void EngineRacePlatform::SetBackClip(Single d) {
  // Ignored without a viewport, so a late change of viewing distance does nothing once the display
  // is closed.
  if (dxViewport) dxViewport->SetBack(d);
}
void EngineRacePlatform::ToggleMirror() { modDirectxInit::ToggleMirror(); }

void EngineRacePlatform::AddLights(Single r, Single g, Single b) {
  frScene->AddLight(dxRM->CreateLightRGB(qv::rm::LightType::Ambient, r, g, b));
  // The point light is only made here. MakeRacerFrame casts shadows from it and MakeSun puts it
  // into the scene; without this call neither has a light to use.
  pointLight_ = dxRM->CreateLightRGB(qv::rm::LightType::Point, 1, 1, 1);
}

void EngineRacePlatform::SetRacerMaterial(Single power, Single specular, Single emissive) {
  // Reaches only bodies loaded afterwards, since LoadRacerBody puts the material on as it loads.
  material_ = dxRM->CreateMaterial(power);
  material_->SetSpecular(specular, specular, specular);
  material_->SetEmissive(emissive, emissive, emissive);
}

BodyFaces* EngineRacePlatform::LoadRacerBody(Int n, std::span<const uint8_t> mesh, const std::filesystem::path& folder) {
  auto mb = dxRM->CreateMeshBuilder();
  mb->LoadFromMemory(mesh, folder);
  if (material_) mb->SetMaterial(material_);
  // Scaled before it is moved, so the shift by -2 and -1 is in the enlarged units; the other way
  // round it would be 30 times as long.
  mb->Scale(30, 30, 30);
  mb->Translate(0, -2, -1);
  MbRacer.at(static_cast<size_t>(n)) = mb;
  // The list owns the body and the caller gets a bare pointer. Later loads do not move the body
  // itself, so the pointer holds until CloseDirectX.
  bodies_.push_back(std::make_unique<Body>(mb));
  return bodies_.back().get();
}

void EngineRacePlatform::MakeRacerFrame(Int n, bool shadow) {
  auto& frame = FrRacer.at(static_cast<size_t>(n));
  frame = dxRM->CreateFrame(frScene);
  // The mark lets PickGroundWithin look through this racer and everything below its frame.
  frame->SetAppData(modRoutine::kVehicleFrame);
  // The mesh must already be in MbRacer, so LoadRacerBody runs first for the same n.
  frame->AddVisual(MbRacer.at(static_cast<size_t>(n)));
  if (shadow && pointLight_) {
    // The shadow falls on a plane through the origin whose normal (0, 2, 0) points straight up;
    // SetShadowPlane later moves that plane for racer 0.
    ShRacer.at(static_cast<size_t>(n)) = dxRM->CreateShadow(MbRacer.at(static_cast<size_t>(n)), pointLight_, 0, 0, 0, 0, 2, 0);
    frame->AddVisual(ShRacer.at(static_cast<size_t>(n)));
  }
}

void EngineRacePlatform::LoadCarShadow(const std::filesystem::path& file) {
  auto mb = dxRM->CreateMeshBuilder();
  mb->Load(file, file.parent_path());
  // The frame refers to this same mesh, so the texture settings, scale and shift below still take
  // effect after it is added.
  FrRacer[0]->AddVisual(mb);
  mb->Enable(qv::rm::kEnableRender);
  if (mb->GetFaceCount() > 0) {
    if (auto t = mb->GetFace(0).GetTexture()) {
      // Opaque black becomes see-through, leaving only the shadow's own shape of the textured
      // face. Only the first face's texture is set.
      t->SetDecalTransparentColor(0xFF000000u);
      t->SetDecalTransparency(true);
    }
  }
  mb->Scale(34, 40, 60);
  mb->Translate(0, -5.1f, -10);
}

void EngineRacePlatform::MakeWheels() { modRoutine::MakeWheels(); }

void EngineRacePlatform::MakeSun() {
  frSun = dxRM->CreateFrame(frScene);
  frSun->AddRotation(qv::rm::Combine::Replace, 1, 0, 0, 1.57f);
  // A point light shines from where its frame stands, so the height of 1000 set below decides how
  // the shadows fall.
  if (pointLight_) frSun->AddLight(pointLight_);
  frSun->SetPosition(frScene.get(), 0, 1000, 0);
}

void EngineRacePlatform::LoadTrack(std::span<const uint8_t> mesh, const std::filesystem::path& folder, Vector3 s) {
  auto mb = dxRM->CreateMeshBuilder();
  mb->LoadFromMemory(mesh, folder);
  mb->Scale(s.X, s.Y, s.Z);
  // Made without a parent, so the track stays out of the scene until ShowTrack; LoadScenery adds
  // to this same frame and therefore needs it to exist.
  trackFrame_ = dxRM->CreateFrame(nullptr);
  trackFrame_->AddVisual(mb);
}

void EngineRacePlatform::LoadScenery(const std::filesystem::path& file, Vector3 s) {
  auto mb = dxRM->CreateMeshBuilder();
  mb->Load(file, file.parent_path());
  // Faces may carry different textures, so each one is visited; setting a shared texture again
  // changes nothing.
  for (int f = 0; f < mb->GetFaceCount(); ++f) {
    if (auto t = mb->GetFace(f).GetTexture()) {
      t->SetDecalTransparentColor(0xFF000000u);
      t->SetDecalTransparency(true);
    }
  }
  mb->Scale(s.X, s.Y, s.Z);
  trackFrame_->AddVisual(mb);
}

// The whole frame goes in as a visual, which the Direct3D retained mode allows, and so brings
// track and scenery together.
void EngineRacePlatform::ShowTrack() { frScene->AddVisual(trackFrame_); }

void EngineRacePlatform::MakeBackground(Single front, Single far, bool keep) {
  frBackGround = dxRM->CreateFrame(frScene);
  frBackGround->AddVisual(modBackGround::BuildBackground(static_cast<Int>(front), far));
  // When it is not kept, the frame leaves the scene but frBackGround still holds it, so
  // PlaceBackground keeps working on it without anything being drawn.
  if (!keep) frScene->DeleteChild(frBackGround);
}

void EngineRacePlatform::WarmUpRender() { modRoutine::WarmUpRender(); }

void EngineRacePlatform::SetCameraPose(const Pose& p) { PlaceFrame(frCamera, p); }

Pose EngineRacePlatform::CameraPose() {
  Pose p;
  // Without a camera the caller gets the default pose.
  if (!frCamera) return p;
  qv::rm::Vec3 dir, up;
  frCamera->GetOrientation(frScene.get(), &dir, &up);
  const auto pos = frCamera->GetPosition(frScene.get());
  p.Pos = {pos.x, pos.y, pos.z};
  p.Front = {dir.x, dir.y, dir.z};
  p.Up = {up.x, up.y, up.z};
  return p;
}

void EngineRacePlatform::SetRacerPose(Int n, const Pose& p) { PlaceFrame(FrRacer.at(static_cast<size_t>(n)), p); }

void EngineRacePlatform::SetShadowPlane(Single y) {
  // The plane goes through height y with its normal pointing up. Only racer 0's shadow follows it,
  // and only when MakeRacerFrame made one.
  if (ShRacer[0]) ShRacer[0]->SetPlane(0.0f, y, 0.0f, 0.0f, 2.0f, 0.0f);
}

void EngineRacePlatform::PlaceBackground(Single y) {
  // Placed relative to the camera, so the background travels along and the driver never gets
  // nearer to it.
  if (frBackGround && frCamera) frBackGround->SetPosition(frCamera.get(), 0.0f, y, 0.0f);
}

void EngineRacePlatform::RenderFrame(Int op) {
  // The frame reports its own failure and gives the display back.
  if (!modBackGround::RenderFrame(op)) throw ReportedFailure("the race frame failed");
}

void EngineRacePlatform::RenderScene() {
  // The last image is cleared first, then the scene is drawn. No overlay is added and nothing is
  // flipped, so the result appears only with a later Flip.
  dxViewport->Clear(qv::rm::kClearAll);
  dxDevice->Update();
  dxViewport->Render(frScene);
}

void EngineRacePlatform::ClearBackBuffer(Single r, Single g, Single b) { modBackGround::ClearBackBuffer(r, g, b); }

void EngineRacePlatform::DrawPicture(RacePicture picture, Int index, Int x, Int y) {
  if (picture == RacePicture::kSemaforo) {
    // The index is held within 0 to 2, so 5 draws Semaforo2.bmp and -1 draws Semaforo0.bmp.
    auto& pic = Picture("Semaforo" + std::to_string(std::clamp<int>(index, 0, 2)) + ".bmp");
    OnBack([&](qv::draw::Canvas& dc) { dc.BitBlt(x, y, 192, 64, pic, 0, 0); });
    return;
  }
  if (!window_) return;
  // Any other picture kind copies the race window's camera panel at its current size; index plays
  // no part.
  auto& panel = window_->CameraPanel();
  OnBack([&](qv::draw::Canvas& dc) { dc.BitBlt(x, y, panel.ScaleWidth(), panel.ScaleHeight(), panel.hDC(), 0, 0); });
}

void EngineRacePlatform::PrintCameraPanel(const std::vector<PanelText>& texts) {
  if (window_) window_->PrintCameraPanel(texts);
}

void EngineRacePlatform::DrawText(const TextFont& font, Long colour, Int x, Int y, const std::string& text) {
  OnBack([&](qv::draw::Canvas& dc) {
    // Heavy becomes -1, which means weight 900; otherwise 0 gives 400. Selection and restore share
    // one hold, so the context has its own font back before it is released.
    modFont::SelectNewFont(dc, 0, 0, font.Height, font.Face, 0, 0, 0, font.Heavy ? -1 : 0);
    modFont::PrintColorText(dc, x, y, text, colour);
    modFont::RestoreFont(dc);
  });
}

void EngineRacePlatform::DrawFinesPanel(const std::vector<std::string>& lines) {
  auto& panel = Picture("Multa.bmp");
  // The panel is a kept picture, so it is painted black first; otherwise the lines of the previous
  // call would show under the new ones.
  panel.FillRect(0, 0, panel.width(), panel.height(), 0);
  // One row for each line: a fourth line is not printed, and fewer lines leave the lower rows
  // black.
  static constexpr int kRows[3] = {100, 170, 250};
  for (size_t i = 0; i < lines.size() && i < 3; ++i)
    modFont::PrintFontText(panel, 100, kRows[i], lines[i], 0xFFFFFF, 0, 0, 18, "MS Sans Serif", 0, 0, 0, 700);
}

void EngineRacePlatform::FinesPanelSize(Int& width, Int& height) {
  auto& panel = Picture("Multa.bmp");
  width = static_cast<Int>(panel.width());
  height = static_cast<Int>(panel.height());
}

void EngineRacePlatform::BlendFinesPanel(Int x, Int y, Int alpha) {
  auto& panel = Picture("Multa.bmp");
  OnBack([&](qv::draw::Canvas& dc) {
    // Source and target have the same size, so the panel is blended without stretching.
    modDeclareVar::BlendImage(dc, x, y, panel.width(), panel.height(), panel, 0, 0, panel.width(), panel.height(), alpha);
  });
}

void EngineRacePlatform::Flip() {
  if (!ddsPrimary) throw qv::Error(qv::kErrInvalidCall, "The race display is closed");
  if (!windowText_.empty()) {
    // The waiting texts are taken out before drawing, so each is drawn for one flip only, even if
    // drawing throws. The clear gives the moved-from list a known state.
    const auto texts = std::move(windowText_);
    windowText_.clear();
    OnBack([&](qv::draw::Canvas& dc) {
      for (const auto& t : texts)
        modFont::PrintFontText(dc, t.X, t.Y, t.Text, kWindowTextColour, 0, 0,
                               static_cast<Int>(qv::draw::PointsToPixels(t.Points)), "MS Sans Serif", 0, 0, 0, 400);
    });
  }
  // Called when everything is on the back buffer but not yet on the screen, so the hook can still
  // save the finished picture. It gets the count before this flip is added.
  if (BeforeFlip) BeforeFlip(flips_);
  ++flips_;
  ddsPrimary->Flip();
}

void EngineRacePlatform::SaveBackBuffer(const std::filesystem::path& file) {
  // Back() throws when the display is closed, before any file is written.
  qv::draw::SaveBmp(Back().Composite(), file, qv::draw::BmpDepth::k16);
}

void EngineRacePlatform::ChangeColFace(Long colour, Int racer, Long typeFace) {
  if (window_) window_->ChangeColFace(colour, racer, typeFace);
}

void EngineRacePlatform::SetWindowFontSize(Single points) { windowFontSize_ = points; }

void EngineRacePlatform::PrintOnWindow(Int x, Int y, const std::string& text) {
  // Only queued here and drawn by the next Flip. The font size is stored with the text, so a later
  // SetWindowFontSize does not change texts already waiting.
  windowText_.push_back({x, y, windowFontSize_, text});
}

void EngineRacePlatform::InitSound3D(Int buffers) { modSound3D::InitSound3D(buffers); }

void EngineRacePlatform::LoadRacerSounds(const RacerSounds& s) {
  // File i goes to buffer Base + i: with Base 5, file 2 lands in buffer 7.
  for (size_t i = 0; i < s.Files.size(); ++i) modSound3D::LoadWave(AppPath + s.Files[i], static_cast<Int>(s.Base + i), 0);
  const auto now = qv::snd::Apply::kImmediate;
  // The settings cover the five buffers from Base to Base + 4; one without a 3D buffer or listener
  // is passed over.
  for (Int b = s.Base; b <= s.Base + 4; ++b) {
    auto& buffer3d = ds3DBuffer.at(static_cast<size_t>(b));
    auto& listener = dsListener.at(static_cast<size_t>(b));
    if (s.Player) {
      // The sound layer keeps the player's own sounds head-relative so that they do not fade
      // when the listener follows a network racer's position.
      if (buffer3d) buffer3d->SetMode(s.Mode3D == 2 ? qv::snd::Mode3D::kDisable : qv::snd::Mode3D::kHeadRelative, now);
      // The player's five buffers all get the volume, while for another racer only the Base buffer
      // does, after the loop.
      modSound3D::SetBufferVolume(b, s.Volume);
    } else if (buffer3d) {
      // The two distances bound the fading of another racer's sound: full volume up to the first,
      // no further drop beyond the second.
      buffer3d->SetMinDistance(s.MinDistance, now);
      buffer3d->SetMaxDistance(s.MaxDistance, now);
    }
    if (listener) {
      listener->SetVelocity(5, 5, 5, now);
      // 10 is the largest Doppler factor that DirectSound accepts.
      listener->SetDopplerFactor(10, now);
    }
  }
  if (!s.Player) modSound3D::SetBufferVolume(s.Base, s.Volume);
}

void EngineRacePlatform::PlaceListener(Int buffer, Vector3 pos, Vector3 front) {
  auto& l = dsListener.at(static_cast<size_t>(buffer));
  if (!l) return;
  // Both settings are deferred and take effect together in CommitListener; without that call the
  // listener stays where it was.
  l->SetPosition(pos.X, pos.Y, pos.Z, qv::snd::Apply::kDeferred);
  l->SetOrientation(front.X, front.Y, front.Z, 0, 1, 0, qv::snd::Apply::kDeferred);
}

void EngineRacePlatform::CommitListener(Int buffer) {
  if (auto& l = dsListener.at(static_cast<size_t>(buffer))) l->CommitDeferredSettings();
}

Long EngineRacePlatform::MediaVolume(MediaPlayer p) { return static_cast<Long>(Player(sound_, p).Volume()); }
void EngineRacePlatform::SetMediaVolume(MediaPlayer p, Long v) { Player(sound_, p).SetVolume(v); }
void EngineRacePlatform::StopAndRewind(MediaPlayer p) {
  auto& m = Player(sound_, p);
  // Stopped before the rewind, so the start of the file is not heard.
  m.Stop();
  m.SetCurrentPosition(0);
}
void EngineRacePlatform::ChangeMusic(Int n) { sound_.ChangeMusic(n); }
Int EngineRacePlatform::MediaPlayState(MediaPlayer p) { return static_cast<Int>(Player(sound_, p).PlayState()); }
void EngineRacePlatform::MediaPlay(MediaPlayer p) { Player(sound_, p).Play(); }
void EngineRacePlatform::MediaStop(MediaPlayer p) { Player(sound_, p).Stop(); }
double EngineRacePlatform::MediaPosition(MediaPlayer p) { return Player(sound_, p).CurrentPosition(); }
void EngineRacePlatform::SetMediaPosition(MediaPlayer p, double seconds) { Player(sound_, p).SetCurrentPosition(seconds); }
void EngineRacePlatform::SetMediaFile(MediaPlayer p, const std::string& name) { qv::game::SetFileName(Player(sound_, p), name); }

void EngineRacePlatform::PumpInput() { qv::sys::PumpEvents(); }
void EngineRacePlatform::Wait(double seconds) { qv::sys::WaitPumping(seconds); }

void UseWindowJoystick() {
  modRoutine::SetJoystickQuery([](unsigned device, modRoutine::JoyRecord& r) -> uint32_t {
    qv::sys::JoyInfoEx info;
    // joyGetPosEx reads the structure's size and flags to know what to fill in, so both are copied
    // from the caller's record before the call.
    info.dwSize = r.Size;
    info.dwFlags = r.Flags;
    const uint32_t code = qv::sys::JoyGetPosEx(device, &info);
    // On failure the record keeps its earlier axes and buttons, and the returned code tells the
    // caller so.
    if (code == qv::sys::kJoyErrNoError) {
      r.Xpos = info.dwXpos;
      r.Ypos = info.dwYpos;
      r.Buttons = info.dwButtons;
    }
    return code;
  });
}

void RunRaceWindow(frmMain& window) {
  qv::sys::Timer timer;
  timer.SetHandler([&] {
    // A tick may change the window's own timer record, so its interval and enabled state are
    // copied to the real timer afterwards.
    window.TimerGame_Timer();
    if (timer.Interval() != window.TimerGame.Interval) timer.SetInterval(window.TimerGame.Interval);
    // Switching the real timer off also ends the loop below, so a tick that clears Enabled ends
    // the run.
    if (!window.TimerGame.Enabled) timer.SetEnabled(false);
  });
  timer.SetInterval(window.TimerGame.Interval);
  // If the window's timer starts disabled, the loop below does not run and the function returns at
  // once.
  timer.SetEnabled(window.TimerGame.Enabled);
  while (!window.Unloaded() && timer.Enabled()) qv::sys::WaitPumping(0.002);
}

}  // namespace qv::race

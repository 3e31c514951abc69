#pragma once
// The windowed vehicle preview: a retained-mode world of its own (a scene with the background
// picture, a camera with a light riding on it, an ambient light) drawn into a render target that
// the vehicle page shows in `MainView`, and one model per vehicle index, loaded on first use and
// kept until the preview is closed.
//
// Models come from the linked body meshes and the vehicle's folder, in memory: nothing is
// written, deleted or made current. With the game window open the preview draws with GL into an
// offscreen framebuffer; without one (headless) it runs on the null target, so its scene,
// models, colours and turns work without GL. When no target can be made the preview stays
// closed: showing, rendering and repainting a closed preview do nothing.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/draw/image.h"
#include "platform/rm/rm.h"
#include "platform/sys/numeric.h"

namespace qv::ui {
class HostArea;
}

namespace modDX6Windowed {

using qv::Int;
using qv::Long;
using qv::Single;
using FramePtr = std::shared_ptr<qv::rm::Frame>;

constexpr int kPreviewModels = 101;
constexpr uint32_t kPaintMarker = 0x2300AE;

// The preview's objects; each is made at one place and released by ClosePreview.
inline std::shared_ptr<qv::rm::RM> pvRM;
inline FramePtr pvScene, pvCamera, pvLightFrame;
inline std::shared_ptr<qv::rm::RenderTarget> pvTarget;  // stands where the window's clipper was
inline std::shared_ptr<qv::rm::Device> pvDevice;
inline std::shared_ptr<qv::rm::Viewport> pvViewport;
inline std::shared_ptr<qv::rm::Material> pvMaterial;
inline std::array<std::shared_ptr<qv::rm::MeshBuilder>, kPreviewModels> pvCarMesh;
inline std::array<FramePtr, kPreviewModels> pvCarFrame;
// The body colour (&H00RRGGBB) each model's paint faces carry now.
inline std::array<Long, kPreviewModels> pvCarPaint{};
// The vehicle whose frame is in the scene: 0 at program start, not reset by the close.
inline Int ShownCar = 0;

// Where the preview draws. The default: GL into an offscreen framebuffer while the game window
// is open (its context made current), else the null target. Tests put their own here; one that
// throws stands for a target that cannot be made.
struct PreviewTargetChoice {
  std::shared_ptr<qv::rm::RenderTarget> target;
  qv::rm::BackendKind backend = qv::rm::BackendKind::Null;
};
inline std::function<PreviewTargetChoice(int w, int h)> MakePreviewTarget;

// Creates every preview object but the models, for a view of View's size, and binds View to
// what the preview draws (black while it is closed). Throws qv::Error when the render target
// cannot be made; what was made is released again.
void InitPreview(qv::ui::HostArea& View);
// Loads vehicle N's model once (body and parts merged, painted, posed). Throws on a failure;
// a model whose body loaded keeps what it had, and is not shown until the preview is rebuilt.
void LoadPreviewVehicle(Int N);
// Puts vehicle N's frame into the scene, loading it first when needed, and repaints it when its
// colour entry changed since it was painted. Errors are ignored.
void ShowPreviewVehicle(Int N);
// Turns vehicle N's frame one step and draws one frame. Errors are ignored.
void RenderPreview(Int N);
// Releases every preview object; safe to call again.
void ClosePreview();
// Repaints vehicle N's faces of colour OldColor (&H00RRGGBB) with its body colour.
void SetPreviewColor(Int N, Long OldColor);
// A new mesh builder of pvRM from the text mesh FileName in `folder` (textures from there too).
std::shared_ptr<qv::rm::MeshBuilder> LoadMeshFile(const std::filesystem::path& folder, const std::string& FileName);
// Merges the part mesh FileName (from `folder`) into vehicle N's mesh at (X, Y, Z); an empty
// name adds nothing.
void AddPartMesh(Int N, Single X, Single Y, Single Z, const std::filesystem::path& folder, const std::string& FileName);
// A light of the given type and colour on pvRM, added to Frame.
std::shared_ptr<qv::rm::Light> AddLightRGB(const FramePtr& Frame, Single Red, Single Green, Single Blue,
                                           qv::rm::LightType LightType);

// True while the preview's objects exist.
bool PreviewOpen();
// Why the last InitPreview failed ("" when it did not).
const std::string& PreviewFailure();
// The view's pixels as last drawn (empty while the preview is closed).
qv::draw::Image PreviewPicture();

}  // namespace modDX6Windowed

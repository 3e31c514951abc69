#include "platform/rm/render_backend.h"
namespace qv::rm {
std::unique_ptr<RenderBackend> MakeGLBackend() { return MakeNullBackend(); }
}

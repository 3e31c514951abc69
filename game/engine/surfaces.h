#pragma once
// Off-screen surfaces of the overlay and colour fills.
#include <memory>
#include <string>

#include "platform/sys/numeric.h"

namespace qv::draw {
class DirectDraw;
class Surface;
}  // namespace qv::draw

namespace modCreateFromBMP {

// An off-screen surface on ddRace, always in the display's format whatever bits says.
std::shared_ptr<qv::draw::Surface> CreateSurface(qv::Long width, qv::Long height, qv::Int bits);
// A surface holding a bitmap file (a game path); offered, nothing calls it.
std::shared_ptr<qv::draw::Surface> CreateSurfaceFromBMP(qv::draw::DirectDraw& directDraw, const std::string& path,
                                                        qv::Int bits);

}  // namespace modCreateFromBMP

namespace modBackGround {

// Fills the whole surface with the colour of parts 0 to 1.
void FillSurface(qv::draw::Surface& surface, qv::Single red, qv::Single green, qv::Single blue);
// The same on the back buffer.
void ClearBackBuffer(qv::Single red, qv::Single green, qv::Single blue);

}  // namespace modBackGround

/*
 * Creates off-screen surfaces and fills surfaces with a plain colour. Both creators call Restore
 * on the surface before handing it out and ignore their last argument. The functions that work on
 * the shared ddRace or ddsBack throw when it is not set.
 */
#include "game/engine/surfaces.h"

#include "game/data/mod_declare_var.h"
#include "game/engine/mesh_helpers.h"
#include "platform/draw/color.h"
#include "platform/draw/surface.h"

namespace modCreateFromBMP {

std::shared_ptr<qv::draw::Surface> CreateSurface(qv::Long width, qv::Long height, qv::Int) {
  if (!modDeclareVar::ddRace) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: ddRace");
  auto s = modDeclareVar::ddRace->CreateSurface(width, height);
  s->Restore();
  return s;
}

// Works on the DirectDraw object passed in, so ddRace need not be set.
std::shared_ptr<qv::draw::Surface> CreateSurfaceFromBMP(qv::draw::DirectDraw& directDraw, const std::string& path,
                                                        qv::Int) {
  auto s = directDraw.CreateSurfaceFromBmp(modRoutine::GamePath(path));
  s->Restore();
  return s;
}

}  // namespace modCreateFromBMP

namespace modBackGround {

void FillSurface(qv::draw::Surface& surface, qv::Single red, qv::Single green, qv::Single blue) {
  surface.Fill(qv::draw::CreateColorRGB(red, green, blue));
}

void ClearBackBuffer(qv::Single red, qv::Single green, qv::Single blue) {
  if (!modDeclareVar::ddsBack) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: ddsBack");
  // Goes through FillSurface, so both fills turn colour parts into a colour value the same way.
  FillSurface(*modDeclareVar::ddsBack, red, green, blue);
}

}  // namespace modBackGround

#pragma once
// The overlay surfaces and digit glyphs the race set-up gives the engine before its first frame,
// made from the default game folder's art: the mirror, the gauges keyed on black, a race map
// with a stand-in for the drawn track, and the fourteen digits.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "game/data/mod_declare_var.h"
#include "game/engine/frame_render.h"
#include "game/engine/surfaces.h"
#include "platform/draw/bmp.h"
#include "platform/draw/surface.h"

namespace qv::test {

inline std::shared_ptr<qv::draw::Canvas> LoadPicture(const std::filesystem::path& p) {
  return std::make_shared<qv::draw::Canvas>(qv::draw::LoadBmp(p));
}

inline void MakeHudSurfaces(const std::filesystem::path& game) {
  namespace dv = modDeclareVar;
  dv::ddsMirror = modCreateFromBMP::CreateSurface(200, 100, 16);
  dv::ddsStrum = modCreateFromBMP::CreateSurface(116, 80, 8);
  {
    auto strum = LoadPicture(game / "Gfx" / "Strum2.bmp");
    qv::draw::Canvas& dc = dv::ddsStrum->GetDC();
    dc.StretchBlt(0, 0, 116, 80, *strum, 0, 0, strum->width(), strum->height());
    dv::ddsStrum->ReleaseDC();
    dv::ddsStrum->SetSrcColorKey(0, 0);
  }
  dv::ddsMap = modCreateFromBMP::CreateSurface(200, 270, 8);
  modBackGround::FillSurface(*dv::ddsMap, 0, 0, 0);
  dv::ddsMap->SetSrcColorKey(0, 0);
  {
    qv::draw::Canvas& dc = dv::ddsMap->GetDC();
    dc.FillRect(20, 40, 180, 44, qv::draw::RGB(255, 255, 255));  // a stand-in for the drawn track
    dv::ddsMap->ReleaseDC();
  }
  for (int g = 0; g < 14; ++g) {
    char name[16];
    std::snprintf(name, sizeof name, "Dig%02d.bmp", g);
    modBackGround::picDig[static_cast<size_t>(g)] = LoadPicture(game / "Gfx" / name);
  }
}

}  // namespace qv::test

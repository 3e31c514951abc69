// Pictures of the generated vehicles and tracks for a person to look at, drawn by a small flat
// shader (back faces culled, face colours and a light from the upper left) into
// build/artifacts/gamegen/ as PNG files. The checks only make sure that something was drawn.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "folder_fixture.h"
#include "game/data/track_list.h"
#include "game/data/vehicle_setup.h"
#include "platform/draw/bmp.h"
#include "ray_caster.h"
#include "tools/gamegen/default_data.h"

namespace qv::gamegen::test {
namespace {

// Turns meshes and decoded bitmaps into pictures on disk. For a mesh, Draw places each face in the
// world, projects it along a View's axes and fills its triangles into a Canvas, whose depth values
// decide which surface shows; SavePng then writes the colours under OutDir. The parts of one
// picture go to the same Canvas with the same View, so they hide each other correctly whatever
// their order. Each picture starts with a new Canvas, because the depth values are never reset.
// Bitmaps skip Draw and are copied straight in.
struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  std::vector<double> depth;
  Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_), 0xFF283038u), depth(size_t(w_) * size_t(h_), 1e30) {}
};

// Returns false when the file cannot be opened or libpng reports an error, so the tests can check
// the result directly.
bool SavePng(const Canvas& c, const std::filesystem::path& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where setjmp then returns non-zero. It
  // has to be set before the first call that writes, and this branch releases the structs and the
  // file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(c.w), png_uint_32(c.h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(c.w) * 3);
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      uint32_t p = c.px[size_t(y) * size_t(c.w) + size_t(x)];
      // Unpacks red, green and blue from the high to the low byte and drops the top byte:
      // 0xFF283038 becomes 0x28, 0x30, 0x38.
      row[size_t(x) * 3] = png_byte(p >> 16), row[size_t(x) * 3 + 1] = png_byte(p >> 8), row[size_t(x) * 3 + 2] = png_byte(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

// View: camera axes (right, up, forward) in world terms; orthographic, world units per pixel.
struct View {
  V3 eye, right, up, fwd;
  // The size on the picture depends on this alone, not on the eye's distance. At 0.12, a canvas
  // 640 pixels wide shows 76.8 units.
  double unitsPerPixel;
};

// Returns the number of pixel writes, not of pixels covered: a pixel painted again by a nearer
// face counts twice. Scaling comes before the offset, so offsets are in world units. Each face
// needs at least three vertices.
int Draw(Canvas& c, const qv::rm::XMesh& m, V3 scale, V3 offset, const View& v) {
  int drawn = 0;
  // Points toward the light, so a face whose normal agrees with it is the brightest.
  V3 light = Unit({-0.4, 0.8, -0.45});
  for (size_t fi = 0; fi < m.faces.size(); ++fi) {
    const auto& face = m.faces[fi];
    std::vector<V3> w;
    for (uint32_t i : face) {
      const auto& p = m.vertices[i];
      w.push_back({p.x * scale.x + offset.x, p.y * scale.y + offset.y, p.z * scale.z + offset.z});
    }
    V3 n = Cross(w[1] - w[0], w[2] - w[0]);
    // A face with no area has no normal, and scaling a zero vector to unit length would divide by
    // zero.
    if (Dot(n, n) < 1e-18) continue;
    n = Unit(n);
    if (Dot(n, v.fwd) >= 0) continue;  // back face
    const auto& mat = m.materials[m.faceMaterials[fi]];
    // Brightness runs from 0.45 on faces turned away from the light to 1.0 facing it; a dot
    // product of 0.5 gives 0.725.
    double shade = 0.45 + 0.55 * std::max(0.0, Dot(n, light));
    // Textures are not sampled: a textured face gets one flat grey.
    uint32_t base = mat.textureFile.empty() ? qv::rm::ColorWord(mat.faceColor) : 0xFFB0B0A8u;
    auto ch = [&](int s) { return uint32_t(std::min(255.0, double((base >> s) & 0xFF) * shade)); };
    uint32_t col = 0xFF000000u | (ch(16) << 16) | (ch(8) << 8) | ch(0);
    std::vector<std::array<double, 3>> s;
    for (const V3& p : w) {
      V3 d = p - v.eye;
      // Picture rows count downward, so the up part is subtracted. A point 12 units to the right
      // of the eye at 0.12 units a pixel lands 100 pixels right of the centre. The third value is
      // the depth along the view.
      s.push_back({c.w / 2.0 + Dot(d, v.right) / v.unitsPerPixel, c.h / 2.0 - Dot(d, v.up) / v.unitsPerPixel, Dot(d, v.fwd)});
    }
    // Splits the polygon into a fan around its first corner: a quad gives (0, 1, 2) and (0, 2, 3).
    // This holds for convex faces.
    for (size_t k = 1; k + 1 < s.size(); ++k) {
      auto &a = s[0], &b = s[k], &d = s[k + 1];
      // The box is clamped to the canvas, which keeps the pixel index in range. For a triangle
      // wholly outside, the start passes the end and the loops do nothing.
      int x0 = std::max(0, int(std::floor(std::min({a[0], b[0], d[0]})))), x1 = std::min(c.w - 1, int(std::ceil(std::max({a[0], b[0], d[0]}))));
      int y0 = std::max(0, int(std::floor(std::min({a[1], b[1], d[1]})))), y1 = std::min(c.h - 1, int(std::ceil(std::max({a[1], b[1], d[1]}))));
      double area = (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
      if (std::fabs(area) < 1e-12) continue;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          double px = x + 0.5, py = y + 0.5;
          // The weights of the three corners at the pixel's centre. Dividing by the signed area
          // makes them positive inside the triangle whichever way it winds on the picture.
          double l1 = ((b[0] - px) * (d[1] - py) - (b[1] - py) * (d[0] - px)) / area;
          double l2 = ((d[0] - px) * (a[1] - py) - (d[1] - py) * (a[0] - px)) / area;
          double l3 = 1 - l1 - l2;
          if (l1 < 0 || l2 < 0 || l3 < 0) continue;
          // With no perspective, depth changes evenly across a triangle, so plain weighting is
          // exact.
          double z = l1 * a[2] + l2 * b[2] + l3 * d[2];
          size_t at = size_t(y) * size_t(c.w) + size_t(x);
          // Smaller depth is nearer. The comparison is strict, so at equal depth the face drawn
          // first stays.
          if (z < c.depth[at]) c.depth[at] = z, c.px[at] = col, ++drawn;
        }
    }
  }
  return drawn;
}

// Creates the folder and its parents when needed; one that already exists is not an error, so each
// picture can call this.
std::filesystem::path OutDir() {
  std::filesystem::path d = std::filesystem::path(QV_ARTIFACTS_DIR) / "gamegen";
  std::filesystem::create_directories(d);
  return d;
}

TEST(Pictures, VehiclesFromTheFrontLeftAndTheRearRight) {
  qv::game::VehicleSetupFile t = qv::game::DecodeVehicleSetup(FindFile("SetUpCar.cfg")->bytes);
  for (const VehicleBuild& b : DefaultVehicleBuilds()) {
    const auto& v = t.Records[size_t(b.record)];
    std::string dir = (v.Kind == 0 ? "Car\\" : "Moto\\") + v.Files.Dir;
    qv::rm::XMesh body = Parse(FindMesh("CAR", v.Files.MeshFile)->bytes, v.Files.MeshFile);
    double ws = v.Kind == 0 ? 30 : 35;
    // Each part is a mesh with its scale and its position in the world.
    std::vector<std::pair<qv::rm::XMesh, std::pair<double, V3>>> parts;
    parts.push_back({body, {30, {0, -2, -1}}});
    // The number is where the wheel's three coordinates start in WheelPos: the second wheel uses
    // entries 3, 4 and 5.
    for (auto [file, at] : {std::pair{&v.Files.Wheel1File, 0}, {&v.Files.Wheel2File, 3}, {&v.Files.Wheel3File, 6}})
      if (!file->empty())
        parts.push_back({Parse(FindFile(dir + *file)->bytes, *file),
                         {b.helicopter ? 30 : ws, {v.WheelPos[size_t(at)], v.WheelPos[size_t(at) + 1], v.WheelPos[size_t(at) + 2]}}});
    if (v.Kind == 1) {
      parts.push_back({Parse(FindFile(dir + "GambaD.X")->bytes, "GambaD.X"), {30, {2.35, 0.9, -11.3}}});
      parts.push_back({Parse(FindFile(dir + "GambGiuS.X")->bytes, "GambGiuS.X"), {30, {-2, 0.9, -12}}});
    }
    Canvas c(640, 480);
    int drawn = 0;
    for (int side = 0; side < 2; ++side) {
      // Half the picture each: front-left from above, rear-right from above.
      V3 fwd = side == 0 ? Unit({0.6, -0.35, -0.72}) : Unit({-0.6, -0.35, 0.72});
      // This order of the cross product gives a left-handed view: looking along +Z, right is +X
      // and up is +Y. Swapping the operands would mirror the picture.
      V3 right = Unit(Cross({0, 1, 0}, fwd));
      V3 up = Cross(fwd, right);
      // The eye moves sideways by 160 x 0.12 = 19.2 units, which puts the vehicle 160 pixels from
      // the middle: to the left for side 0, to the right for side 1. Stepping back 100 units keeps
      // it in front of the eye without changing its size.
      View view{V3{0, 0, -11} + right * ((side == 0 ? 1 : -1) * 160 * 0.12) + fwd * -100, right, up, fwd, 0.12};
      for (auto& [m, sp] : parts) drawn += Draw(c, m, {sp.first, sp.first, sp.first}, sp.second, view);
    }
    // The torso of a rider: scale 30 then (1, 0.6, 0.8).
    if (v.Kind == 1) {
      qv::rm::XMesh torso = Parse(FindFile(dir + "Corpo1.X")->bytes, "Corpo1.X");
      for (int side = 0; side < 2; ++side) {
        V3 fwd = side == 0 ? Unit({0.6, -0.35, -0.72}) : Unit({-0.6, -0.35, 0.72});
        V3 right = Unit(Cross({0, 1, 0}, fwd));
        // Must equal the view used for the other parts, or the torso would sit in the wrong place
        // and its depths could not be compared with theirs.
        View view{V3{0, 0, -11} + right * ((side == 0 ? 1 : -1) * 160 * 0.12) + fwd * -100, right, Cross(fwd, right), fwd, 0.12};
        drawn += Draw(c, torso, {30, 18, 24}, {0.08, 1, -12.5}, view);
      }
    }
    EXPECT_GT(drawn, 2000) << v.Files.MeshFile;
    // Cuts the closing backslash off the folder name before it goes into the file name.
    EXPECT_TRUE(SavePng(c, OutDir() / ("vehicle-" + v.Files.Dir.substr(0, v.Files.Dir.size() - 1) + ".png")));
  }
}

TEST(Pictures, TracksFromAbove) {
  std::vector<qv::game::RaceTrack> list = qv::game::DecodeTrackList(FindFile("TrackCount.trk")->bytes);
  for (const auto& r : list) {
    std::string dir = "Road&Track\\" + r.Folder;
    qv::rm::XMesh mesh = Parse(FindMesh("RACE", r.MeshFile)->bytes, r.MeshFile);
    qv::rm::XMesh d1 = Parse(FindFile(dir + "Sfondi\\I-Serie.X")->bytes, "I"), d2 = Parse(FindFile(dir + "Sfondi\\II-Serie.X")->bytes, "II");
    double x0 = 1e9, x1 = -1e9, z0 = 1e9, z1 = -1e9;
    // Only the track mesh sets the frame; scenery reaching beyond it is clipped by Draw.
    for (const auto& p : mesh.vertices) x0 = std::min(x0, double(p.x)), x1 = std::max(x1, double(p.x)), z0 = std::min(z0, double(p.z)), z1 = std::max(z1, double(p.z));
    Canvas c(800, 800);
    // The longer side is fitted into 760 of the 800 pixels, leaving a margin of 20 at each end. A
    // track 1520 units long gets 2 units a pixel.
    double upp = std::max(x1 - x0, z1 - z0) / 760;
    // Looking down, x to the right and z up the picture.
    View view{{(x0 + x1) / 2, 1000, (z0 + z1) / 2}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, upp};
    int drawn = Draw(c, mesh, {1, 1, 1}, {0, 0, 0}, view) + Draw(c, d1, {1, 1, 1}, {0, 0, 0}, view) + Draw(c, d2, {1, 1, 1}, {0, 0, 0}, view);
    EXPECT_GT(drawn, 10000) << r.NameRace;
    EXPECT_TRUE(SavePng(c, OutDir() / ("track-" + r.Folder.substr(0, r.Folder.size() - 1) + ".png")));
  }
}

TEST(Pictures, WindowArtAndSceneryTexturesAsPng) {
  const char* names[] = {"Gfx\\Intro.bmp", "Gfx\\Strum2.bmp", "Gfx\\Semaforo1.bmp", "Gfx\\Dig08.bmp", "Gfx\\Dig13.bmp",
                         "Gfx\\Start.bmp", "Gfx\\Button5.bmp", "Gfx\\KeyJoy0.bmp", "BackPreview.bmp",
                         "Road&Track\\Colline\\Orizzont.bmp", "Road&Track\\Colline\\road.bmp", "Road&Track\\Notte\\Sky.bmp",
                         "Road&Track\\Rosso\\Earth.bmp", "Car\\Car00\\tyre.bmp", "Road&Track\\Lago\\Sfondi\\tree.bmp"};
  for (const char* name : names) {
    qv::draw::Image im = qv::draw::DecodeBmp(FindFile(name)->bytes);
    Canvas c(im.width, im.height);
    // Image and canvas have the same size here, so one index serves both.
    for (size_t i = 0; i < im.pixels.size(); ++i) c.px[i] = im.pixels[i];
    std::string flat = name;
    // Folder names stay in the file name, so equal names from different folders do not overwrite
    // each other: Gfx\Intro.bmp becomes art-Gfx-Intro.png.
    std::replace(flat.begin(), flat.end(), '\\', '-');
    EXPECT_TRUE(SavePng(c, OutDir() / ("art-" + flat.substr(0, flat.size() - 4) + ".png"))) << name;
  }
}

}  // namespace
}  // namespace qv::gamegen::test

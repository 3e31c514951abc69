/*
 * Checks the geometry that the three background builders, for horizon band, ground and sky, leave
 * in the shared VertexList and face list. Each test calls a Fill function first and reads the
 * lists straight after, so what it sees is the result of the latest fill. Texture corners come
 * separately from GroundCorners and SkyCorners and name a position within a face, so they only
 * make sense next to the face list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "game/engine/background.h"

namespace {

using namespace modRoutVert;

TEST(Scenery, HorizonBandAtDistView3000) {
  modBackGround::FillHorizonBand(2500, 1000);
  ASSERT_EQ(VertexList.size(), 37u);
  // 18 angles accumulated in Single, the last 5.95.
  float a = 0, last = 0;
  for (int k = 0; k < 18; ++k) {
    // Compared exactly: the angle is summed in float, but sine and cosine are taken in double and
    // rounded once at the end.
    EXPECT_EQ(VertexList[k].X, static_cast<float>(2400 * std::cos(double(a)))) << k;
    EXPECT_EQ(VertexList[k].Z, static_cast<float>(2400 * std::sin(double(a)))) << k;
    EXPECT_EQ(VertexList[k].Y, 0);
    EXPECT_EQ(VertexList[k + 18].Y, 1800);
    EXPECT_EQ(VertexList[k + 18].X, VertexList[k].X);
    last = a;
    a += 0.35f;
  }
  EXPECT_NEAR(last, 5.95, 1e-5);
  // The next angle would be about 6.30, past the full turn at 6.28, which is why the ring stops at
  // 18.
  EXPECT_GT(a, 6.28f);
  auto faces = FacesUpToEndMark(36);
  ASSERT_EQ(faces.size(), 18u);
  EXPECT_EQ(faces[0], (std::vector<uint32_t>{18, 0, 1, 19}));
  EXPECT_EQ(faces[16], (std::vector<uint32_t>{34, 16, 17, 35}));
  // The last face wraps back to vertices 0 and 18 and closes the ring.
  EXPECT_EQ(faces[17], (std::vector<uint32_t>{35, 17, 0, 18}));
}

TEST(Scenery, GroundSquareAndItsRepeat) {
  modBackGround::FillGround(2500);
  const Vector3 want[4] = {{2500, 0, 2500}, {-2500, 0, 2500}, {-2500, 0, -2500}, {2500, 0, -2500}};
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(VertexList[n].X, want[n].X);
    EXPECT_EQ(VertexList[n].Y, want[n].Y);
    EXPECT_EQ(VertexList[n].Z, want[n].Z);
  }
  // The face lists the vertices backwards, so corner position 0 below is vertex 3 and position 3
  // is vertex 0.
  EXPECT_EQ(FacesUpToEndMark(4)[0], (std::vector<uint32_t>{3, 2, 1, 0}));
  auto c = modBackGround::GroundCorners().Corners;
  EXPECT_EQ(c[0].FaceVertexNo, 0);
  EXPECT_EQ(c[0].U, 0);
  EXPECT_EQ(c[0].V, 16);
  EXPECT_EQ(c[1].U, 16);
  EXPECT_EQ(c[1].V, 16);
  EXPECT_EQ(c[3].FaceVertexNo, 3);
  EXPECT_EQ(c[3].U, 0);
  EXPECT_EQ(c[3].V, 0);
}

TEST(Scenery, SkyCanopyNumbersAtDistView3000) {
  modBackGround::FillSky(2500, 1000);
  ASSERT_EQ(VertexList.size(), 17u);
  // P 4100, D 1800: the corner vertex 0 at P - 1000, the rim at 400, the centre at 1200.
  EXPECT_EQ(VertexList[0].X, 3100);
  EXPECT_EQ(VertexList[0].Z, 3100);
  EXPECT_EQ(VertexList[1].X, 2300);
  EXPECT_EQ(VertexList[1].Z, 4100);
  EXPECT_EQ(VertexList[7].X, -4100);
  EXPECT_EQ(VertexList[15].Z, -3100);
  for (int n : {5, 6, 9, 10}) EXPECT_EQ(VertexList[n].Y, 1200) << n;
  for (int n : {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15}) EXPECT_EQ(VertexList[n].Y, 400) << n;
  auto faces = FacesUpToEndMark(16);
  ASSERT_EQ(faces.size(), 9u);
  // Face vertices run n, n+1, n+5, n+4 on a grid four wide.
  EXPECT_EQ(faces[4], (std::vector<uint32_t>{5, 6, 10, 9}));
  EXPECT_EQ(faces[8], (std::vector<uint32_t>{10, 11, 15, 14}));
}

TEST(Scenery, SkyCoordinatesAgreeOnEverySharedVertex) {
  modBackGround::FillSky(2500, 1000);
  auto faces = FacesUpToEndMark(16);
  std::map<uint32_t, std::pair<float, float>> seen;
  for (int i = 0; i < 9; ++i) {
    for (const auto& corner : modBackGround::SkyCorners(i).Corners) {
      uint32_t v = faces[i][static_cast<size_t>(corner.FaceVertexNo)];
      auto uv = std::make_pair(corner.U, corner.V);
      // The first face to use a vertex sets its coordinates; later faces must match them, or the
      // sky picture would break along the shared edge.
      auto [it, fresh] = seen.emplace(v, uv);
      if (!fresh) {
        EXPECT_EQ(it->second, uv) << "vertex " << v << " face " << i;
      }
    }
  }
  EXPECT_EQ(seen.size(), 16u);
  // The table's rows: face 1 starts at position 1, face 3 at 3, face 4 at 2.
  EXPECT_EQ(modBackGround::SkyCorners(1).Corners[0].FaceVertexNo, 1);
  EXPECT_EQ(modBackGround::SkyCorners(3).Corners[0].FaceVertexNo, 3);
  EXPECT_EQ(modBackGround::SkyCorners(4).Corners[0].FaceVertexNo, 2);
  EXPECT_EQ(modBackGround::SkyCorners(8).Corners[0].FaceVertexNo, 0);
}

}  // namespace

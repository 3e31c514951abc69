/*
 * Checks the shared vertex and face lists: ReserveMesh sizes them, SetVertex and SetFace fill
 * them, and FacesUpToEndMark turns the flat face data into index lists.
 */
#include <gtest/gtest.h>

#include "game/engine/mod_rout_vert.h"
#include "platform/sys/error.h"

namespace {

using namespace modRoutVert;

TEST(MeshLists, SmallerReserveKeepsEarlierEntriesAndPutsTheEndMark) {
  ReserveMesh(36, 18, 0);
  for (Int n = 0; n <= 36; ++n) SetVertex(n, n, 2.0f * n, 3.0f * n);
  for (Int f = 0; f < 18; ++f) SetFace(f, 1, 2, 3, 4);
  ReserveMesh(4, 1, 0);
  ASSERT_EQ(VertexList.size(), 5u);
  ASSERT_EQ(FaceData.size(), 7u);  // entries 1 to 6 used
  EXPECT_EQ(VertexList[4].Y, 8.0f);
  // Face 0 takes entries 1 to 5, its corner count of 4 and then four vertex numbers; the 0 in
  // entry 6 ends the list.
  EXPECT_EQ(FaceData[1], 4);
  EXPECT_EQ(FaceData[5], 4);
  EXPECT_EQ(FaceData[6], 0);
  SetFace(0, 3, 2, 1, 0);
  auto faces = FacesUpToEndMark(4);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0], (std::vector<uint32_t>{3, 2, 1, 0}));
}

TEST(MeshLists, BadIndicesAreRefused) {
  ReserveMesh(4, 1, 0);
  EXPECT_THROW(SetVertex(5, 0, 0, 0), qv::Error);
  EXPECT_THROW(SetFace(1, 0, 1, 2, 3), qv::Error);
  SetFace(0, 0, 1, 2, 4);
  // Vertex 4 exists in the list but lies beyond the four handed to the mesh.
  EXPECT_THROW(FacesUpToEndMark(4), qv::Error);
  EXPECT_NO_THROW(FacesUpToEndMark(5));
  // Only five vertices are reserved, so a count of 6 is refused whatever the faces hold.
  EXPECT_THROW(FacesUpToEndMark(6), qv::Error);
}

}  // namespace

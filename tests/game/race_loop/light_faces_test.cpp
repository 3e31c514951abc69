// Light faces: recorded once by exact colour, recoloured by kind and racer.
#include <gtest/gtest.h>

#include "game/race/light_faces.h"
#include "platform/sys/error.h"
#include "support/race_harness.h"

namespace {

using qv::race::LightFaceTable;
using qv::test::FakeBody;

constexpr uint32_t kRear = 0xFF800000u, kBrake = 0xFFFF0000u, kPaint = 0xFF2300AEu;

TEST(LightFaces, RecordsExactColourMatchesAscendingAndRecoloursByKind) {
  auto table = std::make_unique<LightFaceTable>();
  // A near miss in alpha and in a colour part does not count.
  FakeBody body({kPaint, kRear, kBrake, 0x00800000u, kRear, 0xFF800001u, kBrake, kRear});
  qv::race::GetColorFace(*table, &body, static_cast<qv::Long>(kRear), 3, 0);
  qv::race::GetColorFace(*table, &body, static_cast<qv::Long>(kBrake), 3, 1);
  EXPECT_EQ((*table)(0, 0, 3), 3);
  EXPECT_EQ((*table)(1, 0, 3), 1);
  EXPECT_EQ((*table)(2, 0, 3), 4);
  EXPECT_EQ((*table)(3, 0, 3), 7);
  EXPECT_EQ((*table)(0, 1, 3), 2);
  EXPECT_EQ((*table)(0, 0, 2), 0) << "another racer's lists are untouched";

  qv::race::ChangeColFace(*table, &body, static_cast<qv::Long>(0x12FAFAFAu), 3, 1);  // alpha not used
  EXPECT_EQ(body.colours()[2], 0xFFFAFAFAu);
  EXPECT_EQ(body.colours()[6], 0xFFFAFAFAu);
  EXPECT_EQ(body.colours()[1], kRear) << "kind 0 is left alone";

  qv::race::ChangeColFace(*table, &body, static_cast<qv::Long>(kBrake), 3, 0);
  EXPECT_EQ(body.colours()[4], kBrake);
  // A new search no longer finds the recoloured face: it replaces the list.
  qv::race::GetColorFace(*table, &body, static_cast<qv::Long>(kRear), 3, 0);
  EXPECT_EQ((*table)(0, 0, 3), 0);

  // Count 0 recolours nothing.
  const auto before = body.colours();
  qv::race::ChangeColFace(*table, &body, static_cast<qv::Long>(0xFF00FF00u), 3, 0);
  EXPECT_EQ(body.colours(), before);
}

TEST(LightFaces, KeepsTheFirstTenThousandOfMoreMatches) {
  auto table = std::make_unique<LightFaceTable>();
  std::vector<uint32_t> faces(12000, kRear);
  faces[0] = kPaint;
  FakeBody body(faces);
  qv::race::GetColorFace(*table, &body, static_cast<qv::Long>(kRear), 10, 0);
  EXPECT_EQ((*table)(0, 0, 10), 10000);
  EXPECT_EQ((*table)(1, 0, 10), 1);
  EXPECT_EQ((*table)(10000, 0, 10), 10000);
  qv::race::ChangeColFace(*table, &body, static_cast<qv::Long>(kBrake), 10, 0);
  EXPECT_EQ(body.colours()[10000], kBrake);
  EXPECT_EQ(body.colours()[10001], kRear);
  EXPECT_THROW((*table)(0, 0, 11), qv::Error);
}

}  // namespace

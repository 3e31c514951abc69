#include <cmath>

#include "game/engine/background.h"

namespace modBackGround {

using modRoutVert::FaceTexCoords;
using modRoutVert::SetFace;
using modRoutVert::SetVertex;

void FillHorizonBand(Int R, Single F) {
  modRoutVert::ReserveMesh(36, 18, 0);
  const Int r = static_cast<Int>(R - 100);
  Int k = 0;
  // The angle is a Single stepped by 0.35: its rounding is what makes the last angle 5.95 and
  // the closing face a little narrower than the others.
  for (Single a = 0; a <= 6.28f && k < 18; a += 0.35f, ++k) {
    Single x = static_cast<Single>(r * std::cos(static_cast<double>(a)));
    Single z = static_cast<Single>(r * std::sin(static_cast<double>(a)));
    SetVertex(k, x, 0, z);
    SetVertex(static_cast<Int>(k + 18), x, F + 800, z);
  }
  for (Int f = 0; f <= 16; ++f)
    SetFace(f, static_cast<Int>(18 + f), f, static_cast<Int>(f + 1), static_cast<Int>(19 + f));
  SetFace(17, 35, 17, 0, 18);
}

void FillGround(Int R) {
  modRoutVert::ReserveMesh(4, 1, 0);
  const Single s = R;
  SetVertex(0, s, 0, s);
  SetVertex(1, -s, 0, s);
  SetVertex(2, -s, 0, -s);
  SetVertex(3, s, 0, -s);
  SetFace(0, 3, 2, 1, 0);
}

void FillSky(Int R, Single F) {
  modRoutVert::ReserveMesh(16, 9, 0);
  const Single P = static_cast<Single>(R + 1600);
  const Single D = static_cast<Single>((2.0 * R + 400) / 3);
  const Single Y = F + 200;
  const Single L = F - 600;
  const Single Q = P - 1000;
  const Single E = P - D;
  const Single table[16][3] = {
      {Q, L, Q},  {E, L, P},  {-E, L, P},  {-Q, L, Q},  {P, L, E},  {E, Y, E},  {-E, Y, E},  {-P, L, E},
      {P, L, -E}, {E, Y, -E}, {-E, Y, -E}, {-P, L, -E}, {Q, L, -Q}, {E, L, -P}, {-E, L, -P}, {-Q, L, -Q},
  };
  for (Int n = 0; n < 16; ++n) SetVertex(n, table[n][0], table[n][1], table[n][2]);
  const Int faces[9][4] = {{0, 1, 5, 4},   {1, 2, 6, 5},    {2, 3, 7, 6},     {4, 5, 9, 8},    {5, 6, 10, 9},
                           {6, 7, 11, 10}, {8, 9, 13, 12}, {9, 10, 14, 13}, {10, 11, 15, 14}};
  for (Int f = 0; f < 9; ++f) SetFace(f, faces[f][0], faces[f][1], faces[f][2], faces[f][3]);
}

FaceTexCoords GroundCorners() {
  FaceTexCoords t;
  t.Corners = {{{0, 0, 16}, {1, 16, 16}, {2, 16, 0}, {3, 0, 0}}};
  return t;
}

FaceTexCoords SkyCorners(int face) {
  // A cycle of two orders along each row, mirrored in the middle row, so that neighbouring
  // faces show the picture mirrored and their edges match.
  static const qv::Long orders[2][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}};
  const qv::Long* order = orders[face % 3 == 1 ? 1 : 0];
  const bool middle = face >= 3 && face <= 5;
  static const Single uv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
  FaceTexCoords t;
  for (size_t j = 0; j < 4; ++j) t.Corners[j] = {middle ? 3 - order[j] : order[j], uv[j][0], uv[j][1]};
  return t;
}

}  // namespace modBackGround

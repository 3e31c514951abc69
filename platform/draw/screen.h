#pragma once
// "The screen" as the game measures it: the race's logical mode while a race display is set,
// else the game window's size. Twips are 15 to a logical pixel.
namespace qv::draw {

inline constexpr int kTwipsPerPixel = 15;

struct ScreenSize {
  int width = 1024;
  int height = 768;
};

ScreenSize Screen();
inline int ScreenWidthTwips() { return Screen().width * kTwipsPerPixel; }
inline int ScreenHeightTwips() { return Screen().height * kTwipsPerPixel; }
// Set by the display mode switch and its restore.
void SetScreen(ScreenSize size);

}  // namespace qv::draw

// The race view in the game's window on Mesa's software renderer with no X server (SDL's
// offscreen driver).
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/data/mod_declare_var.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "platform/draw/display.h"
#include "platform/rm/rm.h"
#include "platform/sys/cursor.h"

namespace {

namespace dv = modDeclareVar;
using qv::draw::Display;

class RaceView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Kept open for the whole run, as the game keeps it.
    ASSERT_TRUE(Display::Get().Open()) << Display::Get().last_error();
  }
  void SetUp() override {
    // Frames are read back from the window instead of being shown.
    Display::Get().CaptureSwaps(true);
    modDirectxInit::DisplayBackend = qv::draw::DirectDraw::Backend::kDisplay;
    modGetDrv::D3DDrivers = {};
    modGetDrv::D3DDriverCount = 0;
    modGetDrv::GetDrivers();
  }
  void TearDown() override {
    modDirectxInit::CloseDirectX();
    Display::Get().CaptureSwaps(false);
    modGetDrv::D3DDrivers = {};
    modGetDrv::D3DDriverCount = 0;
  }
};

TEST_F(RaceView, OpensAndClosesInEveryDisplayMode) {
  struct Mode {
    int w, h, bits, driver;
  } modes[] = {{640, 480, 16, 0}, {800, 600, 16, 0}, {1024, 768, 16, 0}, {1280, 1024, 32, 2}};
  for (const auto& m : modes) {
    qv::sys::ShowCursor(false);
    modDirectxInit::InitDirectX(m.w, m.h, m.bits, static_cast<qv::Int>(m.driver));
    EXPECT_TRUE(Display::Get().full_screen()) << m.w;
    EXPECT_EQ(Display::Get().logical_width(), m.w);
    EXPECT_EQ(Display::Get().logical_height(), m.h);
    ASSERT_TRUE(dv::dxViewport);
    EXPECT_EQ(dv::dxViewport->GetWidth(), m.w);
    EXPECT_EQ(dv::dxViewport->GetHeight(), m.h);
    dv::dxViewport->Clear(qv::rm::kClearAll);
    dv::dxDevice->Update();
    dv::dxViewport->Render(dv::frScene);
    EXPECT_NO_THROW(dv::ddsPrimary->Flip());
    modDirectxInit::CloseDirectX();
    EXPECT_FALSE(Display::Get().full_screen()) << m.w;
    EXPECT_TRUE(qv::sys::CursorVisible());
    EXPECT_FALSE(dv::ddRace);
  }
}

}  // namespace

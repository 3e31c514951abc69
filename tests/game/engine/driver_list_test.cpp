/*
 * Feeds GetDrivers made-up device lists and checks what lands in the shared driver table and what
 * DriverFor returns from it. The halt hooks are replaced so that the path without devices can be
 * observed without ending the test program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/engine/mod_get_drv.h"
#include "platform/sys/error.h"

namespace {

using modGetDrv::DriverGuid;

// The first byte tells devices apart; the last keeps the value from being all zero, which marks an
// empty entry.
DriverGuid Guid(uint8_t n) {
  DriverGuid g;
  g.Bytes[0] = n;
  g.Bytes[15] = 0xA0;
  return g;
}

class DriverList : public ::testing::Test {
 protected:
  // Table, count and hooks are global, so they are set before each test and cleared after it; the
  // hooks capture this fixture and must not outlive it.
  void SetUp() override {
    modGetDrv::D3DDrivers = {};
    modGetDrv::D3DDriverCount = 0;
    modGetDrv::HaltMessage = [this](const std::string& text, const std::string& title) {
      messages.push_back(title + "|" + text);
    };
    modGetDrv::HaltProgram = [this] { halted = true; };
  }
  void TearDown() override {
    modGetDrv::HaltMessage = nullptr;
    modGetDrv::HaltProgram = nullptr;
    modGetDrv::D3DDrivers = {};
    modGetDrv::D3DDriverCount = 0;
  }
  // An enumerator reporting n devices, counting how many it was allowed to report.
  modGetDrv::DeviceEnumerator Devices(int n) {
    return [this, n](const modGetDrv::DeviceCallback& cb) {
      for (int i = 0; i < n; ++i) {
        ++reported;
        // A callback result of 0 asks the enumerator to stop.
        if (cb(Guid(static_cast<uint8_t>(i + 1)), "d", "n") == 0) break;
      }
    };
  }
  std::vector<std::string> messages;
  bool halted = false;
  int reported = 0;
};

TEST_F(DriverList, KeepsAtMostSixAndStopsAtTheSeventh) {
  modGetDrv::GetDrivers(Devices(8));
  EXPECT_EQ(modGetDrv::D3DDriverCount, 6);
  // The seventh device is offered and turned down, so the eighth is not reported at all.
  EXPECT_EQ(reported, 7);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(modGetDrv::D3DDrivers[i], Guid(static_cast<uint8_t>(i + 1)));
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(halted);
}

TEST_F(DriverList, TwoDevicesLeaveEntryTwoEmptyAndItFallsBackToTheFirst) {
  modGetDrv::GetDrivers(Devices(2));
  EXPECT_EQ(modGetDrv::D3DDriverCount, 2);
  EXPECT_TRUE(modGetDrv::D3DDrivers[2].IsZero());
  // Entry 2 is empty, so the first entry answers for it.
  EXPECT_EQ(modGetDrv::DriverFor(2), Guid(1));
  EXPECT_EQ(modGetDrv::DriverFor(1), Guid(2));
  EXPECT_EQ(modGetDrv::DriverFor(0), Guid(1));
}

TEST_F(DriverList, NoDeviceHaltsWithTheMessage) {
  modGetDrv::GetDrivers(Devices(0));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Programm halted|Can't find any supported Direct3D Driver");
  EXPECT_TRUE(halted);
  // The replaced halt hook returns, so the table stays empty and there is no first entry to fall
  // back on.
  EXPECT_THROW(modGetDrv::DriverFor(0), qv::Error);
}

TEST_F(DriverList, OurRendererFillsTheEntriesTheRaceAsksFor) {
  // Without an enumerator the table is filled from the renderer's own devices; entry 1 is the null
  // device.
  modGetDrv::GetDrivers();
  EXPECT_EQ(modGetDrv::D3DDriverCount, 3);
  EXPECT_EQ(modGetDrv::KindOf(modGetDrv::DriverFor(0)), modGetDrv::DeviceKind::kOpenGL);
  EXPECT_EQ(modGetDrv::KindOf(modGetDrv::DriverFor(2)), modGetDrv::DeviceKind::kOpenGL);
  EXPECT_EQ(modGetDrv::KindOf(modGetDrv::DriverFor(1)), modGetDrv::DeviceKind::kNull);
  EXPECT_FALSE(halted);
}

}  // namespace

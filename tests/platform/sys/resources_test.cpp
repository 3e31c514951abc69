// The program's linked resources: found by type and name without regard to case, and a table
// put in place hands back the one it replaced.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/sys/resources.h"

namespace {

using qv::sys::ResourceEntry;

std::span<const uint8_t> Bytes(const char* text) {
  return {reinterpret_cast<const uint8_t*>(text), std::char_traits<char>::length(text)};
}

TEST(Resources, FoundByTypeAndNameWithoutRegardToCaseAndTheOldTableComesBack) {
  const std::array<ResourceEntry, 2> table{{{"CAR", "Body.X", Bytes("body")}, {"RACE", "Body.X", Bytes("track")}}};
  const auto before = qv::sys::RegisterResources(table);
  auto text = [](std::string_view type, std::string_view name) {
    const auto b = qv::sys::FindResource(type, name);
    return b ? std::string(b->begin(), b->end()) : std::string("none");
  };
  EXPECT_EQ(text("car", "BODY.x"), "body");
  EXPECT_EQ(text("RACE", "body.x"), "track");
  EXPECT_EQ(text("CAR", "Body"), "none");
  EXPECT_EQ(text("WAVE", "Body.X"), "none");
  EXPECT_EQ(text("CAR", ""), "none");
  EXPECT_EQ(qv::sys::RegisteredResources().size(), 2u);
  const auto mine = qv::sys::RegisterResources(before);
  EXPECT_EQ(mine.data(), table.data());
  EXPECT_EQ(text("CAR", "Body.X"), "none");
}

}  // namespace

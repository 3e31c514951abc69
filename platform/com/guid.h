#pragma once
// Class and interface identities: 128-bit values written as "{8-4-4-4-12}" hex text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::com {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  friend constexpr bool operator==(const Guid&, const Guid&) = default;
  bool IsNull() const { return *this == Guid{}; }
  // "{01234567-89AB-CDEF-0123-456789ABCDEF}", upper-case hex.
  std::string ToString() const;
  // Accepts the form ToString writes, with or without braces, either case.
  static std::optional<Guid> Parse(std::string_view text);
};

}  // namespace qv::com

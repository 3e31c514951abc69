#pragma once
// Identities of the small control library the hosting tests register and create.
#include "platform/com/guid.h"

namespace qv::test {

inline constexpr qv::com::Guid kLibidTestControls = {0x7E57C0DE, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr qv::com::Guid kClsidCounter = {0x7E57C0DE, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
inline constexpr qv::com::Guid kIidCounter = {0x7E57C0DE, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
inline constexpr qv::com::Guid kIidCounterEvents = {0x7E57C0DE, 0x0004, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};

}  // namespace qv::test

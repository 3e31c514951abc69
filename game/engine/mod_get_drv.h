#pragma once
// The list of the renderer's devices, made once at start-up before anything else touches the
// 3D layer; the race set-up makes its device from one of its entries.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sys/numeric.h"

namespace modGetDrv {

// A device identifier: 16 bytes, all zero for an entry left empty.
struct DriverGuid {
  std::array<uint8_t, 16> Bytes{};
  bool IsZero() const;
  friend bool operator==(const DriverGuid&, const DriverGuid&) = default;
};

inline std::array<DriverGuid, 6> D3DDrivers{};
inline qv::Long D3DDriverCount = 0;

// The enumeration callback: 1 asks for the next device, 0 stops the enumeration.
qv::Long EnumDevicesCallback(const DriverGuid& guid, std::string_view description, std::string_view name,
                             qv::Int context);

// Calls back once for each device, in order, until the callback returns 0.
using DeviceCallback = std::function<qv::Long(const DriverGuid&, std::string_view description, std::string_view name)>;
using DeviceEnumerator = std::function<void(const DeviceCallback&)>;

// Our renderer's devices. Entries 0 and 2 (driving and camera mode) both draw with the OpenGL
// renderer when the race has a display, entry 1 never draws.
enum class DeviceKind { kOpenGL, kNull };
DeviceKind KindOf(const DriverGuid& guid);
const DriverGuid& OpenGLDevice();
const DriverGuid& OpenGLTrueColourDevice();
const DriverGuid& NullDevice();
void EnumerateOurDevices(const DeviceCallback& callback);

// What happens when no device is found: the message, then the end of the program. Tests
// replace both.
inline std::function<void(const std::string& text, const std::string& title)> HaltMessage;
inline std::function<void()> HaltProgram;

// Lists the devices (our renderer's unless another enumerator is given). With none, shows
// "Can't find any supported Direct3D Driver" and ends the program.
void GetDrivers();
void GetDrivers(const DeviceEnumerator& enumerate);

// The device the race asks for by entry: the entry itself when it is filled, else the first
// filled entry (camera mode asks for entry 2, which fewer than three devices leave empty).
// Throws qv::Error when the list is empty.
const DriverGuid& DriverFor(qv::Int driver);

}  // namespace modGetDrv

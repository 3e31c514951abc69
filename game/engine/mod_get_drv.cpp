/*
 * Fills a fixed table of device identifiers once and later answers which device a race gets.
 * GetDrivers hands an enumerator a callback that stores each identifier through
 * EnumDevicesCallback; DriverFor then reads the table and KindOf sorts an identifier into drawing
 * or not drawing. The count is not set back, so a second GetDrivers call appends to the list.
 */
#include "game/engine/mod_get_drv.h"

#include <algorithm>
#include <cstdlib>

#include "platform/draw/message_box.h"
#include "platform/sys/error.h"

namespace modGetDrv {

namespace {

DriverGuid MakeGuid(uint8_t last) {
  // A fixed prefix of our own, so that the identifiers never look like an empty entry.
  DriverGuid g;
  const uint8_t prefix[15] = {0x51, 0x56, 0x52, 0x4D, 0x2D, 0x44, 0x45, 0x56, 0x49, 0x43, 0x45, 0x2D, 0x00, 0x00, 0x01};
  // The prefix fills bytes 0 to 14, so two identifiers differ only in byte 15.
  std::copy(std::begin(prefix), std::end(prefix), g.Bytes.begin());
  g.Bytes[15] = last;
  return g;
}

const DriverGuid kOpenGL = MakeGuid(1);
const DriverGuid kNull = MakeGuid(2);
const DriverGuid kOpenGLTrueColour = MakeGuid(3);

void DefaultHaltMessage(const std::string& text, const std::string& title) {
  qv::draw::MsgBox(text, title, qv::draw::MsgIcon::kCritical);
}

void DefaultHaltProgram() { std::exit(1); }

}  // namespace

bool DriverGuid::IsZero() const {
  return std::all_of(Bytes.begin(), Bytes.end(), [](uint8_t b) { return b == 0; });
}

qv::Long EnumDevicesCallback(const DriverGuid& guid, std::string_view, std::string_view, qv::Int) {
  // At count 5 the sixth and last entry is still filled; at 6 the answer 0 stops the enumeration
  // before a write past the array.
  if (D3DDriverCount > 5) return 0;
  D3DDrivers[static_cast<size_t>(D3DDriverCount)] = guid;
  D3DDriverCount += 1;
  return 1;
}

// Anything but the null identifier counts as OpenGL, the true-colour device and an empty entry
// included.
DeviceKind KindOf(const DriverGuid& guid) { return guid == kNull ? DeviceKind::kNull : DeviceKind::kOpenGL; }
const DriverGuid& OpenGLDevice() { return kOpenGL; }
const DriverGuid& OpenGLTrueColourDevice() { return kOpenGLTrueColour; }
const DriverGuid& NullDevice() { return kNull; }

void EnumerateOurDevices(const DeviceCallback& callback) {
  // On an empty table this order fixes the entry numbers: 0 OpenGL, 1 null, 2 true colour.
  if (callback(kOpenGL, "OpenGL renderer", "OpenGL") == 0) return;
  if (callback(kNull, "Renderer without pixels", "Null") == 0) return;
  callback(kOpenGLTrueColour, "OpenGL renderer, true colour", "OpenGL RGB");
}

void GetDrivers() { GetDrivers(EnumerateOurDevices); }

void GetDrivers(const DeviceEnumerator& enumerate) {
  enumerate([](const DriverGuid& guid, std::string_view description, std::string_view name) {
    return EnumDevicesCallback(guid, description, name, 0);
  });
  if (D3DDriverCount == 0) {
    (HaltMessage ? HaltMessage : DefaultHaltMessage)("Can't find any supported Direct3D Driver", "Programm halted");
    (HaltProgram ? HaltProgram : DefaultHaltProgram)();
  }
}

const DriverGuid& DriverFor(qv::Int driver) {
  // The range is tested before the table is read, so a negative or too large number falls through
  // to the search just as an empty entry does.
  if (driver >= 0 && driver < static_cast<int>(D3DDrivers.size()) && !D3DDrivers[static_cast<size_t>(driver)].IsZero())
    return D3DDrivers[static_cast<size_t>(driver)];
  for (const DriverGuid& g : D3DDrivers)
    if (!g.IsZero()) return g;
  throw qv::Error(qv::kErrInvalidCall, "Can't find any supported Direct3D Driver");
}

}  // namespace modGetDrv

#pragma once
// The identities of Kelfin and its FTP control, in the one place both the library and the game's
// login window take them from (the window includes this header; it does not link the library).
#include "platform/com/guid.h"

namespace Kelfin {

inline constexpr const char* kLibraryName = "Kelfin";
inline constexpr const char* kProgIdKelfinctr = "Kelfin.Kelfinctr";
inline constexpr int kTypeLibMajor = 3;
inline constexpr int kTypeLibMinor = 0;
inline constexpr int kTypeLibLcid = 1033;

// Type library "Kelfin".
inline constexpr qv::com::Guid kLibidKelfin = {
    0x8E0A8003, 0x9963, 0x413C, {0xA4, 0x11, 0xB5, 0xAE, 0x63, 0xA9, 0xE8, 0xD3}};
// Class "Kelfinctr".
inline constexpr qv::com::Guid kClsidKelfinctr = {
    0x6B9AC6E5, 0xB07B, 0x4746, {0xBF, 0xB8, 0x50, 0x31, 0xD5, 0x0D, 0x35, 0xB3}};
// Its default interface "_Kelfinctr".
inline constexpr qv::com::Guid kIidKelfinctr = {
    0x3B74E9E9, 0x9F1A, 0x473D, {0xB6, 0x47, 0xA0, 0xC9, 0xCA, 0x17, 0xD2, 0xB5}};
// Its event interface "__Kelfinctr".
inline constexpr qv::com::Guid kIidKelfinctrEvents = {
    0x29CE2420, 0x5D1D, 0x4D0E, {0xA4, 0x07, 0xD0, 0x6E, 0xF8, 0x7B, 0xDD, 0x26}};

}  // namespace Kelfin

#pragma once
// The player's motorbike. Until its own driving step is built it stands where its start or its
// last return to the track put it, with its frame, the camera, the horizon and its shadow there.
#include "platform/sys/numeric.h"

namespace MoveMoto {

// The motorbike's start at grid offsets: x and z from path point 3, y absolute.
void InitMyMoto(qv::Single x, qv::Single y, qv::Single z);
// The motorbike's tick.
void MoveMyMoto(const qv::Int& ExtView);
// Puts the motorbike's stored pose on its path point, 0.5 above it, past the network racers.
void ResetMotoOnTrack();

// The motorbike's path point.
inline qv::Int PathIndex = 3;

}  // namespace MoveMoto

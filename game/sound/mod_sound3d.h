#pragma once
// The race's positional sounds: one sound device object and the three parallel arrays of
// modDeclareVar (dsBuffer, ds3DBuffer, dsListener). Racer r owns the elements 7r to 7r+4:
// engine, tyre slide, collision, impact and wheelspin.
//
// Every operation on an element that holds no buffer (a failed load, an element never loaded,
// a number outside the arrays) does nothing, so the driving code can call them unchecked.
//
// The player's five buffers are heard where the player is: the race set-up gives them
// qv::snd::Mode3D::kHeadRelative when Sound3DOn is set (kDisable when not), so that they do not
// fade when the listener follows the player away from the origin in a network race.
#include <string>

#include "platform/sound/direct_sound.h"
#include "platform/sys/numeric.h"

namespace modSound3D {

using qv::Int;
using qv::Long;

constexpr Long DSBPLAY_LOOPING = 1;
constexpr Int DS3DMODE_NORMAL = 0;
constexpr Int DS3DMODE_HEADRELATIVE = 1;
constexpr Int DS3DMODE_DISABLE = 2;
constexpr Long kMinFrequency = 100;
constexpr Long kMaxFrequency = 100000;

// Empties the arrays (releasing whatever they held) and creates dsSound on the default device;
// elements 0 to n exist from then on (at most the arrays' 68). With no sound device the race
// runs the same without sound.
void InitSound3D(Int n);
template <class Form>
void InitSound3D(Form& /*window: no co-operative level is needed here*/, Int n) {
  InitSound3D(n);
}

// Fills element n from a wave file (a name the game builds from AppPath). A filled element is
// stopped and released first; flag 0 also takes the listener into dsListener(n) (before the
// file is read) and makes the buffer fall silent beyond its maximum distance. A file that is
// missing or not a playable wave leaves the element empty.
void LoadWave(const std::string& path, Int n, Int flag);

void PlayBuffer(Int n, Int loop);
void StopBuffer(Int n);
// Outside 100 to 100000 Hz: ignored, the buffer keeps its frequency.
void SetBufferFreq(Int n, Long hz);
// The frequency a buffer is given for `hz` computed in double: rounded half to even, and nothing
// (0) when it is not finite or lies outside 100 .. 100000, which SetBufferFreq would ignore.
Long BufferFrequency(double hz);
// Hundredths of a decibel, held to -10000 to 0.
void SetBufferVolume(Int n, Long volume);
// Releases every element's buffer, 3D buffer and listener, then dsSound.
void ReleaseSound3D();

// The elements that exist since the last InitSound3D (-1 before it).
Int UpperBound();

}  // namespace modSound3D

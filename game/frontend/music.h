#pragma once
// The start window's hidden media players (music, turbo sound, sirens) and its three sound
// switches. The start window holds one SetUpSound (as a base or a member, so that the race finds
// SetUp.MediaPlayer1, SetUp.MediaPlayer2 and SetUp.wmPoliceEff) and forwards to it the
// mouse-up of its "chkSound" boxes with their state.
#include <array>
#include <string>

#include "platform/sound/media_player.h"
#include "platform/sys/numeric.h"

namespace qv::game {

// Names a file the game builds as text (AppPath & "\car\turbo.wav") on a player. A name that
// cannot be resolved leaves the player closed.
void SetFileName(qv::snd::MediaPlayer& player, const std::string& text);

class SetUpSound {
 public:
  qv::snd::MediaPlayer MediaPlayer1;               // music
  qv::snd::MediaPlayer MediaPlayer2;               // turbo
  std::array<qv::snd::MediaPlayer, 7> wmPoliceEff;  // police sirens and the helicopter

  // The players as the start window prepares them at start-up: the music repeating at -1000
  // with OnlyMusic on and track 0 chosen, the turbo at -1600 stopped on "\car\turbo.wav", the
  // sirens repeating at -9640 on "\car\SirenaPI.mp3".
  void PrepareMediaPlayers();

  // Track 0 "Main.wav" (the menu), 1 to 3 the race tracks; with OnlyMusic on, the one track
  // "Torlesk Brannock.mp3" whatever the number. Plays it from the start when MusicOn, else
  // leaves it stopped at 0.
  void ChangeMusic(qv::Int NumMusic);

  // Mouse released on sound switch `Index` (0 "Background Music", 1 "Sound 3D", 2 "Only
  // Music"); `value` is the box's state (non-zero when checked).
  void chkSound_MouseUp(qv::Int Index, qv::Int value);
};

}  // namespace qv::game

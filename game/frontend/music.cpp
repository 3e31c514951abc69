/*
 * Loads and controls the start window's media players. Music choice goes through ChangeMusic,
 * which obeys two shared switches: OnlyMusic overrides the track number and MusicOn decides
 * whether the loaded track plays.
 */
#include "game/frontend/music.h"

#include <cstdio>

#include "game/data/mod_declare_var.h"
#include "game/sound/game_file.h"
#include "platform/sys/error.h"

namespace qv::game {

namespace v = modDeclareVar;

void SetFileName(qv::snd::MediaPlayer& player, const std::string& text) {
  try {
    player.SetFileName(GameFile(text));
  } catch (const qv::Error& e) {
    std::fprintf(stderr, "quarvex: %s\n", e.what());
    // Replaces the name that failed, so an error in finding or loading a file is logged and the
    // program goes on.
    player.SetFileName({});
  }
}

void SetUpSound::PrepareMediaPlayers() {
  MediaPlayer1.SetPlayCount(0);
  MediaPlayer1.SetVolume(-1000);
  // Must precede ChangeMusic(0), which would otherwise read the old value when choosing the track.
  v::OnlyMusic = -1;
  ChangeMusic(0);
  MediaPlayer2.SetVolume(-1600);
  SetFileName(MediaPlayer2, v::AppPath + "\\car\\turbo.wav");
  MediaPlayer2.Stop();
  for (auto& p : wmPoliceEff) {
    p.SetPlayCount(0);
    p.SetVolume(-9640);
    SetFileName(p, v::AppPath + "\\car\\SirenaPI.mp3");
  }
}

void SetUpSound::ChangeMusic(qv::Int NumMusic) {
  MediaPlayer1.Stop();
  MediaPlayer1.SetCurrentPosition(0);
  static const char* const kTracks[] = {"Main.wav", "Music1.wav", "Music2.wav", "Music3.wav"};
  std::string name = NumMusic >= 0 && NumMusic <= 3 ? kTracks[NumMusic] : "";
  if (v::OnlyMusic) name = "Torlesk Brannock.mp3";
  SetFileName(MediaPlayer1, v::AppPath + "\\Music\\" + name);
  // The file is loaded even with music off, so chkSound_MouseUp can later start it with Play
  // alone.
  if (v::MusicOn) {
    MediaPlayer1.Play();
  } else {
    MediaPlayer1.Stop();
    MediaPlayer1.SetCurrentPosition(0);
  }
}

void SetUpSound::chkSound_MouseUp(qv::Int Index, qv::Int value) {
  const qv::Int state = value ? -1 : 0;
  switch (Index) {
    case 0:
      v::MusicOn = state;
      if (state) {
        MediaPlayer1.Play();
      } else {
        MediaPlayer1.Stop();
      }
      break;
    case 1:
      v::Sound3DOn = state;
      break;
    case 2:
      v::OnlyMusic = state;
      // Applies the switch at once; turning it off goes back to track 0, whichever numbered track
      // was asked for before.
      ChangeMusic(0);
      break;
    default:
      break;
  }
}

}  // namespace qv::game

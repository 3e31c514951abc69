/*
 * Records through one recorder, made on first use and shared by both calls; it is closed before
 * each start and again after a stop, even when the save failed with a qv::Error.
 */
#include "game/sound/mod_mci.h"

#include <cstdio>

#include "game/sound/game_file.h"
#include "platform/sound/recorder.h"
#include "platform/sys/error.h"

namespace modMCI {

namespace {

qv::snd::Recorder& Recorder() {
  static qv::snd::Recorder r;
  return r;
}

}  // namespace

void StartRecord() {
  Recorder().CloseAll();
  Recorder().Start();
}

void StopRecord(const std::string& path) {
  try {
    Recorder().StopAndSave(qv::game::GameFile(path));
  } catch (const qv::Error& e) {
    std::fprintf(stderr, "quarvex: recording not saved: %s\n", e.what());
  }
  Recorder().CloseAll();
}

}  // namespace modMCI

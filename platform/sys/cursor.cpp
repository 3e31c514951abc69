/*
 * Keeps a show and hide count in one file-wide variable and applies it to SDL after each change;
 * before SDL video starts, only the count moves.
 */
#include "platform/sys/cursor.h"

#include <SDL.h>

namespace qv::sys {

namespace {
int count = 0;
void Apply() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
}
}  // namespace

int ShowCursor(bool show) {
  count += show ? 1 : -1;
  Apply();
  return count;
}

int CursorCount() { return count; }
bool CursorVisible() { return count >= 0; }

void EnsureCursorShown() {
  if (count < 0) count = 0;
  Apply();
}

void ResetCursor() {
  count = 0;
  Apply();
}

}  // namespace qv::sys

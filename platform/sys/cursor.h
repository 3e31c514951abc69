#pragma once
// The mouse cursor's display counter: each show adds one, each hide takes one away, and the
// cursor is visible while the counter is 0 or more.
namespace qv::sys {

// Returns the new display count.
int ShowCursor(bool show);
int CursorCount();
bool CursorVisible();
// Brings the counter up to 0 when it is below, so that the cursor shows (the desktop given
// back after a race).
void EnsureCursorShown();
// Back to the start of the run: counter 0 (tests).
void ResetCursor();

}  // namespace qv::sys

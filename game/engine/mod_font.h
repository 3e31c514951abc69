#pragma once
// Fonts and coloured text on a device context: the race's checkpoint message, pause and
// start-light texts and end-of-race screen. SelectNewFont and RestoreFont come in pairs on one
// context; the restore always brings back the font the context had before the first selection.
#include <string>

#include "platform/draw/canvas.h"
#include "platform/sys/numeric.h"

namespace modFont {

using qv::Int;
using qv::Long;
using qv::Single;

// Makes a font (height: GDI height, positive = cell height; width 0 = the face's own
// proportions; escapement in tenths of a degree; bold -1 = weight 900, anything else 400;
// italic, underline, strikeOut non-zero = on), selects it into dc and sets dc's background
// mode to transparent. A second call before the restore replaces the made font and keeps the
// context's original font for the restore.
void SelectNewFont(qv::draw::Canvas& dc, Single escapement, Int width, Int height, const std::string& face,
                   Int italic, Int underline, Int strikeOut, Int bold);
// Selects the context's original font back and deletes the made one.
void RestoreFont(qv::draw::Canvas& dc);
// Sets dc's text colour (GDI &H00BBGGRR) and draws text with its top-left corner at (x, y).
void PrintColorText(qv::draw::Canvas& dc, Int x, Int y, const std::string& text, Long colour);
// All of it in one call with the weight given directly; leaves the selected pair alone.
void PrintFontText(qv::draw::Canvas& dc, Int x, Int y, const std::string& text, Long colour, Single escapement,
                   Int width, Int height, const std::string& face, Int italic, Int underline, Int strikeOut,
                   Int weight);

// Fonts made here that still exist (tests check that none is left over).
int LiveFontCount();

}  // namespace modFont

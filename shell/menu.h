// The menu screen and the command loop.
//
// Menu lines kFileNameLine..kTextLayoutLine (-2..15) sit on rows 6..23 from
// column 15; the lines up to kPaperLine are the settings (their renderers
// clear the rest of the row), then the commands About, Convert, Print and
// Quit (they do not), then the text layout, below them all.
#pragma once
#include "shell/menu_lines.h"
#include "shell/settings.h"

namespace kopran {

void WriteMessages();       // clears the screen and draws the whole menu
void WriteTitle();          // the title box and the subtitle, rows 2 and 3
void NormalMenu(Int i);     // draws line i in the current colours
void HiLiteSelection(Int i);
void ServiceCommands();     // returns when the user quits

// The opening every editor and command shares: the highlighted line
// (Menu().line) redrawn in the normal colours, line made the highlighted
// one and drawn so.
void MakeCurrentLine(Int line);

}  // namespace kopran

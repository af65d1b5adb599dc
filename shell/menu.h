// The menu screen and the command loop.
//
// Menu lines kFileNameLine..kQuitLine (-2..14) sit on rows 6..22 from column
// 15; the lines up to kPaperLine are the settings (their renderers clear the
// rest of the row), then the commands About, Convert, Print and Quit (they
// do not).
#pragma once
#include "shell/menu_lines.h"
#include "shell/settings.h"

namespace kopran {

void WriteMessages();       // clears the screen and draws the whole menu
void NormalMenu(Int i);     // draws line i in the current colours
void HiLiteSelection(Int i);
void ServiceCommands();     // returns when the user quits

// The opening every editor and command shares: line Index redrawn in the
// normal colours, Index set to line, line highlighted.
void MakeCurrentLine(Int line);

}  // namespace kopran

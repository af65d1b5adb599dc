// settings_ui/: the setting lines of the menu with their layout units, and
// the editors that change the settings. May include shell/, console/ and the
// wings; nothing of printer/ or output/.
//
// The editors of the setting lines and the menu's commands. Each begins by
// making its own line the current menu line, asks its question in the prompt
// area, changes settings in place and redraws the other lines it changed.
#pragma once
#include "shell/settings.h"

namespace kopran {

void EnterFileName();
void SelectFontName();
void EnterFontName();
void MoveFontBox(char Dir);

void SetPitch();
void SetStartingPage();
void SetEndingPage();
void SetFirstPage();
void SetPaging();

void SetLeftOffset();
void SetPageNumColumn();

void SetLineSpacing();
void MoveLSBox(char Dir);
void SetTopMargin();
void SetBottomMargin();
void SetPaperSize();
void MoveSizeBox(char Dir);

// What the editors do to the other settings once their own has changed,
// without asking or drawing anything: the rules of job/settings.h, which
// the CUPS filter applies too, on the menu's store. Each takes the row that
// was chosen before the change.
void RescaleToPitch(Int OldPitch);          // left offset and page-number column
void RescaleToLineSpacing(Int OldSpacing);  // top and bottom line
void RescaleToPaperSize(Int OldPaper);      // bottom line
// Page numbers on: the bottom line moves up to leave room for the number.
// True when it moved.
bool TurnPagingOn();

}  // namespace kopran

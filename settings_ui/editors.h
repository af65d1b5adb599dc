// settings_ui/: the setting lines of the menu with their layout units, and
// the editors that change the settings. May include shell/, console/ and the
// wings; nothing of printer/ or output/.
//
// The editors of the setting lines and the menu's commands. Each begins by
// making its own line the current menu line, asks its question in the prompt
// area, changes settings in place and redraws the other lines it changed.
#pragma once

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

}  // namespace kopran

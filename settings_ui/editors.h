// settings_ui/: the setting lines of the menu with their layout units, and
// the editors that change the settings. May include shell/, console/ and the
// wings; nothing of printer/ or output/.
//
// The editors of the setting lines. Each is handed the menu's settings,
// begins by making its own line the current menu line, asks its question
// in the prompt area, changes the settings in place and redraws the other
// lines it changed. What a change does to the other settings (the
// rescaling to a new pitch, spacing or paper, the room for page numbers) is
// job/settings.h's, which the CUPS filter applies too.
#pragma once
#include "job/settings.h"

namespace kopran {

void EnterFileName(JobSettings& s);
void SelectFontName(JobSettings& s);
void EnterFontName(JobSettings& s);
void MoveFontBox(JobSettings& s, char Dir);

void SetPitch(JobSettings& s);
void SetStartingPage(JobSettings& s);
void SetEndingPage(JobSettings& s);
void SetFirstPage(JobSettings& s);
void SetPaging(JobSettings& s);

void SetLeftOffset(JobSettings& s);
void SetPageNumColumn(JobSettings& s);

void SetLineSpacing(JobSettings& s);
void MoveLSBox(JobSettings& s, char Dir);
void SetTopMargin(JobSettings& s);
void SetBottomMargin(JobSettings& s);
void SetPaperSize(JobSettings& s);
void MoveSizeBox(JobSettings& s, char Dir);

}  // namespace kopran

// The menu's store: the settings, one JobSettings, and what is the menu's
// own (the highlighted line, the screen as the program found it). The
// editors are handed the settings; a job runs on a snapshot of them
// (MenuJobSettings).
#pragma once
#include "job/settings.h"
#include "shell/menu_lines.h"
#include "terminal/screen.h"
#include "text/layout.h"

namespace kopran {

struct MenuStore {
  // What the menu shows and a job reads; the text layout with the flags of
  // this run.
  JobSettings settings;
  // The text layout as KOPRAN.PAR keeps it: the menu's choices, without
  // the settings that the command line gave for this run only.
  LayoutSettings stored_layout;
  // Where the layout of the run came from, for the layout screen's line
  // that tells it: a first run (no KOPRAN.PAR, FirstRunLayout), or
  // KOPRAN.PAR; and whether the layout screen has changed it since.
  bool first_run = false;
  bool layout_chosen = false;
  Int line = kFileNameLine;  // the highlighted menu line
  text_info screen_info{};   // the screen's colours at the start
};

// The text layout of a first run, when there is no KOPRAN.PAR: long lines
// wrap, tabs stop every 8 columns and form feeds make pages, as other text
// printers lay out by default. A KOPRAN.PAR of one line keeps the layout
// that the program always had (LayoutSettings' defaults: lines cut, a tab
// as eight blanks, a form feed printed as a blank).
LayoutSettings FirstRunLayout();

// The one store of the program's run.
MenuStore& Menu();

// Names compared without regard to the case of the letters A to Z.
bool NamesMatch(const char* a, const char* b);

// The menu's settings as a job reads them: the font file found for the
// font, the text's encoding, and the text file's name in UTF-8 as the
// job's title.
JobSettings MenuJobSettings();

// Puts the store back to its initial value (start of a run).
void ResetSettings();

// What a change of the menu's settings does to the printer's state between
// jobs: a font of another name must be read from its file and sent again;
// a new pitch must be sent again, as it is part of the soft fonts'
// descriptor, while the glyphs read stay valid.
void FontNameChanged();
void PitchChanged();

}  // namespace kopran

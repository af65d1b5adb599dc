// The menu's store: the print settings and the rest of the menu's
// process-wide state. The menu's parts read and write these by name; a job
// runs on a snapshot of them (MenuJobSettings). The printer's own state
// between jobs (the font flags and glyphs) is printer/softfont.h's.
#pragma once
#include <cstdio>

#include "job/settings.h"
#include "terminal/screen.h"
#include "text/layout.h"

namespace kopran {

// Option tables: Index is the selected row, the other fields are constants.
struct NameValue3 {  // Fonts
  Int Index;
  char PromptString[5][15];
  char DefString[4][15];
  Int Position[5];
};

struct NameValue1 {  // Pitch
  Int Index;
  char DefString[kPitchCount][30];
  signed char Value[kPitchCount];  // character width in 1/1200 inch
};

struct NameValue2 {  // LineSpacing
  Int Index;
  char Value[kSpacingCount][25];
  char VMI[kSpacingCount][8];  // line height in 1/48 inch, as decimal text
  Int BotMargin[kSpacingCount];
  Int Position[kSpacingCount][2];  // (row, column) in the selection box
};

struct NameValue4 {  // PaperSize
  Int Index;
  char PromptString[kPaperCount][20];
  char DefString[kPaperCount][20];
  float TextLengthVMI[kPaperCount];  // text area height in 1/48 inch
  Int Position[kPaperCount];  // column in the selection box
};

extern NameValue3 Fonts;
extern NameValue1 Pitch;
extern NameValue2 LineSpacing;
extern NameValue4 PaperSize;

extern Int LeftOffset;
extern Int StartingPage;
extern Int EndingPage;
extern Int FirstPage;
extern Int TopMargin;
extern Int BottomMargin;
extern Int Paging;
extern Int PageNumColumn;

// How the text is laid out: long lines, tabs, header, form feeds and the
// right margin; the defaults print as the job always has.
extern LayoutSettings TextLayout;
// The same as KOPRAN.PAR keeps them: the menu's choices, without the
// settings that the command line gave for this run only.
extern LayoutSettings StoredTextLayout;

extern char FileName[80];  // VISCII bytes; UTF-8 only where a file is opened
extern char FontName[80];
extern char OtherFontName[80];  // the "others" font's name, kept in KOPRAN.PAR

extern Int Index;  // highlighted menu line, -2 to 15
extern text_info screen_info;

// Names compared without regard to the case of the letters A to Z.
bool NamesMatch(const char* a, const char* b);

// The menu's settings as a job reads them: the layout, the font and the
// file found for it, the text file, its encoding, and its name in UTF-8 as
// the job's title.
JobSettings MenuJobSettings();
// Only the layout numbers and rows, the rest as in a fresh value.
JobSettings MenuLayout();

// The layout numbers and rows of a value back into the menu's settings.
void TakeLayout(const JobSettings& settings);

// Puts every variable above back to its initial value (start of a run).
void ResetSettings();

// What a change of the menu's settings does to the printer's state between
// jobs: a font of another name must be read from its file and sent again;
// a new pitch must be sent again, as it is part of the soft fonts'
// descriptor, while the glyphs read stay valid.
void FontNameChanged();
void PitchChanged();

}  // namespace kopran

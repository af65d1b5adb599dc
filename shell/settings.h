// The print settings and the rest of the program's process-wide state. Every
// part of the program reads and writes these by name; all of it lives in
// fixed storage for the whole run.
#pragma once
#include <cstdint>
#include <cstdio>

#include "terminal/screen.h"
#include "text/layout.h"

namespace kopran {

using Int = std::int16_t;  // the program's int: 16-bit signed

// Option tables: Index is the selected row, the other fields are constants.
struct NameValue3 {  // Fonts
  Int Index;
  char PromptString[5][15];
  char DefString[4][15];
  Int Position[5];
};

struct NameValue1 {  // Pitch
  Int Index;
  char DefString[2][30];
  signed char Value[2];  // character width in 1/1200 inch
};

struct NameValue2 {  // LineSpacing
  Int Index;
  char Value[5][25];
  char VMI[5][8];  // line height in 1/48 inch, as decimal text
  Int BotMargin[5];
  Int Position[5][2];  // (row, column) in the selection box
};

struct NameValue4 {  // PaperSize
  Int Index;
  char PromptString[4][20];
  char DefString[4][20];
  float TextLengthVMI[4];  // text area height in 1/48 inch
  Int Position[4];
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

extern Int Index;  // highlighted menu line, -2 to 15
extern int FontLoaded;
extern int FontDownloaded;
extern int FontSet;
extern const unsigned char CharDesc[16];
extern unsigned char Font[256][50][4];
extern std::FILE* TextFile;
extern text_info screen_info;

// Names compared without regard to the case of the letters A to Z.
bool NamesMatch(const char* a, const char* b);

// Puts every variable above back to its initial value (start of a run).
void ResetSettings();

}  // namespace kopran

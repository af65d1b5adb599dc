#include "shell/settings.h"

#include <cstring>

#include "output/printjob.h"
#include "output/text_layout.h"
#include "shell/layout_flags.h"

namespace kopran {

namespace {

const NameValue3 kFonts = {
    0,
    {"Courier", "cHancery", "Palatino", "pRestige", "others"},
    {"Courier", "Chancery", "Palatino", "Prestige"},
    {20, 32, 44, 56, 68},
};

const NameValue1 kPitch = {
    1,
    {"Pica (10 characters/inch)", "Elite (12 characters/inch)"},
    {120, 100},
};

const NameValue2 kLineSpacing = {
    0,
    {"4 mm (6 lines/inch)", "5 mm (5 lines/inch)", "6 mm (4 lines/inch)", "8 mm (3 lines/inch)",
     "10 mm (2.5 lines/inch)"},
    {"8", "9.4488", "11.3386", "16", "18.8976"},
    {3, 2, 2, 1, 1},
    {{24, 28}, {24, 54}, {25, 2}, {25, 28}, {25, 54}},
};

const NameValue4 kPaperSize = {
    0,
    {"Letter (8.5 x 11\")", "A4 (210 x 297mm)", "leGal (8.5 x 14\")", "Exec (7.25 x 10.5\")"},
    {"Letter (8.5 x 11\")", "A4 (210 x 297mm)", "Legal (8.5 x 14\")", "Exec (7.25 x 10.5\")"},
    {480.0f, 513.0f, 624.0f, 456.0f},
    {2, 23, 42, 61},
};

}  // namespace

NameValue3 Fonts = kFonts;
NameValue1 Pitch = kPitch;
NameValue2 LineSpacing = kLineSpacing;
NameValue4 PaperSize = kPaperSize;

Int LeftOffset = 10;
Int StartingPage = 1;
Int EndingPage = 9999;
Int FirstPage = 1;
Int TopMargin = 3;
Int BottomMargin = 57;
Int Paging = 0;
Int PageNumColumn = 39;

LayoutSettings TextLayout;
LayoutSettings StoredTextLayout;

char FileName[80] = "none";
char FontName[80] = "";

Int Index = -2;
int FontLoaded = 0;
int FontDownloaded = 0;
int FontSet = 0;
const unsigned char CharDesc[16] = {0x04, 0x00, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x2A, 0x00, 0x19, 0x00, 0x32, 0x00, 0x78};
unsigned char Font[256][50][4];
std::FILE* TextFile = nullptr;
text_info screen_info;

bool NamesMatch(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

void ResetSettings() {
  Fonts = kFonts;
  Pitch = kPitch;
  LineSpacing = kLineSpacing;
  PaperSize = kPaperSize;
  LeftOffset = 10;
  StartingPage = 1;
  EndingPage = 9999;
  FirstPage = 1;
  TopMargin = 3;
  BottomMargin = 57;
  Paging = 0;
  PageNumColumn = 39;
  TextLayout = StoredTextLayout = LayoutSettings{};
  SetHeaderName("");
  ForgetLayoutFlags();
  std::strcpy(FileName, "none");
  FontName[0] = '\0';
  Index = -2;
  FontLoaded = FontDownloaded = FontSet = 0;
  std::memset(Font, 0, sizeof Font);
  TextInput().Forget();
  if (TextFile) std::fclose(TextFile);
  TextFile = nullptr;
  screen_info = text_info{};
}

}  // namespace kopran

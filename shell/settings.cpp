#include "shell/settings.h"

#include <cstdio>
#include <cstring>

#include "output/printjob.h"
#include "printer/softfont.h"
#include "text/decoder.h"
#include "text/hostname.h"
#include "shell/layout_flags.h"

namespace kopran {

namespace {

// The fonts' names are the job's; the box shows them with their hot keys.
const NameValue3 kFonts = [] {
  NameValue3 t = {0, {"Courier", "cHancery", "Palatino", "pRestige", "others"}, {}, {20, 32, 44, 56, 68}};
  for (int i = 0; i < kNamedFonts; ++i)
    std::snprintf(t.DefString[i], sizeof t.DefString[i], "%s", kFontNames[i]);
  return t;
}();

// The pitches' widths, the spacings' motion indexes and bottom lines, and
// the papers' names, text lengths and places in their box come from the
// tables that the job reads.
const NameValue1 kPitch = [] {
  NameValue1 t = {1, {"Pica (10 characters/inch)", "Elite (12 characters/inch)"}, {}};
  for (int i = 0; i < kPitchCount; ++i) t.Value[i] = static_cast<signed char>(kPitchWidths[i]);
  return t;
}();

const NameValue2 kLineSpacing = [] {
  NameValue2 t = {0,
                  {"4 mm (6 lines/inch)", "5 mm (5 lines/inch)", "6 mm (4 lines/inch)",
                   "8 mm (3 lines/inch)", "10 mm (2.5 lines/inch)"},
                  {},
                  {},
                  {{24, 28}, {24, 54}, {25, 2}, {25, 28}, {25, 54}}};
  for (int i = 0; i < kSpacingCount; ++i) {
    std::snprintf(t.VMI[i], sizeof t.VMI[i], "%s", kSpacings[i].vmi);
    t.BotMargin[i] = kSpacings[i].bot_margin;
  }
  return t;
}();

const NameValue4 kPaperSize = [] {
  NameValue4 t = {};
  for (int i = 0; i < kPaperCount; ++i) {
    std::snprintf(t.PromptString[i], sizeof t.PromptString[i], "%s", kPapers[i].choice_name);
    std::snprintf(t.DefString[i], sizeof t.DefString[i], "%s", kPapers[i].menu_name);
    t.TextLengthVMI[i] = kPapers[i].text_length;
    t.Position[i] = static_cast<Int>(kPapers[i].choice_column);
  }
  return t;
}();

// The layout numbers start as those of a job given no settings.
const JobSettings kJobDefaults;

}  // namespace

NameValue3 Fonts = kFonts;
NameValue1 Pitch = kPitch;
NameValue2 LineSpacing = kLineSpacing;
NameValue4 PaperSize = kPaperSize;

Int LeftOffset = kJobDefaults.left_offset;
Int StartingPage = kJobDefaults.starting_page;
Int EndingPage = kJobDefaults.ending_page;
Int FirstPage = kJobDefaults.first_page;
Int TopMargin = kJobDefaults.top_margin;
Int BottomMargin = kJobDefaults.bottom_margin;
Int Paging = kJobDefaults.paging;
Int PageNumColumn = kJobDefaults.page_num_column;

LayoutSettings TextLayout;
LayoutSettings StoredTextLayout;

char FileName[80] = "none";
char FontName[80] = "";
char OtherFontName[80] = "";

Int Index = -2;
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
  TakeLayout(kJobDefaults);
  TextLayout = StoredTextLayout = LayoutSettings{};
  ForgetLayoutFlags();
  std::strcpy(FileName, "none");
  FontName[0] = '\0';
  OtherFontName[0] = '\0';
  Index = -2;
  FontLoaded = FontDownloaded = FontSet = 0;
  std::memset(Font, 0, sizeof Font);
  TextInput().Forget();
  if (TextFile) std::fclose(TextFile);
  TextFile = nullptr;
  screen_info = text_info{};
}

void FontNameChanged() {
  FontLoaded = 0;
  FontDownloaded = 0;
}

void PitchChanged() { FontDownloaded = 0; }

JobSettings MenuLayout() {
  JobSettings s;
  s.left_offset = LeftOffset;
  s.starting_page = StartingPage;
  s.ending_page = EndingPage;
  s.first_page = FirstPage;
  s.top_margin = TopMargin;
  s.bottom_margin = BottomMargin;
  s.paging = Paging;
  s.page_num_column = PageNumColumn;
  s.spacing = LineSpacing.Index;
  s.pitch = Pitch.Index;
  s.paper = PaperSize.Index;
  s.font = Fonts.Index;
  return s;
}

JobSettings MenuJobSettings() {
  JobSettings s = MenuLayout();
  s.font_name = FontName;
  s.font_file = FindFontFile(FontName);
  s.encoding = SelectedTextEncoding();
  s.text_file = FileName;
  // The job's title is the file's name as the system spells it (UTF-8);
  // a print server refuses VISCII bytes in it.
  s.title = HostName(FileName);
  s.layout = TextLayout;
  return s;
}

void TakeLayout(const JobSettings& s) {
  LeftOffset = s.left_offset;
  StartingPage = s.starting_page;
  EndingPage = s.ending_page;
  FirstPage = s.first_page;
  TopMargin = s.top_margin;
  BottomMargin = s.bottom_margin;
  Paging = s.paging;
  PageNumColumn = s.page_num_column;
  LineSpacing.Index = static_cast<Int>(s.spacing);
  Pitch.Index = static_cast<Int>(s.pitch);
  PaperSize.Index = static_cast<Int>(s.paper);
}

}  // namespace kopran

#include "shell/menu.h"

#include "console/prompt.h"
#include "shell/jobs.h"
#include "settings_ui/editors.h"
#include "settings_ui/layout_screen.h"
#include "settings_ui/lines.h"
#include "shell/about.h"
#include "shell/startup.h"
#include "terminal/scancodes.h"

namespace kopran {

namespace {

// Each line of the menu: what draws it, its hot keys, and what Enter or a
// hot key runs on it. The commands' lines are texts drawn as they are.
struct MenuEntry {
  MenuLine line;
  void (*draw)();        // a setting's renderer; nullptr for a command
  const char* text;      // a command's line
  const char* hot_keys;  // "" for Quit, which the loop handles itself
  void (*run)();
};

const MenuEntry kMenu[] = {
    {kFileNameLine, [] { PrintFileName(); }, nullptr, "Nn", EnterFileName},
    {kFontLine, [] { PrintFontName(); }, nullptr, "Ff", SelectFontName},
    {kPitchLine, PrintPitch, nullptr, "Ii", SetPitch},
    {kLeftOffsetLine, PrintLeftOffset, nullptr, "1", SetLeftOffset},
    {kSpacingLine, PrintLineSpacing, nullptr, "2", SetLineSpacing},
    {kStartPageLine, PrintStartingPage, nullptr, "3", SetStartingPage},
    {kEndPageLine, PrintEndingPage, nullptr, "4", SetEndingPage},
    {kFirstPageNumLine, PrintStartPageNum, nullptr, "5", SetFirstPage},
    {kTopMarginLine, PrintTopMargin, nullptr, "6", SetTopMargin},
    {kBottomMarginLine, PrintBottomMargin, nullptr, "7", SetBottomMargin},
    {kPagingLine, PrintPageNumCondition, nullptr, "8", SetPaging},
    {kPageNumColumnLine, PrintPageNumOffset, nullptr, "9", SetPageNumColumn},
    {kPaperLine, PrintPaperSize, nullptr, "0", SetPaperSize},
    {kAboutLine, nullptr, "A)  About KOPRAN2\n\r", "Aa", ExplainKOPRAN},
    {kConvertLine, nullptr, "C)  Convert file to TANU format\n\r", "Cc", Convert2TANU},
    {kPrintLine, nullptr, "P)  Print\n\r", "Pp", PrintText},
    {kQuitLine, nullptr, "Q)  Quit\n\r", "", nullptr},
    {kTextLayoutLine, PrintTextLayout, nullptr, "Ll", SetTextLayout},
};
static_assert(sizeof kMenu / sizeof kMenu[0] == kBottomMenuLine - kFirstMenuLine + 1);

const MenuEntry* EntryOf(Int line) {
  if (line < kFirstMenuLine || line > kBottomMenuLine) return nullptr;
  return &kMenu[line - kFirstMenuLine];
}

// The line whose hot key is key, or nullptr.
const MenuEntry* EntryOfKey(signed char key) {
  if (key <= 0) return nullptr;
  for (const MenuEntry& e : kMenu)
    for (const char* k = e.hot_keys; *k; ++k)
      if (*k == key) return &e;
  return nullptr;
}

}  // namespace

void WriteMessages() {
  ConClear();
  WriteTitle();
  for (Int i = kFirstMenuLine; i <= kBottomMenuLine; ++i) NormalMenu(i);
}

void WriteTitle() {
  ConGoto(20, 2);
  ReverseBackground();
  ConWrite(" ************** ");
  NormalBackground();
  ConHighIntensity();
  ConWrite(" KOPRAN2 ");
  ReverseBackground();
  ConWrite(" ************** ");
  NormalBackground();
  ConGoto(20, 3);
  ConWrite("     Laser printing for VISCII files     ");
}

void NormalMenu(Int i) {
  const MenuEntry* e = EntryOf(i);
  if (!e) return;
  if (e->draw) {
    e->draw();
    return;
  }
  ConGoto(kMenuColumn, MenuRow(i));
  ConWrite(e->text);
  NormalBackground();
}

void HiLiteSelection(Int i) {
  ReverseBackground();
  NormalMenu(i);
}

void MakeCurrentLine(Int line) {
  NormalMenu(Index);
  Index = line;
  HiLiteSelection(Index);
}

void ServiceCommands() {
  HiLiteSelection(Index);
  ConSetCursor(CursorHidden);
  for (;;) {
    KeepAcceptedSettings();
    const signed char key = static_cast<signed char>(KeyRead());
    if (key == 'Q' || key == 'q') return;
    if (key == 0) {
      const int scan = KeyRead();
      if (scan == kScanUp) {
        NormalMenu(Index);
        if (--Index < kFirstMenuLine) Index = kLastMenuLine;
        HiLiteSelection(Index);
      } else if (scan == kScanDown) {
        NormalMenu(Index);
        if (++Index > kLastMenuLine) Index = kFirstMenuLine;
        HiLiteSelection(Index);
      } else {
        Beep();
      }
    } else if (key == 13) {
      if (Index == kQuitLine) return;
      if (const MenuEntry* e = EntryOf(Index)) e->run();
    } else if (const MenuEntry* e = EntryOfKey(key)) {
      e->run();
    } else {
      Beep();
    }
    ConSetCursor(CursorHidden);
    ErasePrompt();
    ShowLeftMessage();
    HiLiteSelection(Index);
  }
}

}  // namespace kopran

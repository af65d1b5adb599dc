#include "shell/menu.h"

#include "console/prompt.h"
#include "job/setting_rows.h"
#include "shell/jobs.h"
#include "settings_ui/editors.h"
#include "settings_ui/layout_screen.h"
#include "settings_ui/lines.h"
#include "shell/about.h"
#include "shell/startup.h"
#include "terminal/scancodes.h"

namespace kopran {

namespace {

// Each line of the menu: its label, whose first character is its hot key
// (a letter in either case), what draws it, and what Enter or the hot key
// runs on it. A command's line is its label, drawn as it is.
struct MenuEntry {
  MenuLine line;
  const char* label;
  void (*draw)(const JobSettings&);  // a setting's renderer; nullptr for a command
  void (*run)(MenuStore&);           // nullptr for Quit, which the loop handles itself
};

const MenuEntry kMenu[] = {
    {kFileNameLine, kTextFileRow.label, [](const JobSettings& s) { PrintFileName(s); },
     [](MenuStore& m) { EnterFileName(m.settings); }},
    {kFontLine, kFontRow.label, [](const JobSettings& s) { PrintFontName(s); },
     [](MenuStore& m) { SelectFontName(m.settings); }},
    {kPitchLine, kPitchRow.label, PrintPitch, [](MenuStore& m) { SetPitch(m.settings); }},
    {kLeftOffsetLine, kLeftOffsetRow.label, PrintLeftOffset, [](MenuStore& m) { SetLeftOffset(m.settings); }},
    {kSpacingLine, kSpacingRow.label, PrintLineSpacing, [](MenuStore& m) { SetLineSpacing(m.settings); }},
    {kStartPageLine, kStartPageRow.label, PrintStartingPage, [](MenuStore& m) { SetStartingPage(m.settings); }},
    {kEndPageLine, kEndPageRow.label, PrintEndingPage, [](MenuStore& m) { SetEndingPage(m.settings); }},
    {kFirstPageNumLine, kFirstPageRow.label, PrintStartPageNum, [](MenuStore& m) { SetFirstPage(m.settings); }},
    {kTopMarginLine, kTopLineRow.label, PrintTopMargin, [](MenuStore& m) { SetTopMargin(m.settings); }},
    {kBottomMarginLine, kBottomLineRow.label, PrintBottomMargin,
     [](MenuStore& m) { SetBottomMargin(m.settings); }},
    {kPagingLine, kPagingRow.label, PrintPageNumCondition, [](MenuStore& m) { SetPaging(m.settings); }},
    {kPageNumColumnLine, kPageNumColumnRow.label, PrintPageNumOffset,
     [](MenuStore& m) { SetPageNumColumn(m.settings); }},
    {kPaperLine, kPaperRow.label, PrintPaperSize, [](MenuStore& m) { SetPaperSize(m.settings); }},
    {kAboutLine, "A)  About KOPRAN2\n\r", nullptr, [](MenuStore&) { ExplainKOPRAN(); }},
    {kConvertLine, "C)  Convert file to TANU format\n\r", nullptr, [](MenuStore&) { Convert2TANU(); }},
    {kPrintLine, "P)  Print\n\r", nullptr, [](MenuStore&) { PrintText(); }},
    {kQuitLine, "Q)  Quit\n\r", nullptr, nullptr},
    {kTextLayoutLine, kTextLayoutLabel, PrintTextLayout,
     [](MenuStore& m) { SetTextLayout(m.settings, m.stored_layout); }},
};
static_assert(sizeof kMenu / sizeof kMenu[0] == kBottomMenuLine - kFirstMenuLine + 1);

const MenuEntry* EntryOf(Int line) {
  if (line < kFirstMenuLine || line > kBottomMenuLine) return nullptr;
  return &kMenu[line - kFirstMenuLine];
}

// The line whose hot key is key, or nullptr. Q never gets here: the loop
// ends on it.
const MenuEntry* EntryOfKey(signed char key) {
  if (key <= 0) return nullptr;
  const char upper = key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
  for (const MenuEntry& e : kMenu)
    if (e.run && e.label[0] == upper) return &e;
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
  ConWrite("    Laser printing for Vietnamese text   ");
}

void NormalMenu(Int i) {
  const MenuEntry* e = EntryOf(i);
  if (!e) return;
  if (e->draw) {
    e->draw(Menu().settings);
    return;
  }
  ConGoto(kMenuColumn, MenuRow(i));
  ConWrite(e->label);
  NormalBackground();
}

void HiLiteSelection(Int i) {
  ReverseBackground();
  NormalMenu(i);
}

void MakeCurrentLine(Int line) {
  Int& current = Menu().line;
  NormalMenu(current);
  current = line;
  HiLiteSelection(current);
}

void ServiceCommands() {
  Int& current = Menu().line;
  HiLiteSelection(current);
  ConSetCursor(CursorHidden);
  ShowLeftMessage();  // what the start has to tell, until the first key
  for (;;) {
    KeepAcceptedSettings();
    const signed char key = static_cast<signed char>(KeyRead());
    if (key == 'Q' || key == 'q') return;
    if (key == 0) {
      const int scan = KeyRead();
      if (scan == kScanUp) {
        NormalMenu(current);
        if (--current < kFirstMenuLine) current = kLastMenuLine;
        HiLiteSelection(current);
      } else if (scan == kScanDown) {
        NormalMenu(current);
        if (++current > kLastMenuLine) current = kFirstMenuLine;
        HiLiteSelection(current);
      } else {
        Beep();
      }
    } else if (key == 13) {
      if (current == kQuitLine) return;
      if (const MenuEntry* e = EntryOf(current)) e->run(Menu());
    } else if (const MenuEntry* e = EntryOfKey(key)) {
      e->run(Menu());
    } else {
      Beep();
    }
    ConSetCursor(CursorHidden);
    ErasePrompt();
    ShowLeftMessage();
    HiLiteSelection(current);
  }
}

}  // namespace kopran

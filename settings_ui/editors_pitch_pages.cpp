// The pitch, the page range, the number of the first page and the page
// numbering: one-key questions and page numbers on the prompt line, after
// which the settings that depend on the answer are brought into line.
#include "console/prompt.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace kopran {

namespace {

constexpr Int kLastPage = 9999;  // the end of the file
constexpr int kPageDigits = 4;

// Asks question on a clear prompt line with the normal cursor shown.
void Ask(const char* question) {
  ErasePrompt();
  OutWrite(question);
  ConSetCursor(CursorNormal);
}

// The number question of the page range: asks again, with the remembered
// value put back, while the typed page lies below the first page number.
void ReadPage(Int* Page, Int Remembered, const char* question) {
  do {
    if (*Page < FirstPage) Beep();
    *Page = Remembered;
    ErasePrompt();
    OutWrite(question);
    ReadNumber(Page, kPageDigits);
  } while (*Page < FirstPage);
}

}  // namespace

void SetPitch() {
  MakeCurrentLine(kPitchLine);
  const Int OldPitch = Pitch.Index;
  ErasePrompt();
  NormalBackground();
  ConGoto(40, 24);
  ConPrintf("0 = %s\n\r", Pitch.DefString[0]);
  ConGoto(40, 25);
  ConPrintf("1 = %s", Pitch.DefString[1]);
  ConGoto(1, 24);
  OutWrite(" Enter selection: ");
  ConSetCursor(CursorNormal);
  for (;;) {
    const char Ch = static_cast<char>(KeyRead());
    if (Ch == 27 || Ch == 13) {
      ConSetCursor(CursorHidden);
      return;
    }
    if (Ch == '0' || Ch == '1') {
      Pitch.Index = static_cast<Int>(Ch - '0');
      break;
    }
    Beep();
    AbsorbChar(Ch);
  }
  ConSetCursor(CursorHidden);
  RescaleToPitch(OldPitch);
  PrintLeftOffset();
  PrintPageNumOffset();
}

void RescaleToPitch(Int OldPitch) {
  JobSettings s = MenuLayout();
  kopran::RescaleToPitch(s, OldPitch);
  TakeLayout(s);
  if (Pitch.Index != OldPitch) PitchChanged();
}

void SetStartingPage() {
  MakeCurrentLine(kStartPageLine);
  const Int OldPage = StartingPage;
  Ask(" Start printing at beginning? (Y/N) ");
  const char Ch = static_cast<char>(KeyRead());
  if (Ch == 'Y' || Ch == 'y') {
    StartingPage = FirstPage;
  } else if (Ch == 27) {
    ConSetCursor(CursorHidden);
    return;
  } else {
    AbsorbChar(Ch);
    ReadPage(&StartingPage, OldPage, " Start printing at page # ");
  }
  ConSetCursor(CursorHidden);
  if (StartingPage > EndingPage) {
    EndingPage = StartingPage;
    PrintEndingPage();
  }
}

void SetEndingPage() {
  MakeCurrentLine(kEndPageLine);
  const Int OldPage = EndingPage;
  Ask(" Stop printing at the end? (Y/N) ");
  const char Ch = static_cast<char>(KeyRead());
  if (Ch == 'Y' || Ch == 'y') {
    EndingPage = kLastPage;
  } else if (Ch == 27) {
    ConSetCursor(CursorHidden);
    return;
  } else {
    AbsorbChar(Ch);
    ReadPage(&EndingPage, OldPage, " Stop printing after page # ");
  }
  ConSetCursor(CursorHidden);
  if (StartingPage > EndingPage) {
    StartingPage = EndingPage;
    PrintStartingPage();
  }
}

void SetFirstPage() {
  MakeCurrentLine(kFirstPageNumLine);
  const Int OldFirst = FirstPage;
  ConSetCursor(CursorNormal);
  do {
    FirstPage = OldFirst;
    ErasePrompt();
    OutWrite(" Page number of first page of this file: ");
    ReadNumber(&FirstPage, kPageDigits);
  } while (FirstPage < 1);
  ConSetCursor(CursorHidden);
  if (StartingPage < FirstPage) StartingPage = FirstPage;
  PrintStartingPage();
}

void SetPaging() {
  MakeCurrentLine(kPagingLine);
  Ask(" Print page numbers? (Y/N) ");
  const char Ch = static_cast<char>(KeyRead());
  if (Ch == 'Y' || Ch == 'y') {
    if (TurnPagingOn()) PrintBottomMargin();
  } else if (Ch != 13 && Ch != 27) {
    Paging = 0;
    AbsorbChar(Ch);
  }
  ConSetCursor(CursorHidden);
}

bool TurnPagingOn() {
  JobSettings s = MenuLayout();
  const bool moved = kopran::TurnPagingOn(s);
  TakeLayout(s);
  return moved;
}

}  // namespace kopran

// The pitch, the page range, the number of the first page and the page
// numbering: one-key questions and page numbers on the prompt line, after
// which the settings that depend on the answer are brought into line.
#include "console/prompt.h"
#include "job/setting_rows.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/jobs.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace kopran {

namespace {

// Asks question on a clear prompt line with the normal cursor shown.
void Ask(const char* question) {
  ErasePrompt();
  OutWrite(question);
  ConSetCursor(CursorNormal);
}

// The number question of the page range: asks again, with the remembered
// value put back, while the typed page lies below the first page number.
void ReadPage(const JobSettings& s, Int* Page, Int Remembered, const char* question) {
  do {
    if (*Page < s.first_page) Beep();
    *Page = Remembered;
    ErasePrompt();
    OutWrite(question);
    ReadNumber(Page, EntryDigits(kEndPageRow, s));
  } while (*Page < s.first_page);
}

}  // namespace

// The pitches' hot keys are their numbers, each choice on its own row.
void SetPitch(JobSettings& s) {
  MakeCurrentLine(kPitchLine);
  const int OldPitch = s.pitch;
  ErasePrompt();
  NormalBackground();
  for (int i = 0; i < kPitchRow.choice_count; ++i) {
    const SettingChoice& c = kPitchRow.choices[i];
    ConGoto(c.column, c.row);
    ConPrintf("%c = %s", c.hot_key, c.menu);
  }
  ConGoto(1, 24);
  OutWrite(" Enter selection: ");
  ConSetCursor(CursorNormal);
  for (;;) {
    const char Ch = static_cast<char>(KeyRead());
    if (Ch == 27 || Ch == 13) {
      ConSetCursor(CursorHidden);
      return;
    }
    if (const int choice = ChoiceOfKey(kPitchRow, Ch); choice >= 0) {
      s.pitch = choice;
      break;
    }
    Beep();
    AbsorbChar(Ch);
  }
  ConSetCursor(CursorHidden);
  RescaleToPitch(s, OldPitch);
  if (s.pitch != OldPitch) PitchChanged();
  PrintLeftOffset(s);
  PrintPageNumOffset(s);
}

void SetStartingPage(JobSettings& s) {
  MakeCurrentLine(kStartPageLine);
  const Int OldPage = s.starting_page;
  Ask(" Start printing at beginning? (Y/N) ");
  const char Ch = static_cast<char>(KeyRead());
  if (Ch == 'Y' || Ch == 'y') {
    s.starting_page = s.first_page;
  } else if (Ch == 27) {
    ConSetCursor(CursorHidden);
    return;
  } else {
    AbsorbChar(Ch);
    ReadPage(s, &s.starting_page, OldPage, " Start printing at page # ");
  }
  ConSetCursor(CursorHidden);
  if (s.starting_page > s.ending_page) {
    s.ending_page = s.starting_page;
    PrintEndingPage(s);
  }
}

void SetEndingPage(JobSettings& s) {
  MakeCurrentLine(kEndPageLine);
  const Int OldPage = s.ending_page;
  Ask(" Stop printing at the end? (Y/N) ");
  const char Ch = static_cast<char>(KeyRead());
  if (Ch == 'Y' || Ch == 'y') {
    s.ending_page = static_cast<Int>(kEndPageRow.high);  // the end of the file
  } else if (Ch == 27) {
    ConSetCursor(CursorHidden);
    return;
  } else {
    AbsorbChar(Ch);
    ReadPage(s, &s.ending_page, OldPage, " Stop printing after page # ");
  }
  ConSetCursor(CursorHidden);
  if (s.starting_page > s.ending_page) {
    s.starting_page = s.ending_page;
    PrintStartingPage(s);
  }
}

void SetFirstPage(JobSettings& s) {
  MakeCurrentLine(kFirstPageNumLine);
  const Int OldFirst = s.first_page;
  ConSetCursor(CursorNormal);
  do {
    s.first_page = OldFirst;
    ErasePrompt();
    OutWrite(" Page number of first page of this file: ");
    ReadNumber(&s.first_page, EntryDigits(kFirstPageRow, s));
  } while (s.first_page < kFirstPageRow.low);
  ConSetCursor(CursorHidden);
  if (s.starting_page < s.first_page) s.starting_page = s.first_page;
  PrintStartingPage(s);
}

void SetPaging(JobSettings& s) {
  MakeCurrentLine(kPagingLine);
  Ask(kPagingRow.question);
  const char Ch = static_cast<char>(KeyRead());
  if (Ch == 'Y' || Ch == 'y') {
    if (TurnPagingOn(s)) PrintBottomMargin(s);
  } else if (Ch != 13 && Ch != 27) {
    s.paging = 0;
    AbsorbChar(Ch);
  }
  ConSetCursor(CursorHidden);
}

}  // namespace kopran

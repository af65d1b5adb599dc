// The vertical layout: the line spacing and the paper size chosen from boxes
// in the prompt area, and the top and bottom lines moved with the up and
// down arrows with their distances from the paper's edges shown live. A new
// spacing or paper rescales the top and bottom lines so that the text keeps
// its place on the paper.
#include "console/prompt.h"
#include "job/setting_rows.h"
#include "settings_ui/arrow_key.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "terminal/scancodes.h"

namespace kopran {

namespace {

void ShowUpDownHelp() {
  ConGoto(1, 25);
  ConClearEol();
  OutWrite(" Use U/D arrow keys to change.  <Enter> to accept new value. ");
  ConGoto(1, 24);
  ConClearEol();
}

}  // namespace

void MoveLSBox(JobSettings& s, char Dir) { MoveChoiceBox(kSpacingRow, s, Dir); }

void SetLineSpacing(JobSettings& s) {
  MakeCurrentLine(kSpacingLine);
  const int OldSpacing = s.spacing;
  ErasePrompt();
  OutWrite(" Vertical line spacing:\n");
  DrawChoiceBox(kSpacingRow, s);

  for (bool Finished = false; !Finished;) {
    const char Ch = static_cast<char>(KeyRead());
    if (const char Dir = BoxMoveKey(Ch)) {
      if (Dir != ' ') MoveLSBox(s, Dir);
    } else if (const int choice = ChoiceOfKey(kSpacingRow, Ch); choice >= 0) {
      s.spacing = choice;
      Finished = true;
    } else if (Ch == 13) {
      Finished = true;
    } else if (Ch == 27) {
      s.spacing = OldSpacing;
      Finished = true;
    } else {
      Beep();
    }
  }

  // The first text line keeps its distance from the top of the text area
  // and the last one from its end, in lines of the new height (after Esc
  // too).
  RescaleToLineSpacing(s, OldSpacing);
  PrintTopMargin(s);
  PrintBottomMargin(s);
}

void SetTopMargin(JobSettings& s) {
  MakeCurrentLine(kTopMarginLine);
  const Int OldTM = s.top_margin;
  ShowUpDownHelp();
  OutWrite(" Current top margin is  ");
  ConSetCursor(CursorNormal);
  do {
    const float EnglishTM = TopMarginInches(s);
    const float MetricTM = InchesToCm(EnglishTM);
    ConGoto(24, 24);
    OutPrintf("%1.1f cm (%1.1f\") -- Top line on row %d   ", MetricTM, EnglishTM, s.top_margin);
  } while (ArrowKey(&s.top_margin, static_cast<Int>(kTopLineRow.low), s.bottom_margin, OldTM, kScanUp, kScanDown));
  ConSetCursor(CursorHidden);
}

void SetBottomMargin(JobSettings& s) {
  MakeCurrentLine(kBottomMarginLine);
  const Int OldBM = s.bottom_margin;
  ShowUpDownHelp();
  // With page numbers, the last line leaves room for the number below it.
  const float MaxLines = TextAreaLines(s);
  const Int MaxBM = s.paging != 0
                        ? static_cast<Int>(static_cast<double>(MaxLines) - SpacingOf(s).bot_margin)
                        : static_cast<Int>(MaxLines);
  OutWrite(" Current bottom margin is  ");
  ConSetCursor(CursorNormal);
  do {
    const float EnglishBM = BottomMarginInches(s);
    const float MetricBM = InchesToCm(EnglishBM);
    ConGoto(27, 24);
    OutPrintf("%1.1f cm (%1.1f\") -- Bottom line on row %d   ", MetricBM, EnglishBM, s.bottom_margin);
  } while (ArrowKey(&s.bottom_margin, s.top_margin, MaxBM, OldBM, kScanUp, kScanDown));
  ConSetCursor(CursorHidden);
}

void MoveSizeBox(JobSettings& s, char Dir) { MoveChoiceBox(kPaperRow, s, Dir); }

void SetPaperSize(JobSettings& s) {
  MakeCurrentLine(kPaperLine);
  const int OldIndex = s.paper;
  ErasePrompt();
  OutWrite(" Select paper size:");
  DrawChoiceBox(kPaperRow, s);

  for (bool Finished = false; !Finished;) {
    const char Ch = static_cast<char>(KeyRead());
    if (const char Dir = BoxMoveKey(Ch)) {
      if (Dir != ' ') MoveSizeBox(s, Dir);
      continue;
    }
    Finished = true;
    // A paper's hot key, in either case, chooses it at once.
    if (const int paper = ChoiceOfKey(kPaperRow, Ch); paper >= 0) {
      s.paper = paper;
      continue;
    }
    switch (Ch) {
      case 13: break;
      case 27: s.paper = OldIndex; break;
      default:
        Beep();
        Finished = false;
        break;
    }
  }
  // The same number of whole lines stays below the bottom line.
  RescaleToPaperSize(s, OldIndex);
  PrintBottomMargin(s);
}

}  // namespace kopran

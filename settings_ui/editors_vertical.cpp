// The vertical layout: the line spacing and the paper size chosen from boxes
// in the prompt area, and the top and bottom lines moved with the up and
// down arrows with their distances from the paper's edges shown live. A new
// spacing or paper rescales the top and bottom lines so that the text keeps
// its place on the paper.
#include "console/prompt.h"
#include "paper/papers.h"
#include "settings_ui/arrow_key.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "terminal/scancodes.h"

namespace kopran {

namespace {

constexpr int kPaperRow = 25;

void WriteSpacingChoice(Int choice) {
  ConGoto(LineSpacing.Position[choice][1], LineSpacing.Position[choice][0]);
  ConPrintf("%d) %s", choice, LineSpacing.Value[choice]);
}

void WritePaperChoice(Int choice) {
  ConGoto(PaperSize.Position[choice], kPaperRow);
  ConPrintf("%s", PaperSize.PromptString[choice]);
}

void ShowUpDownHelp() {
  ConGoto(1, 25);
  ConClearEol();
  OutWrite(" Use U/D arrow keys to change.  <Enter> to accept new value. ");
  ConGoto(1, 24);
  ConClearEol();
}

}  // namespace

void MoveLSBox(char Dir) {
  WriteSpacingChoice(LineSpacing.Index);
  if (Dir == '+') {
    if (++LineSpacing.Index >= kSpacingCount) LineSpacing.Index = 0;
  } else {
    if (--LineSpacing.Index < 0) LineSpacing.Index = kSpacingCount - 1;
  }
  ReverseBackground();
  WriteSpacingChoice(LineSpacing.Index);
  NormalBackground();
}

// Keep the first text line's distance from the top of the text area and the
// last one's from its end, in lines of the new height.
void RescaleToLineSpacing(Int OldSpacing) {
  JobSettings s = MenuLayout();
  kopran::RescaleToLineSpacing(s, OldSpacing);
  TakeLayout(s);
}

void SetLineSpacing() {
  MakeCurrentLine(kSpacingLine);
  const Int OldSpacing = LineSpacing.Index;
  ErasePrompt();
  OutWrite(" Vertical line spacing:\n");
  NormalBackground();
  for (Int i = 0; i < kSpacingCount; ++i) WriteSpacingChoice(i);
  ReverseBackground();
  WriteSpacingChoice(LineSpacing.Index);
  NormalBackground();

  for (bool Finished = false; !Finished;) {
    const char Ch = static_cast<char>(KeyRead());
    if (const char Dir = BoxMoveKey(Ch)) {
      if (Dir != ' ') MoveLSBox(Dir);
    } else if (Ch >= '0' && Ch <= '4') {
      LineSpacing.Index = static_cast<Int>(Ch - '0');
      Finished = true;
    } else if (Ch == 13) {
      Finished = true;
    } else if (Ch == 27) {
      LineSpacing.Index = OldSpacing;
      Finished = true;
    } else {
      Beep();
    }
  }

  RescaleToLineSpacing(OldSpacing);  // after Esc too
  PrintTopMargin();
  PrintBottomMargin();
}

void SetTopMargin() {
  MakeCurrentLine(kTopMarginLine);
  const Int OldTM = TopMargin;
  ShowUpDownHelp();
  OutWrite(" Current top margin is  ");
  ConSetCursor(CursorNormal);
  do {
    const float FloatLS = InchesPerLine();
    const Int Lines = static_cast<Int>(TopMargin - 1);
    const float EnglishTM = static_cast<float>(Lines * static_cast<double>(FloatLS) + 0.5);
    const float MetricTM = InchesToCm(EnglishTM);
    ConGoto(24, 24);
    OutPrintf("%1.1f cm (%1.1f\") -- Top line on row %d   ", MetricTM, EnglishTM, TopMargin);
  } while (ArrowKey(&TopMargin, 1, BottomMargin, OldTM, kScanUp, kScanDown));
  ConSetCursor(CursorHidden);
}

void SetBottomMargin() {
  MakeCurrentLine(kBottomMarginLine);
  const Int OldBM = BottomMargin;
  ShowUpDownHelp();
  const float FloatLS = InchesPerLine();
  const float MaxLines = TextAreaLines();
  const Int MaxBM =
      Paging != 0
          ? static_cast<Int>(static_cast<double>(MaxLines) - LineSpacing.BotMargin[LineSpacing.Index])
          : static_cast<Int>(MaxLines);
  OutWrite(" Current bottom margin is  ");
  ConSetCursor(CursorNormal);
  do {
    const float EnglishBM = static_cast<float>(
        (static_cast<double>(MaxLines) - BottomMargin) * static_cast<double>(FloatLS) + 0.5);
    const float MetricBM = InchesToCm(EnglishBM);
    ConGoto(27, 24);
    OutPrintf("%1.1f cm (%1.1f\") -- Bottom line on row %d   ", MetricBM, EnglishBM,
              BottomMargin);
  } while (ArrowKey(&BottomMargin, TopMargin, MaxBM, OldBM, kScanUp, kScanDown));
  ConSetCursor(CursorHidden);
}

// The same number of whole lines stays below the bottom line.
void RescaleToPaperSize(Int OldPaper) {
  JobSettings s = MenuLayout();
  kopran::RescaleToPaperSize(s, OldPaper);
  TakeLayout(s);
}

void MoveSizeBox(char Dir) {
  WritePaperChoice(PaperSize.Index);
  if (Dir == '+') {
    if (++PaperSize.Index >= kPaperCount) PaperSize.Index = 0;
  } else {
    if (--PaperSize.Index < 0) PaperSize.Index = kPaperCount - 1;
  }
  ReverseBackground();
  WritePaperChoice(PaperSize.Index);
  NormalBackground();
}

void SetPaperSize() {
  MakeCurrentLine(kPaperLine);
  const Int OldIndex = PaperSize.Index;
  ErasePrompt();
  OutWrite(" Select paper size:");
  NormalBackground();
  for (Int i = 0; i < kPaperCount; ++i) WritePaperChoice(i);
  ReverseBackground();
  WritePaperChoice(PaperSize.Index);
  NormalBackground();

  for (bool Finished = false; !Finished;) {
    const char Ch = static_cast<char>(KeyRead());
    if (const char Dir = BoxMoveKey(Ch)) {
      if (Dir != ' ') MoveSizeBox(Dir);
      continue;
    }
    Finished = true;
    // A paper's hot key, in either case, chooses it at once.
    const int paper = PaperOfHotKey(Ch);
    if (paper >= 0) {
      PaperSize.Index = static_cast<Int>(paper);
      continue;
    }
    switch (Ch) {
      case 13: break;
      case 27: PaperSize.Index = OldIndex; break;
      default:
        Beep();
        Finished = false;
        break;
    }
  }
  RescaleToPaperSize(OldIndex);
  PrintBottomMargin();
}

}  // namespace kopran

// The vertical layout: the line spacing and the paper size chosen from boxes
// in the prompt area, and the top and bottom lines moved with the up and
// down arrows with their distances from the paper's edges shown live. A new
// spacing or paper rescales the top and bottom lines so that the text keeps
// its place on the paper.
#include "console/prompt.h"
#include "settings_ui/arrow_key.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace kopran {

namespace {

constexpr Int kSpacings = 5;
constexpr Int kPapers = 4;
constexpr int kPaperRow = 25;
constexpr int kUpArrow = 72;
constexpr int kDownArrow = 80;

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
    if (++LineSpacing.Index >= kSpacings) LineSpacing.Index = 0;
  } else {
    if (--LineSpacing.Index < 0) LineSpacing.Index = kSpacings - 1;
  }
  ReverseBackground();
  WriteSpacingChoice(LineSpacing.Index);
  NormalBackground();
}

// Keep the first text line's distance from the top of the text area and the
// last one's from its end, in lines of the new height.
void RescaleToLineSpacing(Int OldSpacing) {
  const double VOld = VmiValue(OldSpacing);
  const double VNew = VmiValue(LineSpacing.Index);
  const double T = CurrentTextLength();
  const float OldMaxLines = static_cast<float>(T / VOld);
  const float NewMaxLines = static_cast<float>(T / VNew);
  const Int TopLines = static_cast<Int>(TopMargin - 1);
  TopMargin = static_cast<Int>(VOld * TopLines / VNew + 1.46);
  BottomMargin = static_cast<Int>(
      NewMaxLines - (static_cast<double>(OldMaxLines) - BottomMargin) * VOld / VNew + 0.51);
  if (Paging != 0) {
    // With page numbers, a bottom line near the end of the text area goes
    // to the last line that leaves room for the number.
    const Int B = LineSpacing.BotMargin[LineSpacing.Index];
    if (static_cast<Int>(NewMaxLines - 2.0 * B) <= BottomMargin)
      BottomMargin = static_cast<Int>(NewMaxLines - static_cast<double>(B));
  }
}

void SetLineSpacing() {
  MakeCurrentLine(2);
  const Int OldSpacing = LineSpacing.Index;
  ErasePrompt();
  OutWrite(" Vertical line spacing:\n");
  NormalBackground();
  for (Int i = 0; i < kSpacings; ++i) WriteSpacingChoice(i);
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
  MakeCurrentLine(6);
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
  } while (ArrowKey(&TopMargin, 1, BottomMargin, OldTM, kUpArrow, kDownArrow));
  ConSetCursor(CursorHidden);
}

void SetBottomMargin() {
  MakeCurrentLine(7);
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
  } while (ArrowKey(&BottomMargin, TopMargin, MaxBM, OldBM, kUpArrow, kDownArrow));
  ConSetCursor(CursorHidden);
}

// The same number of whole lines stays below the bottom line.
void RescaleToPaperSize(Int OldPaper) {
  const Int NewPaper = PaperSize.Index;
  PaperSize.Index = OldPaper;
  const Int OldMaxLines = WholeTextAreaLines();
  PaperSize.Index = NewPaper;
  const Int NewMaxLines = WholeTextAreaLines();
  BottomMargin = static_cast<Int>(BottomMargin + NewMaxLines - OldMaxLines);
}

void MoveSizeBox(char Dir) {
  WritePaperChoice(PaperSize.Index);
  if (Dir == '+') {
    if (++PaperSize.Index >= kPapers) PaperSize.Index = 0;
  } else {
    if (--PaperSize.Index < 0) PaperSize.Index = kPapers - 1;
  }
  ReverseBackground();
  WritePaperChoice(PaperSize.Index);
  NormalBackground();
}

void SetPaperSize() {
  MakeCurrentLine(10);
  const Int OldIndex = PaperSize.Index;
  ErasePrompt();
  OutWrite(" Select paper size:");
  NormalBackground();
  for (Int i = 0; i < kPapers; ++i) WritePaperChoice(i);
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
    switch (Ch) {
      case 'L': case 'l': PaperSize.Index = 0; break;
      case 'A': case 'a': PaperSize.Index = 1; break;
      case 'G': case 'g': PaperSize.Index = 2; break;
      case 'E': case 'e': PaperSize.Index = 3; break;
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

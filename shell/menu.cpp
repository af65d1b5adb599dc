#include "shell/menu.h"

#include "console/prompt.h"
#include "output/printjob.h"
#include "output/tanu.h"
#include "settings_ui/editors.h"
#include "settings_ui/layout_screen.h"
#include "settings_ui/lines.h"
#include "shell/about.h"
#include "shell/startup.h"

namespace kopran {

namespace {

const char* const kCommandLines[4] = {
    "A)  About KOPRAN2\n\r",
    "C)  Convert file to TANU format\n\r",
    "P)  Print\n\r",
    "Q)  Quit\n\r",
};

}  // namespace

void WriteMessages() {
  ConClear();
  WriteTitle();
  for (Int i = -2; i <= kTextLayoutLine; ++i) NormalMenu(i);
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
  switch (i) {
    case -2: PrintFileName(); break;
    case -1: PrintFontName(); break;
    case 0: PrintPitch(); break;
    case 1: PrintLeftOffset(); break;
    case 2: PrintLineSpacing(); break;
    case 3: PrintStartingPage(); break;
    case 4: PrintEndingPage(); break;
    case 5: PrintStartPageNum(); break;
    case 6: PrintTopMargin(); break;
    case 7: PrintBottomMargin(); break;
    case 8: PrintPageNumCondition(); break;
    case 9: PrintPageNumOffset(); break;
    case 10: PrintPaperSize(); break;
    case 11: case 12: case 13: case 14:
      ConGoto(15, i + 8);
      ConWrite(kCommandLines[i - 11]);
      NormalBackground();
      break;
    case kTextLayoutLine: PrintTextLayout(); break;
    default:
      break;
  }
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
    switch (key) {
      case 0: {
        const int scan = KeyRead();
        // The arrows go round the lines from the file name to Quit; from
        // the text-layout line below them, Up goes to Quit and Down to the
        // file name.
        if (scan == 72) {
          NormalMenu(Index);
          if (--Index < -2) Index = 14;
          HiLiteSelection(Index);
        } else if (scan == 80) {
          NormalMenu(Index);
          if (++Index > 14) Index = -2;
          HiLiteSelection(Index);
        } else {
          Beep();
        }
        break;
      }
      case 13:
        switch (Index) {
          case -2: EnterFileName(); break;
          case -1: SelectFontName(); break;
          case 0: SetPitch(); break;
          case 1: SetLeftOffset(); break;
          case 2: SetLineSpacing(); break;
          case 3: SetStartingPage(); break;
          case 4: SetEndingPage(); break;
          case 5: SetFirstPage(); break;
          case 6: SetTopMargin(); break;
          case 7: SetBottomMargin(); break;
          case 8: SetPaging(); break;
          case 9: SetPageNumColumn(); break;
          case 10: SetPaperSize(); break;
          case 11: ExplainKOPRAN(); break;
          case 12: Convert2TANU(); break;
          case 13: PrintText(); break;
          case 14: return;
          case kTextLayoutLine: SetTextLayout(); break;
          default: break;
        }
        break;
      case '1': SetLeftOffset(); break;
      case '2': SetLineSpacing(); break;
      case '3': SetStartingPage(); break;
      case '4': SetEndingPage(); break;
      case '5': SetFirstPage(); break;
      case '6': SetTopMargin(); break;
      case '7': SetBottomMargin(); break;
      case '8': SetPaging(); break;
      case '9': SetPageNumColumn(); break;
      case '0': SetPaperSize(); break;
      case 'A': case 'a': ExplainKOPRAN(); break;
      case 'C': case 'c': Convert2TANU(); break;
      case 'F': case 'f': SelectFontName(); break;
      case 'I': case 'i': SetPitch(); break;
      case 'N': case 'n': EnterFileName(); break;
      case 'P': case 'p': PrintText(); break;
      case 'L': case 'l': SetTextLayout(); break;
      default:
        Beep();
        break;
    }
    ConSetCursor(CursorHidden);
    ErasePrompt();
    ShowLeftMessage();
    HiLiteSelection(Index);
  }
}

}  // namespace kopran

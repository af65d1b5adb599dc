// The text-file name and the font: a typed file name, and a typeface chosen
// from the selection row on the prompt line or typed by name.
#include <cstring>

#include "console/prompt.h"
#include "settings_ui/arrow_key.h"
#include "settings_ui/editors.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace kopran {

namespace {

constexpr int kNameSize = 80;
constexpr int kFontRow = 24;
constexpr Int kOthers = 4;  // the typed font name

void WriteFontCaption(Int choice) {
  ConGoto(Fonts.Position[choice], kFontRow);
  ConWrite(Fonts.PromptString[choice]);
}

// One of the four typefaces of the row.
void Choose(Int choice) {
  std::strcpy(FontName, Fonts.DefString[choice]);
  Fonts.Index = choice;
}

}  // namespace

void EnterFileName() {
  MakeCurrentLine(kFileNameLine);
  ErasePrompt();
  OutWrite(" Enter file name: ");
  char OldName[kNameSize];
  std::memcpy(OldName, FileName, sizeof OldName);
  OldName[kNameSize - 1] = '\0';
  ConSetCursor(CursorNormal);
  ReadString(FileName, kNameSize);
  ConSetCursor(CursorHidden);
  // Another file starts with the whole file as the page range; the same
  // name in other letters keeps the page settings.
  if (!NamesMatch(OldName, FileName)) ResetFileParams();
}

void EnterFontName() {
  ErasePrompt();
  OutWrite(" Enter font name: ");
  ConSetCursor(CursorNormal);
  ReadString(FontName, kNameSize);
  ConSetCursor(CursorHidden);
}

void MoveFontBox(char Dir) {
  WriteFontCaption(Fonts.Index);
  if (Dir == '+') {
    if (++Fonts.Index > kOthers) Fonts.Index = 0;
  } else {
    if (--Fonts.Index < 0) Fonts.Index = kOthers;
  }
  ReverseBackground();
  WriteFontCaption(Fonts.Index);
  NormalBackground();
}

void SelectFontName() {
  MakeCurrentLine(kFontLine);
  char OldName[kNameSize];
  std::memcpy(OldName, FontName, sizeof OldName);
  OldName[kNameSize - 1] = '\0';
  ErasePrompt();
  OutWrite(" Select font:");
  NormalBackground();
  for (Int i = 0; i <= kOthers; ++i) WriteFontCaption(i);
  ReverseBackground();
  WriteFontCaption(Fonts.Index);
  NormalBackground();

  for (bool Finished = false; !Finished;) {
    const char Ch = static_cast<char>(KeyRead());
    if (const char Dir = BoxMoveKey(Ch)) {
      if (Dir != ' ') MoveFontBox(Dir);
      continue;
    }
    Finished = true;
    switch (Ch) {
      case 'C': case 'c': Choose(0); break;
      case 'H': case 'h': Choose(1); break;
      case 'P': case 'p': Choose(2); break;
      case 'R': case 'r': Choose(3); break;
      case 'O': case 'o':
        EnterFontName();
        Fonts.Index = kOthers;
        break;
      case 13:
        if (Fonts.Index == kOthers)
          EnterFontName();
        else
          Choose(Fonts.Index);
        break;
      case 27:
        break;
      default:
        Beep();
        Finished = false;
        break;
    }
  }
  // A font of another name must be read from its file and sent again.
  if (!NamesMatch(OldName, FontName)) FontNameChanged();
}

}  // namespace kopran

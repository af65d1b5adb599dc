// The text-file name and the font: a typed file name, and a typeface chosen
// from the selection row on the prompt line or typed by name.
#include <cstdio>
#include <string>

#include "console/prompt.h"
#include "job/setting_rows.h"
#include "settings_ui/arrow_key.h"
#include "settings_ui/editors.h"
#include "shell/jobs.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "text/viscii.h"

namespace kopran {

namespace {

// A name typed on the prompt line over the one held: Esc, or a name longer
// than the field, keeps it.
void ReadName(std::string& name) {
  char field[kMaxNameLength + 1];
  std::snprintf(field, sizeof field, "%s", name.c_str());
  ConSetCursor(CursorNormal);
  ReadString(field, sizeof field);
  ConSetCursor(CursorHidden);
  name = field;
}

// A file name typed in VISCII over the one held, which is the file
// system's bytes: what is typed is its UTF-8. Nothing typed (Esc, Enter
// at once, a name longer than the field) keeps the held name as it is,
// however long, and whatever characters it has.
void ReadFileName(std::string& name) {
  char field[kMaxNameLength + 1] = "";
  ConSetCursor(CursorNormal);
  ReadString(field, sizeof field);
  ConSetCursor(CursorHidden);
  if (field[0] != '\0') name = VisciiToUtf8(field);
}

// One of the typefaces of the row.
void Choose(JobSettings& s, int choice) {
  s.font_name = kFontRow.choices[choice].cups;
  s.font = choice;
}

}  // namespace

void EnterFileName(JobSettings& s) {
  MakeCurrentLine(kFileNameLine);
  ErasePrompt();
  OutWrite(" Enter file name: ");
  const std::string OldName = s.text_file;
  ReadFileName(s.text_file);
  // Another file starts with the whole file as the page range; the same
  // name in other letters keeps the page settings.
  if (!NamesMatch(OldName.c_str(), s.text_file.c_str())) ResetFileParams(s);
}

void EnterFontName(JobSettings& s) {
  ErasePrompt();
  OutWrite(" Enter font name: ");
  ReadName(s.font_name);
}

void MoveFontBox(JobSettings& s, char Dir) { MoveChoiceBox(kFontRow, s, Dir); }

void SelectFontName(JobSettings& s) {
  MakeCurrentLine(kFontLine);
  const std::string OldName = s.font_name;
  ErasePrompt();
  OutWrite(" Select font:");
  DrawChoiceBox(kFontRow, s);

  for (bool Finished = false; !Finished;) {
    const char Ch = static_cast<char>(KeyRead());
    if (const char Dir = BoxMoveKey(Ch)) {
      if (Dir != ' ') MoveFontBox(s, Dir);
      continue;
    }
    Finished = true;
    // A typeface's hot key chooses it; the others' asks for the name.
    const int choice = ChoiceOfKey(kFontRow, Ch);
    if (choice == kOtherFont) {
      EnterFontName(s);
      s.font = kOtherFont;
    } else if (choice >= 0) {
      Choose(s, choice);
    } else if (Ch == 13) {
      if (s.font == kOtherFont)
        EnterFontName(s);
      else
        Choose(s, s.font);
    } else if (Ch != 27) {
      Beep();
      Finished = false;
    }
  }
  if (!NamesMatch(OldName.c_str(), s.font_name.c_str())) FontNameChanged();
}

}  // namespace kopran

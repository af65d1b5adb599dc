#include "shell/settings.h"

#include "shell/jobs.h"
#include "shell/layout_flags.h"
#include "text/hostname.h"

namespace kopran {

MenuStore& Menu() {
  static MenuStore store;
  return store;
}

bool NamesMatch(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

void ResetSettings() {
  Menu() = MenuStore();
  ForgetLayoutFlags();
  ResetMenuSession();
}

void FontNameChanged() { ForgetLoadedFont(); }

void PitchChanged() { ForgetDownloadedFont(); }

JobSettings MenuJobSettings() {
  JobSettings s = Menu().settings;
  s.font_file = ProgramFonts().FindFor(s);
  // The job's title is the file's name as the system spells it (UTF-8);
  // a print server refuses VISCII bytes in it.
  s.metadata.title = HostName(s.text_file.c_str());
  return s;
}

}  // namespace kopran

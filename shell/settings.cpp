#include "shell/settings.h"

#include "shell/jobs.h"
#include "shell/layout_flags.h"
#include "job/names.h"

namespace kopran {

MenuStore& Menu() {
  static MenuStore store;
  return store;
}

LayoutSettings FirstRunLayout() {
  LayoutSettings layout;
  layout.wrap = true;
  layout.tab_stop = 8;
  layout.form_feeds = true;
  return layout;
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
  // The job's title is the file's name as UTF-8 (its stray bytes written
  // out): a print server refuses other bytes in it.
  s.metadata.title = NameTitle(s.text_file);
  return s;
}

}  // namespace kopran

#include "shell/settings.h"

#include <cstdio>
#include <cstring>

#include "output/printjob.h"
#include "printer/softfont.h"
#include "text/decoder.h"
#include "text/hostname.h"
#include "shell/layout_flags.h"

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
  FontLoaded = FontDownloaded = FontSet = 0;
  std::memset(Font, 0, sizeof Font);
  TextInput().Forget();
  if (TextFile) std::fclose(TextFile);
  TextFile = nullptr;
}

void FontNameChanged() {
  FontLoaded = 0;
  FontDownloaded = 0;
}

void PitchChanged() { FontDownloaded = 0; }

JobSettings MenuJobSettings() {
  JobSettings s = Menu().settings;
  s.font_file = FindFontFile(s.font_name.c_str());
  s.encoding = SelectedTextEncoding();
  // The job's title is the file's name as the system spells it (UTF-8);
  // a print server refuses VISCII bytes in it.
  s.title = HostName(s.text_file.c_str());
  return s;
}

}  // namespace kopran

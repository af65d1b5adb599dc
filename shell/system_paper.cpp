#include "shell/system_paper.h"

#include <paper.h>

#include <cstdlib>

#include "paper/papers.h"
#include "shell/settings.h"

namespace kopran {

int PaperRowOfSystemName(const char* name) {
  if (!name) return -1;
  for (int row = 0; row < kPaperCount; ++row)
    if (NamesMatch(name, kPapers[row].name)) return row;
  return -1;
}

int SystemPaperRow() {
  paperinit();
  char* name = systempapername();  // allocated; NULL when none is set
  int row = PaperRowOfSystemName(name ? name : defaultpapername());
  std::free(name);
  paperdone();
  return row < 0 ? 0 : row;
}

}  // namespace kopran

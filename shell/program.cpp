#include "shell/kopran.h"

namespace kopran {

int ProgramMain(int, char**) { return 0; }

}  // namespace kopran

// The program's entry: start-up, the menu, shut-down, and the batch modes.
#pragma once

namespace kopran {

int ProgramMain(int argc, char** argv);

}  // namespace kopran

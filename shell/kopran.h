// shell/: the application shell: the print settings and process-wide state,
// start-up and shut-down with KOPRAN.PAR, the menu screen and its command
// loop, the About page and the batch modes. The top of the program: it may
// include every other folder.
//
// The program's entry: start-up, the menu, shut-down, and the batch modes.
#pragma once

namespace kopran {

int ProgramMain(int argc, char** argv);

}  // namespace kopran

// The text-layout flags of the command line, which come first, before the
// other arguments: one for each layout row that has one (--wrap, --tabs N,
// --header, --form-feeds, --right COLUMN). They hold for the run they are
// given to and are not kept in KOPRAN.PAR.
#pragma once
#include <string>

#include "job/settings.h"

namespace kopran {

// Takes the layout flags from the front of the command line, leaving
// argv[0] followed by the rest. False, with why naming the flag, when one
// of them is wrong; nothing is taken then.
bool TakeLayoutFlags(int& argc, char**& argv, std::string& why);

// The flags taken, over the settings of the run (after KOPRAN.PAR has been
// read): the settings' layout changes, the menu's stored layout does not.
void ApplyLayoutFlags(JobSettings& settings);

// Forgets the flags taken (a fresh run).
void ForgetLayoutFlags();

// The usage's lines of the flags, one each: "  --tabs N           tab stops ...".
std::string LayoutFlagsUsage();

}  // namespace kopran

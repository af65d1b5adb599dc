// The batch modes, without a screen: --print (a text file, standard input)
// and --convert, and the lines they say on standard error.
#pragma once
#include <string>
#include <vector>

#include "job/page_selection.h"

namespace kopran {

// A line of the program on standard error: "kopran2: " and the text, its
// control characters escaped.
void Say(const std::string& text);

// A name of the command line that would not be kept exactly is refused
// with the reason (said), rather than a shorter or altered name being
// opened.
bool NameUsable(const char* arg);

// --print: the files (nullptr: standard input), each with the settings of
// KOPRAN.PAR and the flags as a run of it alone has them, as one job of the
// printer's (one PDF): each begins on a new page, and on the front of a new
// sheet when printed on both sides. setup: the printer's commands for the
// copies and the sides; sides also for a printer that is asked for them. A line for each file on standard error; an empty file prints
// nothing ("nothing to print: FILE is empty"), and one that fails stops
// nothing. The run's exit status: 0, or 1 when any failed.
int BatchPrint(const std::vector<const char*>& files, const std::string& setup, Sides sides);


// --convert IN OUT. The run's exit status.
int BatchConvert(const char* in, const char* out);

// The TANU file of a text converted on its own: its name with its
// extension (after the last dot of its last component) replaced by .tanu,
// or .tanu added where it has none.
std::string TanuNameOf(const std::string& text);

}  // namespace kopran

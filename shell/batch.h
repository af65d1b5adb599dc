// The batch modes, without a screen: --print (a text file, standard input)
// and --convert, and the lines they say on standard error.
#pragma once
#include <string>

namespace kopran {

// A line of the program on standard error: "kopran2: " and the text, its
// control characters escaped.
void Say(const std::string& text);

// A name of the command line that would not be kept exactly is refused
// with the reason (said), rather than a shorter or altered name being
// opened.
bool NameUsable(const char* arg);

// --print: the file (nullptr: standard input) with the settings of
// KOPRAN.PAR and the flags; setup: the printer's commands for the copies
// and the sides. The run's exit status.
int BatchPrint(const char* file, const std::string& setup);

// --convert IN OUT. The run's exit status.
int BatchConvert(const char* in, const char* out);

}  // namespace kopran

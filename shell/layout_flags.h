// The settings' flags of the command line: one for each row that has one
// (--font NAME, --pitch CPI, --wrap, --tabs N, --pages FIRST-LAST, ...),
// with a --no- form for a switch and for a number that has a zero. They
// hold for the run they are given to and are not kept in KOPRAN.PAR: the
// run lays out as KOPRAN.PAR holding the same values would.
#pragma once
#include <getopt.h>

#include <string>
#include <vector>

#include "job/settings.h"

namespace kopran {

// The values of getopt_long that the settings' flags return: from here
// up, two for each row (the flag, then its --no- form).
inline constexpr int kFirstSettingOption = 0x1000;

// getopt_long's entries of the settings' flags (their names without the
// "--"), in the order of the rows.
std::vector<option> SettingOptions();

// Takes the flag that getopt_long returned as val, with its value (nullptr
// for none). False, with why naming the flag and the value, when the value
// is none of the setting's; nothing is taken then.
bool TakeSettingFlag(int val, const char* value, std::string& why);

// Whether a flag taken is one of the first line of KOPRAN.PAR (the font,
// the pitch, the paper, the margins, the pages and their numbers) rather
// than of the text layout.
bool PageFlagsTaken();

// The flags taken, over the settings of the run (after KOPRAN.PAR has been
// read): the settings change, the menu's stored layout does not. The
// numbers are then kept within their ranges as KOPRAN.PAR's are.
void ApplyLayoutFlags(JobSettings& settings);

// Forgets the flags taken (a fresh run).
void ForgetLayoutFlags();

// The usage's lines of the flags, one each: "  --tabs N           tab stops
// ...": those of the text layout, and those of the page.
std::string LayoutFlagsUsage();
std::string PageFlagsUsage();

}  // namespace kopran

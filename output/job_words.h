// The words a job's end is told in, in one place for the menu's line,
// --print's line and the CUPS filter's INFO: and WARNING: lines, so that
// they say the same thing. Each is a clause without a capital or a full
// stop ("3 lines were wrapped"), empty when there is nothing to say; the
// lines join them in their own way (AsSentence).
#pragma once
#include <string>

#include "output/printjob.h"

namespace kopran {

std::string WrappedLinesWords(const JobSummary& job);  // "3 lines were wrapped"
std::string CutLinesWords(const JobSummary& job);      // "1 line was longer than the page and ..."
std::string StoppedAfterWords(const JobSummary& job);  // "stopped after page 12" (P, a signal)
std::string LastPageWords(const JobSummary& job);      // "the job stopped at page N, the last ..."
std::string PrinterSaysWords(const std::string& said);  // "the printer says: out of paper"

// " Clause." with its first letter a capital; "" for "".
std::string AsSentence(const std::string& clause);

}  // namespace kopran

// What a finished job tells the scheduler beyond its pages: an INFO: line
// with everything the program would say after --print (lines wrapped, lines
// cut at the right edge, how the text was read, a stop at the last page it
// numbers),
// and a WARNING: line when text was cut or left out, which the scheduler
// keeps with the job after the printer's own messages.
#pragma once
#include <string>

#include "output/printjob.h"

namespace kopran {

struct JobReport {
  std::string info;     // without "INFO: "; empty when there is nothing to say
  std::string warning;  // without "WARNING: "; empty when nothing was lost
};

// The report of a job's summary and of how its text was read
// (TextReadReport()).
JobReport ReportOfJob(const JobSummary& job, const std::string& read);

}  // namespace kopran

#include "filter/report.h"

#include "output/job_words.h"

#include <vector>

namespace kopran {

namespace {

std::string Join(const std::vector<std::string>& parts) {
  std::string line;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!line.empty()) line += "; ";
    line += p;
  }
  return line;
}

}  // namespace

JobReport ReportOfJob(const JobSummary& job, const std::string& read) {
  const std::string cut = CutLinesWords(job), stop = LastPageWords(job);
  JobReport report;
  report.info = Join({WrappedLinesWords(job), cut, read, stop});
  report.warning = Join({cut, stop});
  return report;
}

}  // namespace kopran

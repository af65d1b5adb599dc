#include "filter/report.h"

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
  std::string wrapped, cut, stop;
  if (job.WrappedLines == 1) wrapped = "1 line was wrapped";
  else if (job.WrappedLines > 1) wrapped = std::to_string(job.WrappedLines) + " lines were wrapped";
  if (job.CutLines == 1) cut = "1 line was longer than the page and was cut at the right edge";
  else if (job.CutLines > 1)
    cut = std::to_string(job.CutLines) + " lines were longer than the page and were cut at the right edge";
  if (job.StoppedAtLastPage)
    stop = "the job stopped at page " + std::to_string(kLastPage) +
           ", the last page the program numbers; the rest of the text was not printed";
  JobReport report;
  report.info = Join({wrapped, cut, read, stop});
  report.warning = Join({cut, stop});
  return report;
}

}  // namespace kopran

// What a finished CUPS job reports: the INFO: line holds every part of the
// job's own report, the WARNING: line only what was lost.
#include <gtest/gtest.h>

#include "filter/report.h"

namespace kopran::test {
namespace {

TEST(FilterReport, InfoHoldsEveryPartAndTheWarningWhatWasLost) {
  auto summary = [](int cut, bool stopped, int wrapped = 0) {
    JobSummary s;
    s.Pages = 3;
    s.CutLines = cut;
    s.StoppedAtLastPage = stopped;
    s.WrappedLines = wrapped;
    return s;
  };
  const std::string one = "1 line was longer than the page and was cut at the right edge";
  const std::string two = "2 lines were longer than the page and were cut at the right edge";
  const std::string stop =
      "the job stopped at page 9999, the last page the program numbers; the rest of the text was not printed";
  const std::string read = "read as UTF-8; 3 characters not in VISCII printed as \"?\"";
  const struct {
    JobSummary job;
    std::string read, info, warning;
  } cases[] = {
      {summary(0, false), "", "", ""},
      {summary(0, false), read, read, ""},
      {summary(1, false), "", one, one},
      {summary(2, false), read, two + "; " + read, two},
      {summary(0, true), "", stop, stop},
      {summary(2, true), read, two + "; " + read + "; " + stop, two + "; " + stop},
      // Wrapped lines lose nothing: they are told, not warned of.
      {summary(0, false, 1), "", "1 line was wrapped", ""},
      {summary(1, false, 4), read, "4 lines were wrapped; " + one + "; " + read, one},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    const JobReport report = ReportOfJob(c.job, c.read);
    EXPECT_EQ(report.info, c.info);
    EXPECT_EQ(report.warning, c.warning);
  }
}

}  // namespace
}  // namespace kopran::test

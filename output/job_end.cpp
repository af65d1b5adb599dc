#include "output/printjob.h"
#include "output/job_words.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kopran {

namespace {

// The destination whole, for the screen too: the prompt's two rows take a
// line that is longer than one.
std::string PrintedPart(const JobSummary& job) {
  const char* pages = job.Pages == 1 ? "page" : "pages";
  char head[64];
  std::snprintf(head, sizeof head, " Printed %d %s to ", job.Pages, pages);
  return head + job.Where + ".";
}

}  // namespace

std::string JobEndLine(const JobSummary& job, bool for_screen, const std::string& read_part) {
  std::string line;
  for (const std::string& part : {PrintedPart(job), AsSentence(StoppedAfterWords(job)),
                                  AsSentence(PrinterSaysWords(job.PrinterSaid)),
                                  AsSentence(WrappedLinesWords(job)), AsSentence(CutLinesWords(job))})
    line += part;
  // A stop at the last page it numbers is said after --print; the menu's
  // line has no room for it.
  if (for_screen) line += read_part;
  else line += AsSentence(LastPageWords(job));
  return line;
}
}  // namespace kopran

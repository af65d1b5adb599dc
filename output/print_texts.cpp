#include "output/print_texts.h"

namespace kopran {

PrintTexts::~PrintTexts() {
  std::string why;
  Close(why);
}

PrintOutcome PrintTexts::Run(const JobSettings& settings, JobEvents& events, JobSummary& summary, bool last) {
  shared_.last = last;
  session_.shared = &shared_;
  const PrintOutcome outcome = RunPrintJob(settings, session_, events, summary);
  session_.shared = nullptr;
  // A text of an odd count of pages leaves the back of its last sheet
  // blank; a port's job that ended has no sheet begun.
  if (!shared_.open) shared_.blank_back = false;
  else if (summary.Pages > 0) shared_.blank_back = two_sided_ && summary.Pages % 2 == 1;
  return outcome;
}

bool PrintTexts::Close(std::string& why) {
  if (!shared_.open) return true;
  shared_.open = false;
  shared_.blank_back = false;
  session_.channel.Flush();
  if (session_.port.Close()) return true;
  why = session_.port.Reason();
  // The printer's state is unknown: the next job downloads again.
  session_.font.downloaded = false;
  return false;
}

}  // namespace kopran

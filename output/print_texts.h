// Several texts printed as one job of the printer's (one PDF, one job of a
// printer or a CUPS queue), as a run of several files prints them: each
// text is a print job of its own settings (its own header and page
// numbers) on the one port's job that the first of them opens, begins on a
// new page and, when both sides of the sheet are printed, on the front of a
// new sheet (the back of the last one left blank).
#pragma once
#include <string>

#include "output/printjob.h"

namespace kopran {

class PrintTexts {
 public:
  // two_sided: the job prints on both sides of the sheet.
  PrintTexts(PrintSession& session, bool two_sided) : session_(session), two_sided_(two_sided) {}
  PrintTexts(const PrintTexts&) = delete;
  PrintTexts& operator=(const PrintTexts&) = delete;
  ~PrintTexts();

  // The next text, as RunPrintJob prints it, on the shared port's job. A
  // text that fails ends nothing of those before it; a printer that fails
  // closes the port's job, and the next text opens another.
  // last: no text follows, and the job closes the port's job at its end,
  // its failure then the job's own.
  PrintOutcome Run(const JobSettings& settings, JobEvents& events, JobSummary& summary, bool last);

  // Whether a text before has opened the port's job, and it is still open.
  bool PortOpen() const { return shared_.open; }

  // Ends the port's job after the last text (the virtual printer writes its
  // PDF then). False, with the port's reason in why, when the job failed at
  // its end; true when no text opened it.
  bool Close(std::string& why);

 private:
  PrintSession& session_;
  const bool two_sided_;
  SharedPort shared_;
};

}  // namespace kopran

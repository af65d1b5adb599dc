// output/: the print job and the conversion to the TANU format. May include
// printer/, job/ and the wings; nothing of shell/, console/, settings_ui/ or
// terminal/: a job reads a JobSettings and tells what happens through
// JobEvents, and the menu, the batch modes and the filter each show that in
// their own way.
//
// The print job: the text file through the translation table onto the
// printer, with the page layout of its settings.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "job/settings.h"
#include "glyph/source.h"
#include "output/ahead.h"
#include "output/text_source.h"
#include "port/printer_port.h"
#include "printer/channel.h"
#include "printer/softfont.h"

namespace kopran {

// What a print job did, for the line that tells the user.
struct JobSummary {
  int Pages = 0;         // pages sent to the printer
  int StoppedAfter = 0;  // when it was told to stop: the number of its last page
  int CutLines = 0;      // printed lines longer than the page is wide
  int WrappedLines = 0;  // lines of the text wrapped onto further lines
  bool StoppedAtLastPage = false;  // ended at kLastPage, the last it numbers, with text left
  std::string Where;     // where the pages went (PrinterPort::Where)
  std::string PrinterSaid;  // the printer's word on its state at the job's end (PrinterPort::PrinterSaid)
};

namespace job_run {
class JobRun;
}

// One job of the port's that several print jobs share (one PDF, one job of
// the printer's, as a run of several texts prints them): the first job that
// opens the port opens it, each one ends its pages without closing it, and
// the front end closes it after the last (PrintTexts, output/print_texts.h).
// A job that finds the printer failed closes it as a job of its own does.
struct SharedPort {
  bool open = false;        // the port is open for the jobs that follow
  bool blank_back = false;  // the next job's first page is sent after a blank page (the back of a sheet)
  bool last = false;        // the job under way is the last: it closes the port as a job of its own does
};

// What a print job is handed besides its settings.
struct JobParts {
  SoftFont& font;           // the glyphs and what the printer holds of them
  PrinterChannel& channel;  // the staging channel, and through it the printer port
  TextSource& text;         // the text, opened by the job
  JobEvents& events;
  int ahead_workers;        // threads that read a long text ahead (0: none; see Ahead::Workers)
  // Where the characters beyond VISCII are drawn from; the text then
  // carries them in the four-byte form (text/extended.h). nullptr: none can
  // be drawn, and the text has none.
  const glyph::GlyphSource* glyphs = nullptr;
  SharedPort* shared = nullptr;  // the port's job this one is a part of; nullptr: a job of its own
};

// One print job, from opening the text file to its end. Every failure is
// told to the events' Failed with its reason before Run returns.
class PrintJob {
 public:
  PrintJob(const JobSettings& settings, const JobParts& parts);
  PrintOutcome Run(JobSummary& summary);

  // When the program has to end in the middle of the job: the bytes sent
  // so far go to the printer and the port is closed, as at the end of a
  // job (the virtual printer completes its PDF). Nothing when the job is
  // not running.
  void EndNow();

 private:
  const JobSettings& settings_;
  JobParts parts_;
  job_run::JobRun* running_ = nullptr;
};

// What lasts from one job of a run to the next, kept by the front end and
// handed to each job: the printer port (and the libraries it has loaded),
// the staging channel in front of it, the soft font and what the printer
// holds of it, the text of the last job, and the threads to read ahead with.
struct PrintSession {
  explicit PrintSession(PortOptions options = {}) : port(std::move(options)) {}
  PrinterPort port;
  PrinterChannel channel{port};
  SoftFont font;
  TextSource text;
  int ahead_workers = Ahead::Workers();
  PrintJob* running = nullptr;  // the job under way, for EndJobNow
  // The glyphs beyond VISCII of the session's font, opened for the font
  // file and the cell the last job used and again for a job that names
  // another. With beyond_viscii false there are none: every character that
  // VISCII lacks prints as its look-alike or "?".
  bool beyond_viscii = true;
  std::unique_ptr<glyph::GlyphSource> glyphs;
  std::string glyphs_for;
  int glyphs_cell = 0;  // ... and the width of its cells, the pitch's
  SharedPort* shared = nullptr;  // the port's job that the session's jobs are part of, if any
};

// A job of the session's.
PrintOutcome RunPrintJob(const JobSettings& settings, PrintSession& session, JobEvents& events,
                         JobSummary& summary);

// EndNow of the session's running job, if any.
void EndJobNow(PrintSession& session);

// The line that tells how a job ended (UTF-8), composed of parts, each
// beginning with a blank: " Printed 4 pages to WHERE.", then " Stopped
// after page 12." when it was told to stop, then the counts of wrapped and
// of cut lines; off the screen, then a stop at the last page with text left.
// The destination is named whole (the screen's prompt rows break a long
// line between words); for the screen the line ends with how the text was read
// (read_part, TextSource::ReadPart); the batch modes report that on a line
// of its own.
std::string JobEndLine(const JobSummary& job, bool for_screen, const std::string& read_part = "");

}  // namespace kopran

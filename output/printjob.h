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
#include <string>

#include "job/settings.h"
#include "text/decoder.h"

namespace kopran {

// What a print job did, for the line that tells the user.
struct JobSummary {
  int Pages = 0;         // pages sent to the printer
  int StoppedAfter = 0;  // when it was told to stop: the number of its last page
  int CutLines = 0;      // printed lines longer than the page is wide
  int WrappedLines = 0;  // lines of the text wrapped onto further lines
  bool StoppedAtLastPage = false;  // ended at kLastPage, the last it numbers, with text left
  std::string Where;     // where the pages went (PortWhere)
};

// The job itself, from opening the text file to its end. Every failure is
// told to events.Failed with its reason before the job returns.
PrintOutcome RunPrintJob(const JobSettings& settings, JobEvents& events, JobSummary& summary);

// The open text file, between OpenTextFile and the end of the job or the
// conversion that reads it.
extern std::FILE* TextFile;

// Opens the text file named by settings.text_file into TextFile and starts
// TextInput on it in settings.encoding. PrintDone when it opened;
// PrintNoText when it does not open, or PrintNotText when it is no text
// (TextFile is then closed), with the reason in why ("can't open NAME: no
// such file", "NAME is not text").
PrintOutcome OpenTextFile(const JobSettings& settings, std::string& why);

// The text of TextFile as VISCII, in blocks: what the print job and the
// conversion read.
TextReader& TextInput();

// What the last job did with the text ("printed", or "written" by a
// conversion), for its report.
extern const char* TextUse;

// One line on how the last job read its text file, e.g. `read as UTF-8; 3
// characters not in VISCII printed as "?"`; empty when it was VISCII and
// went through as it is, or when no text file was read.
std::string TextReadReport();

// The report as a part of the line a job leaves on the menu:
// " Read as UTF-8; ...", or "" when there is nothing to report.
std::string TextReadPart();

// When the program has to end in the middle of a job: the bytes sent so far
// go to the printer and the port is closed, as at the end of a job (the
// virtual printer completes its PDF). Nothing when no job is running.
void EndJobNow();

// The line that tells how a job ended (UTF-8), composed of parts, each
// beginning with a blank: " Printed 4 pages to WHERE.", then " Stopped
// after page 12." when it was told to stop, then the counts of wrapped and
// of cut lines.
// For the screen the destination is shortened with "…" so that the first
// part fits on the prompt line, and the line ends with how the text was read
// (TextReadPart); the batch modes report that on a line of its own.
std::string JobEndLine(const JobSummary& job, bool for_screen);

}  // namespace kopran

// output/: the print job and the conversion to the TANU format. May include
// shell/, console/, settings_ui/, printer/ and the wings.
//
// The print job: the text file through the translation table onto the
// printer, with the page layout of the settings.
#pragma once
#include <string>

#include "shell/settings.h"
#include "text/decoder.h"

namespace kopran {

// The Print command: waits for a key (Esc abandons), then prints.
void PrintText();

enum PrintOutcome { PrintDone, PrintNoText, PrintNoFont, PrintBadFont, PrintNoPrinter, PrintNoRead };

// The job itself, from opening the text file to its end; what PrintText runs
// after the start key, and what batch printing runs.
PrintOutcome RunPrintJob();

// Opens FileName into TextFile and starts TextInput on it in the selected
// encoding. On failure shows " (can't open)" behind the name on its menu
// line and returns 0.
int OpenTextFile();

// " (can't read)" behind the name on the file-name line, with the bell: the
// text file opened but a read failed.
void ReportUnreadable();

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

void PrintChar(unsigned char Character);
void SkipTopMargin();
void AddOffset(Int Offset);
void PrintPageNumber(Int PageNum, Int CurrentLine);

// When the program has to end in the middle of a job: the bytes sent so far
// go to the printer and the port is closed, as at the end of a job (the
// virtual printer completes its PDF). Nothing when no job is running.
void EndJobNow();

// The last reason the printer gave for failing a job.
const char* LastPrinterReason();

// What the last print job did, for the line that tells the user.
struct JobSummary {
  int Pages = 0;         // pages sent to the printer
  int StoppedAfter = 0;  // when P ended the job: the number of its last page
  int CutLines = 0;      // printed lines longer than the page is wide
  int WrappedLines = 0;  // lines of the text wrapped onto further lines
  std::string Where;     // where the pages went (PortWhere)
};
extern JobSummary LastJob;

// The line that tells how the last job ended (UTF-8), composed of parts,
// each beginning with a blank: " Printed 4 pages to WHERE.", then
// " Stopped after page 12." when P ended it, then the counts of wrapped and
// of cut lines.
// For the screen the destination is shortened with "…" so that the first
// part fits on the prompt line, and the line ends with how the text was read
// (TextReadPart); the batch modes report that on a line of its own.
std::string JobEndLine(bool for_screen);

// The columns of the current pitch that fit across the page of the
// current paper size; a printed line that reaches beyond them is cut there.
int ColumnsAcrossPage();

}  // namespace kopran

// The print job: the text file through the translation table onto the
// printer, with the page layout of the settings.
#pragma once
#include <string>

#include "shell/settings.h"

namespace kopran {

// The Print command: waits for a key (Esc abandons), then prints.
void PrintText();

enum PrintOutcome { PrintDone, PrintNoText, PrintNoFont, PrintBadFont, PrintNoPrinter, PrintNoRead };

// The job itself, from opening the text file to its end; what PrintText runs
// after the start key, and what batch printing runs.
PrintOutcome RunPrintJob();

// Opens FileName into TextFile. On failure shows " (can't open)" behind the
// name on its menu line and returns 0.
int OpenTextFile();

// " (can't read)" behind the name on the file-name line, with the bell: the
// text file opened but a read failed.
void ReportUnreadable();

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

}  // namespace kopran

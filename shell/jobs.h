// The menu's jobs: the Print and Convert commands, the snapshot of the
// menu's settings that a job runs on, and the observer that draws a running
// job on the menu's screen (the download marks, " Printing.... (press P to
// stop)", the reports behind the names) and reads P.
#pragma once
#include <string>

#include "job/settings.h"
#include "output/printjob.h"

namespace kopran {

// The Print command: waits for a key (Esc abandons), then prints.
void PrintText();

// The Convert command: asks for the output name and converts the menu's text file.
void Convert2TANU();

// A print job of the menu's settings, drawn on the menu's screen; its
// summary goes to LastJob.
PrintOutcome RunPrintJob();

// The download of the menu's font, drawn on the menu's screen.
int DownloadFont();

// Opens the menu's text file into TextFile in the selected encoding. On
// failure shows " (can't open)" behind the name on its menu line and
// returns 0.
int OpenTextFile();

// " (can't read)" behind the name on the file-name line, with the bell: the
// text file opened but a read failed.
void ReportUnreadable();

// True when out_name may not be written because it is the text file.
bool IsTextFileName(const char* out_name);

// What the last print job of the menu did, and the line that tells it.
extern JobSummary LastJob;
std::string JobEndLine(bool for_screen);

// The last reason the printer gave for failing a job.
const char* LastPrinterReason();

}  // namespace kopran

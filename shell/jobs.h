// The menu's jobs: the Print and Convert commands, the snapshot of the
// menu's settings that a job runs on, and the observer that draws a running
// job on the menu's screen (the download marks, " Printing.... (press P to
// stop)", the reports behind the names) and reads P.
#pragma once
#include <string>

#include "job/settings.h"
#include "output/print_texts.h"
#include "output/printjob.h"

namespace kopran {

// The Print command: waits for a key (Esc abandons), then prints.
void PrintText();

// The Convert command: asks for the output name and converts the menu's text file.
void Convert2TANU();

// The run's printer, kept from one job of the menu or the batch modes to
// the next: the port, the soft font and what the printer holds of it, the
// text of the last job.
PrintSession& MenuSession();

// Where the menu's jobs go: the environment's destination and time-out
// (KOPRAN2_PRINTER, KOPRAN2_PRINTER_TIMEOUT), read at each job.
PortOptions EnvironmentPortOptions();

// Tests: the menu's jobs go where options say (MemoryDestination, say)
// instead of where the environment says; nullptr: back to the environment.
void UseMenuDestination(const PortOptions* options);

// Where the program finds font files: the current folder, then
// KOPRAN2_FONTS, the installed fonts and those of a build folder.
FontFinder ProgramFonts();

// The font or the pitch changed: the next job loads the font file again
// (ForgetLoadedFont) or sends the soft fonts again (ForgetDownloadedFont).
void ForgetLoadedFont();
void ForgetDownloadedFont();

// Back to a first run's printer: nothing loaded or downloaded, no text.
void ResetMenuSession();

// A print job of the menu's settings in the run's session, told to events;
// its summary goes to LastJob. With texts, one of a run's several texts on
// their one port's job (last: the last of them), which goes where the
// first went.
PrintOutcome RunMenuJob(JobEvents& events, PrintTexts* texts = nullptr, bool last = true);

// A print job of the menu's settings, drawn on the menu's screen; its
// summary goes to LastJob.
PrintOutcome RunPrintJob();

// Ends the running job of the session now (EndJobNow), for a signal.
void EndMenuJobNow();

// The download of the menu's font, drawn on the menu's screen.
int DownloadFont();

// Opens the menu's text file into the session's text in the selected encoding. On
// failure shows " (can't open)" behind the name on its menu line, leaves
// why (" can't open NAME: no such file", as --print says it) for the prompt
// rows, and returns 0.
int OpenTextFile();

// " (can't read)" behind the name on the file-name line, with the bell: the
// text file opened but a read failed.
void ReportUnreadable();

// True when out_name may not be written because it is the text file.
bool IsTextFileName(const char* out_name);

// What the last print job of the menu did, and the line that tells it.
extern JobSummary LastJob;
std::string JobEndLine(bool for_screen);

// Whether the menu's text is empty: it opens, and has no first byte. A
// text that does not open is no empty one; its job says why.
bool MenuTextIsEmpty();

// "printer not ready: WHERE: REASON": the run's printer port's last
// failure, with where it is (a path, an address, a queue) when it knows.
std::string PrinterReason();

// The last reason the printer gave for failing a job.
const char* LastPrinterReason();

}  // namespace kopran

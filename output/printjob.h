// The print job: the text file through the translation table onto the
// printer, with the page layout of the settings.
#pragma once
#include <string>

#include "shell/settings.h"
#include "text/decoder.h"

namespace kopran {

// The Print command: waits for a key (Esc abandons), then prints.
void PrintText();

enum PrintOutcome { PrintDone, PrintNoText, PrintNoFont, PrintNoPrinter };

// The job itself, from opening the text file to its end; what PrintText runs
// after the start key, and what batch printing runs.
PrintOutcome RunPrintJob();

// Opens FileName into TextFile and starts TextInput on it in the selected
// encoding. On failure shows " (can't open)" behind the name on its menu
// line and returns 0.
int OpenTextFile();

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

// The same once after each job that opened its text file, then "" until the
// next one.
std::string TakeTextReadReport();

void PrintChar(unsigned char Character);
void SkipTopMargin();
void AddOffset(Int Offset);
void PrintPageNumber(Int PageNum, Int CurrentLine);

// The last reason the printer gave for failing a job.
const char* LastPrinterReason();

}  // namespace kopran

// Conversion of the text file to the TANU format: every byte through the
// translation table, tabs as eight spaces, and CR LF inserted when a line
// runs past 77 bytes.
#pragma once
#include <cstdio>
#include <string>

#include "text/reader.h"

namespace kopran {

enum ConvertOutcome {
  ConvertDone,
  ConvertSameFile,
  ConvertNoInput,
  ConvertNoOpen,
  ConvertNoWrite,
  ConvertNoRead
};

// Copies TextFile (open) into the file named out_name (VISCII), closing
// both. The output is written beside the file it replaces and renamed over
// it when complete: a failed write or read keeps the file that was there.
// An output that is the open text file under another name is refused
// (ConvertSameFile) before anything is written. stop, when given, is asked
// between blocks: true ends the copy as a failed write.
ConvertOutcome ConvertOpenText(const char* out_name, bool (*stop)() = nullptr);

// Why the last ConvertOpenText could not open its output (an errno value;
// 0 when it could).
int ConvertOpenError();

// The copy itself, from decoded text onto an open stream. Returns false
// when a write failed or stop said to end.
bool ConvertStream(TextReader& in, std::FILE* out, bool (*stop)() = nullptr);

// The same from a stream of VISCII bytes, as they are.
bool ConvertStream(std::FILE* in, std::FILE* out, bool (*stop)() = nullptr);

// The line that tells where a conversion went (UTF-8):
// " Converted to NAME.", NAME as the user gave it.
std::string ConvertEndLine(const char* out_name);

}  // namespace kopran

// Conversion of the text file to the TANU format: every byte through the
// translation table, tabs as eight spaces, and CR LF inserted when a line
// runs past 77 bytes.
#pragma once
#include <cstdio>
#include <string>

#include "output/ahead.h"
#include "output/text_source.h"
#include "text/reader.h"

namespace kopran {

enum ConvertOutcome {
  ConvertDone,
  ConvertSameFile,
  ConvertNoInput,
  ConvertNoOpen,
  ConvertNoWrite,
  ConvertNoRead,
  ConvertNoMemory  // memory ran out reading the text
};

// How a copy that failed ended (ConvertStream).
struct CopyFailure {
  bool write = false;          // a write failed, and why says how ("file too large")
  bool out_of_memory = false;  // memory ran out reading or converting the text
  std::string why;
};

// One conversion of a text (open) into the file named out_name (the file
// system's bytes, as given), closing both. The output is written beside the file it replaces and
// renamed over it when complete: a failed write or read keeps the file that
// was there. An output that is the open text file under another name is
// refused (ConvertSameFile) before anything is written. stop, when given,
// is asked between blocks: true ends the copy as a failed write. Memory
// that runs out ends it as ConvertNoMemory, the old file kept.
class Conversion {
 public:
  explicit Conversion(TextSource& text, int ahead_workers = Ahead::Workers())
      : text_(text), workers_(ahead_workers) {}
  ConvertOutcome Run(const char* out_name, bool (*stop)() = nullptr);

  // Why Run could not open its output (an errno value; 0 when it could).
  int open_error() const { return open_error_; }

  // Why its output could not be written (ConvertNoWrite), in a few plain
  // words ("no space left", "file too large"); "" when the system gave no
  // reason or the copy was told to stop.
  const std::string& write_error() const { return write_error_; }

 private:
  TextSource& text_;
  int workers_;
  int open_error_ = 0;
  std::string write_error_;
};

// The copy itself, from decoded text onto an open stream, the rest of a
// long text read ahead on ahead_workers threads. Returns false when a write
// failed, memory ran out (both told in *failure, when given) or stop said
// to end.
bool ConvertStream(TextReader& in, std::FILE* out, bool (*stop)() = nullptr,
                   int ahead_workers = Ahead::Workers(), CopyFailure* failure = nullptr);

// The same from a stream of VISCII bytes, as they are.
bool ConvertStream(std::FILE* in, std::FILE* out, bool (*stop)() = nullptr);

// The line that tells where a conversion went (UTF-8):
// " Converted to NAME.", NAME as the user gave it.
std::string ConvertEndLine(const char* out_name);

}  // namespace kopran

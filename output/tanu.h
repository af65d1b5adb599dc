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
  ConvertNoRead
};

// One conversion of a text (open) into the file named out_name (VISCII),
// closing both. The output is written beside the file it replaces and
// renamed over it when complete: a failed write or read keeps the file that
// was there. An output that is the open text file under another name is
// refused (ConvertSameFile) before anything is written. stop, when given,
// is asked between blocks: true ends the copy as a failed write.
class Conversion {
 public:
  explicit Conversion(TextSource& text, int ahead_workers = Ahead::Workers())
      : text_(text), workers_(ahead_workers) {}
  ConvertOutcome Run(const char* out_name, bool (*stop)() = nullptr);

  // Why Run could not open its output (an errno value; 0 when it could).
  int open_error() const { return open_error_; }

 private:
  TextSource& text_;
  int workers_;
  int open_error_ = 0;
};

// The copy itself, from decoded text onto an open stream, the rest of a
// long text read ahead on ahead_workers threads. Returns false when a write
// failed (and then sets *write_failed, when given) or stop said to end.
bool ConvertStream(TextReader& in, std::FILE* out, bool (*stop)() = nullptr,
                   int ahead_workers = Ahead::Workers(), bool* write_failed = nullptr);

// The same from a stream of VISCII bytes, as they are.
bool ConvertStream(std::FILE* in, std::FILE* out, bool (*stop)() = nullptr);

// The line that tells where a conversion went (UTF-8):
// " Converted to NAME.", NAME as the user gave it.
std::string ConvertEndLine(const char* out_name);

}  // namespace kopran

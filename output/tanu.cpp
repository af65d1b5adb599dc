#include "output/tanu.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/prompt.h"
#include "output/printjob.h"
#include "output/runs.h"
#include "terminal/terminal.h"
#include "text/hostname.h"
#include "text/replace.h"
#include "text/translate.h"
#include "text/viscii.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace kopran {

bool IsTextFileName(const char* out_name) {
  return NamesMatch(out_name, FileName) || SameFile(out_name, FileName);
}

namespace {

const RunTables kRuns(Translate);

}  // namespace

bool ConvertStream(std::FILE* in, std::FILE* out) {
  TextReader reader;
  reader.Start(in, "viscii");
  return ConvertStream(reader, out);
}

bool ConvertStream(TextReader& in, std::FILE* out) {
  // Read and written in blocks; every output byte is produced as the line
  // rule says: a run of plain characters that stays within the line is
  // translated a block at a time, the rest one input byte at a time.
  constexpr std::size_t kBlock = 1 << 16;
  static unsigned char input[kBlock];
  static unsigned char output[kBlock * 10 + kRunSlack];
  int XPosition = 0;
  std::size_t got;
  // Told to end (a signal), the copy stops: what it wrote is not a whole
  // conversion, and the file it would replace is kept.
  while (!TerminatePending() && (got = in.Read(input, kBlock)) > 0) {
    unsigned char* o = output;
    for (std::size_t i = 0; i < got;) {
      if (XPosition < 77) {
        const std::size_t room = static_cast<std::size_t>(77 - XPosition);
        const std::size_t limit = got - i < room ? got : i + room;
        const std::size_t k = i + CopyRun(kRuns, input + i, limit - i, o);
        o += k - i;
        XPosition += static_cast<int>(k - i);
        i = k;
        if (i == got) break;
      }
      const unsigned char Character = Translate[input[i++]];
      if (++XPosition > 77) {
        *o++ = '\r';
        *o++ = '\n';
        XPosition = 0;
      }
      if (Character == '\n' || Character == '\r') {
        XPosition = 0;
        *o++ = Character;
      } else if (Character == kTabCode) {
        std::memset(o, ' ', 8);
        o += 8;
      } else {
        *o++ = Character;
      }
    }
    const std::size_t n = static_cast<std::size_t>(o - output);
    if (std::fwrite(output, 1, n, out) != n) return false;
  }
  return !std::ferror(out) && !TerminatePending();
}

namespace {
int open_error = 0;
}  // namespace

int ConvertOpenError() { return open_error; }

ConvertOutcome ConvertOpenText(const char* out_name) {
  TextUse = "written";
  open_error = 0;
  const std::string path = HostName(out_name);
  ConvertOutcome outcome = ConvertDone;
  // The output may be the text file under another name (a link, or a name
  // that opened the text by its own bytes): compared with the file that is
  // actually open, before anything is written.
  struct stat in, there;
  if (!path.empty() && fstat(fileno(TextFile), &in) == 0 && stat(path.c_str(), &there) == 0 &&
      in.st_dev == there.st_dev && in.st_ino == there.st_ino)
    outcome = ConvertSameFile;
  // Written beside the file and put in its place only when complete, so
  // that a failed conversion leaves what was there. The text it is made
  // from stays, so the rename does not wait for the disk.
  Replacement replacement;
  std::FILE* out = nullptr;
  if (outcome == ConvertDone) {
    int fd = -1;
    if (path.empty()) open_error = ENOENT;
    else if (replacement.Begin(path)) fd = dup(replacement.fd());
    else open_error = errno;
    out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
      if (fd >= 0) close(fd);
      outcome = ConvertNoOpen;
    }
  }
  if (!out) {
    TextInput().Forget();
  } else {
    bool written = ConvertStream(TextInput(), out);
    const bool unreadable = std::ferror(TextFile) != 0;
    written = (std::fclose(out) == 0) && written;
    TextInput().End();
    if (unreadable)
      outcome = ConvertNoRead;
    else if (!written || !replacement.Commit(Replacement::Sync::kRenamed))
      outcome = ConvertNoWrite;
  }
  replacement.Abandon();
  std::fclose(TextFile);
  TextFile = nullptr;
  return outcome;
}

std::string ConvertEndLine(const char* out_name) {
  return " Converted to " + VisciiToUtf8(out_name) + ".";
}

void Convert2TANU() {
  char name[80] = "";
  MakeCurrentLine(12);
  ErasePrompt();
  ConSetCursor(CursorNormal);
  OutWrite(" Enter TANU-format file name: ");
  int NoESC = ReadString(name, 80);
  while (NoESC == 1 && IsTextFileName(name)) {
    ErasePrompt();
    OutWrite(" Output file cannot have the same name.  Re-enter: ");
    NoESC = ReadString(name, 80);
  }
  ConSetCursor(CursorHidden);
  if (NoESC == 0) return;
  if (!OpenTextFile()) return;
  const ConvertOutcome outcome = ConvertOpenText(name);
  if (outcome == ConvertDone) {
    LeaveMessage(ConvertEndLine(name) + TextReadPart());
    return;
  }
  if (outcome == ConvertNoRead) {
    ReportUnreadable();
    return;
  }
  ErasePrompt();
  ConGoto(15, 20);
  ReverseBackground();
  ConWrite(outcome == ConvertNoOpen     ? "C)  Convert file to TANU format (can't open output file!)\a\n\r"
           : outcome == ConvertSameFile ? "C)  Convert file to TANU format (output is the text file!)\a\n\r"
                                        : "C)  Convert file to TANU format (can't write output file!)\a\n\r");
  NormalBackground();
}

}  // namespace kopran

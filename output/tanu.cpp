#include "output/tanu.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "console/prompt.h"
#include "output/printjob.h"
#include "output/translate.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace kopran {

bool IsTextFileName(const char* out_name) {
  return NamesMatch(out_name, FileName) || SameFile(out_name, FileName);
}

namespace {

// Input bytes whose translation is a line end or a tab: those, and the
// 78th character of a line, leave the plain run.
struct SpecialBytes {
  bool of[256];
  SpecialBytes() : of() {
    for (int b = 0; b < 256; ++b) {
      const unsigned char c = Translate[b];
      of[b] = c == '\n' || c == '\r' || c == kTabCode;
    }
  }
};
const SpecialBytes kSpecial;

}  // namespace

bool ConvertStream(std::FILE* in, std::FILE* out) {
  // Read and written in blocks; every output byte is produced as the line
  // rule says, one input byte at a time: a run of plain characters that
  // stays within the line is a table look-up a byte.
  static unsigned char input[1 << 16];
  static unsigned char output[(1 << 16) * 10 + 16];
  int XPosition = 0;
  std::size_t got;
  while ((got = std::fread(input, 1, sizeof input, in)) > 0) {
    unsigned char* o = output;
    for (std::size_t i = 0; i < got;) {
      if (XPosition < 77) {
        const std::size_t room = static_cast<std::size_t>(77 - XPosition);
        const std::size_t limit = got - i < room ? got : i + room;
        std::size_t k = i;
        while (k < limit && !kSpecial.of[input[k]]) *o++ = Translate[input[k++]];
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
  return !std::ferror(out);
}

ConvertOutcome ConvertOpenText(const char* out_name) {
  const std::string path = HostName(out_name);
  std::FILE* out = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  if (!out) {
    std::fclose(TextFile);
    TextFile = nullptr;
    return ConvertNoOpen;
  }
  bool written = ConvertStream(TextFile, out);
  struct stat st;
  const bool regular = fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode);
  written = (std::fclose(out) == 0) && written;
  std::fclose(TextFile);
  TextFile = nullptr;
  if (!written) {
    // Never leave a half-written file behind; a device is left alone.
    struct stat now;
    if (regular && stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      unlink(path.c_str());
    return ConvertNoWrite;
  }
  return ConvertDone;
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
  if (outcome == ConvertDone) return;
  ErasePrompt();
  ConGoto(15, 20);
  ReverseBackground();
  ConWrite(outcome == ConvertNoOpen
               ? "C)  Convert file to TANU format (can't open output file!)\a\n\r"
               : "C)  Convert file to TANU format (can't write output file!)\a\n\r");
  NormalBackground();
}

}  // namespace kopran

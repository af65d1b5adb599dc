#include "shell/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/prompt.h"
#include "text/viscii.h"
#include "settings_ui/lines.h"
#include "shell/settings.h"

namespace kopran {

namespace {

const char kParamFile[] = "KOPRAN.PAR";

// Reading in text mode: Ctrl-Z ends the file.
int ReadByte(std::FILE* file) {
  const int c = std::fgetc(file);
  if (c != 0x1A) return c;
  std::fseek(file, 0, SEEK_END);
  std::fgetc(file);  // sets the end-of-file state
  return EOF;
}

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int SkipBlanks(std::FILE* file) {
  int c;
  do c = ReadByte(file);
  while (c != EOF && IsBlank(c));
  return c;
}

// One optionally signed decimal integer that fits 16 bits.
bool ReadInt(std::FILE* file, Int* out) {
  int c = SkipBlanks(file);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = ReadByte(file);
  }
  if (c == EOF || c < '0' || c > '9') return false;
  long value = 0;
  bool fits = true;
  while (c != EOF && c >= '0' && c <= '9') {
    if (fits) {
      value = value * 10 + (c - '0');
      if (value > 32768) fits = false;
    }
    c = ReadByte(file);
  }
  if (c != EOF) std::ungetc(c, file);
  if (negative) value = -value;
  if (!fits || value < -32768 || value > 32767) return false;
  *out = static_cast<Int>(value);
  return true;
}

// The name: the rest of its line, leading and trailing blanks dropped, at
// most 79 characters.
bool ReadName(std::FILE* file, char* out) {
  int c = SkipBlanks(file);
  if (c == EOF) return false;
  int n = 0;
  while (c != EOF && c != '\n' && c != '\r') {
    if (n < 79) out[n++] = static_cast<char>(c);
    c = ReadByte(file);
  }
  while (n > 0 && IsBlank(static_cast<unsigned char>(out[n - 1]))) --n;
  out[n] = '\0';
  return true;
}

// A table index outside the table's rows becomes its default row.
void CheckRow(Int& row, int rows, Int fallback) {
  if (row < 0 || row >= rows) row = fallback;
}

}  // namespace

namespace {

// The twelve numbers of the parameter file, in its order.
Int* const kStoredFields[12] = {&Fonts.Index, &Pitch.Index, &LeftOffset, &LineSpacing.Index,
                                &StartingPage, &EndingPage, &FirstPage, &TopMargin,
                                &BottomMargin, &Paging, &PageNumColumn, &PaperSize.Index};

struct AcceptedSettings {
  bool kept;
  Int fields[12];
  char name[80];
};
AcceptedSettings accepted;

}  // namespace

void KeepAcceptedSettings() {
  for (int i = 0; i < 12; ++i) accepted.fields[i] = *kStoredFields[i];
  std::memcpy(accepted.name, FileName, sizeof accepted.name);
  accepted.kept = true;
}

void RestoreAcceptedSettings() {
  if (!accepted.kept) return;
  for (int i = 0; i < 12; ++i) *kStoredFields[i] = accepted.fields[i];
  std::memcpy(FileName, accepted.name, sizeof FileName);
}

void ReadEnvironment(std::FILE* file) {
  bool ok = true;
  for (Int* field : kStoredFields) {
    if (!ReadInt(file, field)) {
      ok = false;
      break;
    }
  }
  if (ok) {
    char name[80];
    if (ReadName(file, name)) std::strcpy(FileName, name);
  }
  CheckRow(Fonts.Index, 5, 0);
  CheckRow(Pitch.Index, 2, 1);
  CheckRow(LineSpacing.Index, 5, 0);
  CheckRow(PaperSize.Index, 4, 0);
}

void ArgumentToName(const char* arg, char* name) {
  std::string viscii;
  Utf8ToViscii(arg, viscii);
  if (viscii.size() > 79) viscii.resize(79);
  std::strcpy(name, viscii.c_str());
}

void Initialize(int argc, char** argv) {
  ConTextInfo(&screen_info);
  NormalBackground();
  if (std::FILE* file = std::fopen(kParamFile, "rb")) {
    ReadEnvironment(file);
    std::fclose(file);
  }
  if (argc > 1) {
    char OldName[80];
    std::strcpy(OldName, FileName);
    ArgumentToName(argv[1], FileName);
    if (!NamesMatch(OldName, FileName)) ResetFileParams();
  }
  if (Fonts.Index >= 0 && Fonts.Index <= 3)
    std::strcpy(FontName, Fonts.DefString[Fonts.Index]);
  else
    FontName[0] = '\0';
}

void ResetFileParams() {
  StartingPage = 1;
  EndingPage = 9999;
  FirstPage = 1;
  PrintStartingPage();
  PrintEndingPage();
  PrintStartPageNum();
}

bool SaveEnvironment() {
  char line[160 + 80];
  const int n = std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %d %d %d %d %s",
                              Fonts.Index, Pitch.Index, LeftOffset, LineSpacing.Index,
                              StartingPage, EndingPage, FirstPage, TopMargin, BottomMargin,
                              Paging, PageNumColumn, PaperSize.Index, FileName);
  char temp[] = "KOPRAN.PAR.XXXXXX";
  bool saved = false;
  const int fd = mkstemp(temp);
  if (fd >= 0) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (file) {
      const bool written = std::fwrite(line, 1, static_cast<std::size_t>(n), file) ==
                           static_cast<std::size_t>(n);
      const bool closed = std::fclose(file) == 0;
      saved = written && closed && std::rename(temp, kParamFile) == 0;
    } else {
      close(fd);
    }
    if (!saved) unlink(temp);
  }
  if (!saved) std::fputs("\n\r\nProblem:  Cannot save environment.", stderr);
  return saved;
}

}  // namespace kopran

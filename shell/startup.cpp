#include "shell/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/prompt.h"
#include "sys/replace.h"
#include "text/viscii.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/layout_flags.h"
#include "shell/layout_keys.h"
#include "shell/settings.h"
#include "shell/system_paper.h"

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

// The parameter file for reading, when it is a regular file. A FIFO, a
// device or a folder under its name counts as no file: opening one does not
// wait for a writer, and nothing is read from it.
std::FILE* OpenParamFile() {
  int fd;
  do fd = open(kParamFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

// A number outside what its editor allows becomes the nearest value it
// allows.
void Clamp(Int& value, int low, int high) {
  if (high < low) high = low;
  if (value < low) value = static_cast<Int>(low);
  if (value > high) value = static_cast<Int>(high);
}

// The second line: settings as key=value entries separated by blanks, where
// a backslash keeps the blank or backslash after it in the value. Each
// setting is one row here: its key, and how it is read from and written to
// the menu's store. An empty value is not written.
struct ParamKey {
  const char* key;
  std::string (*get)();
  void (*set)(const std::string& value);
};

const ParamKey kParamKeys[] = {
    // The "others" font's name, typed in the font editor.
    {"other-font", [] { return std::string(OtherFontName); },
     [](const std::string& v) { std::snprintf(OtherFontName, sizeof OtherFontName, "%s", v.c_str()); }},
};

// Entries of keys that this version does not know, as they were read: they
// are written back as they are.
struct KeptEntry {
  std::string key, raw;
};
std::vector<KeptEntry> unknown_entries;

std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == ' ' || c == '\\' || c == '\t') out += '\\';
    out += c;
  }
  return out;
}

// The rest of the file after the first line's name: the second line, cut
// into its entries (raw, escapes kept) and each one set or kept.
void ReadSecondLine(std::FILE* file) {
  int c = ReadByte(file);
  while (c == '\n' || c == '\r') c = ReadByte(file);
  std::string raw, value, key;
  bool in_value = false;
  const auto finish = [&] {
    if (raw.empty()) return;
    const ParamKey* known = nullptr;
    if (in_value)
      for (const ParamKey& k : kParamKeys)
        if (key == k.key) known = &k;
    const LayoutKey* layout = in_value && !known ? FindLayoutKey(key) : nullptr;
    if (known) {
      known->set(value);
    } else if (layout && layout->parse(value, StoredTextLayout)) {
      TextLayout = StoredTextLayout;  // a text-layout setting
    } else {
      // An entry of a key this version does not know, or a value that is
      // none of its key's: kept as it is.
      unknown_entries.push_back({in_value ? key : raw, raw});
    }
    raw.clear();
    value.clear();
    key.clear();
    in_value = false;
  };
  for (; c != EOF && c != '\n' && c != '\r'; c = ReadByte(file)) {
    if (c == ' ' || c == '\t') {
      finish();
      continue;
    }
    raw += static_cast<char>(c);
    if (c == '\\') {
      const int next = ReadByte(file);
      if (next == EOF || next == '\n' || next == '\r') break;
      raw += static_cast<char>(next);
      (in_value ? value : key) += static_cast<char>(next);
      continue;
    }
    if (c == '=' && !in_value) {
      in_value = true;
      continue;
    }
    (in_value ? value : key) += static_cast<char>(c);
  }
  finish();
}

// The second line as it is written: the known keys that have a value,
// then the entries kept from the file; empty when there are none.
std::string SecondLine() {
  std::string line;
  const auto add = [&line](const std::string& entry) {
    if (!line.empty()) line += ' ';
    line += entry;
  };
  for (const ParamKey& k : kParamKeys) {
    const std::string v = k.get();
    if (!v.empty()) add(std::string(k.key) + "=" + Escape(v));
  }
  // The text layout as the menu chose it (not as a flag of this run set
  // it): only what differs from the defaults, so that a file of today
  // stays one line.
  std::vector<std::string> written;
  for (const LayoutKey& k : kLayoutKeys) {
    const std::string v = k.format(StoredTextLayout);
    if (v == k.default_value) continue;
    add(std::string(k.name) + "=" + Escape(v));
    written.push_back(k.name);
  }
  // A kept entry gives way to a setting written under its key.
  for (const KeptEntry& entry : unknown_entries)
    if (std::find(written.begin(), written.end(), entry.key) == written.end()) add(entry.raw);
  return line;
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
  LayoutSettings layout, stored_layout;
};
AcceptedSettings accepted;

}  // namespace

void KeepAcceptedSettings() {
  for (int i = 0; i < 12; ++i) accepted.fields[i] = *kStoredFields[i];
  std::memcpy(accepted.name, FileName, sizeof accepted.name);
  accepted.layout = TextLayout;
  accepted.stored_layout = StoredTextLayout;
  accepted.kept = true;
}

void RestoreAcceptedSettings() {
  if (!accepted.kept) return;
  for (int i = 0; i < 12; ++i) *kStoredFields[i] = accepted.fields[i];
  std::memcpy(FileName, accepted.name, sizeof FileName);
  TextLayout = accepted.layout;
  StoredTextLayout = accepted.stored_layout;
}

void ReadEnvironment(std::FILE* file) {
  bool ok = true;
  for (Int* field : kStoredFields) {
    if (!ReadInt(file, field)) {
      ok = false;
      break;
    }
  }
  unknown_entries.clear();
  if (ok) {
    char name[80];
    if (ReadName(file, name)) {
      std::strcpy(FileName, name);
      ReadSecondLine(file);
    }
  }
  CheckRow(Fonts.Index, 5, 0);
  CheckRow(Pitch.Index, 2, 1);
  CheckRow(LineSpacing.Index, 5, 0);
  CheckRow(PaperSize.Index, 4, 0);
  // Hand-edited numbers: the page numbers, columns and lines that the
  // editors can set. Out of these ranges the job's page and column sums
  // would run past the 16 bits of the program's numbers.
  Clamp(StartingPage, 1, 9999);
  Clamp(EndingPage, 1, 9999);
  Clamp(FirstPage, 1, 9999);
  Clamp(Paging, 0, 1);
  Clamp(LeftOffset, 0, 95);
  Clamp(PageNumColumn, 0, MaxPageNumColumn());
  Clamp(TopMargin, 1, WholeTextAreaLines());
  Clamp(BottomMargin, 1, WholeTextAreaLines());
}

bool ArgumentToName(const char* arg, char* name, std::string& why) {
  name[0] = '\0';
  const unsigned char* s = reinterpret_cast<const unsigned char*>(arg);
  const std::size_t n = std::strlen(arg);
  std::string viscii;
  for (std::size_t i = 0; i < n;) {
    char32_t c;
    const int len = DecodeUtf8(s + i, n - i, &c);
    if (len <= 0) {
      viscii += static_cast<char>(s[i++]);
      continue;
    }
    const int b = UnicodeToViscii(c);
    if (b <= 0) {
      why = "VISCII has no character " + std::string(arg + i, static_cast<std::size_t>(len));
      return false;
    }
    viscii += static_cast<char>(b);
    i += static_cast<std::size_t>(len);
  }
  if (viscii.size() > 79) {
    why = "longer than 79 characters";
    return false;
  }
  std::strcpy(name, viscii.c_str());
  return true;
}

void Initialize(int argc, char** argv) {
  ConTextInfo(&screen_info);
  NormalBackground();
  unknown_entries.clear();
  if (std::FILE* file = OpenParamFile()) {
    ReadEnvironment(file);
    std::fclose(file);
  } else {
    // A first run: the system's paper, with the bottom line as far from
    // the paper's end as on Letter.
    const Int OldPaper = PaperSize.Index;
    PaperSize.Index = static_cast<Int>(SystemPaperRow());
    RescaleToPaperSize(OldPaper);
  }
  if (argc > 1) {
    char OldName[80];
    std::strcpy(OldName, FileName);
    // The program's entry has refused a name that cannot be kept.
    std::string why;
    if (!ArgumentToName(argv[1], FileName, why)) std::strcpy(FileName, OldName);
    if (!NamesMatch(OldName, FileName)) ResetFileParams();
  }
  if (Fonts.Index >= 0 && Fonts.Index <= 3)
    std::strcpy(FontName, Fonts.DefString[Fonts.Index]);
  else
    std::strcpy(FontName, OtherFontName);  // empty when none was kept
  ApplyLayoutFlags();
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
  char first[160 + 80];
  std::snprintf(first, sizeof first, "%d %d %d %d %d %d %d %d %d %d %d %d %s", Fonts.Index,
                Pitch.Index, LeftOffset, LineSpacing.Index, StartingPage, EndingPage, FirstPage,
                TopMargin, BottomMargin, Paging, PageNumColumn, PaperSize.Index, FileName);
  // The "others" font in use is the one to keep; a named font leaves the
  // one kept before as it is.
  if (Fonts.Index == 4 && FontName[0]) std::strcpy(OtherFontName, FontName);
  std::string line = first;
  const std::string second = SecondLine();
  if (!second.empty()) line += "\n" + second + "\n";
  const std::size_t n = line.size();
  // Through a symbolic link (a shared settings file) the file it points to
  // is replaced, and the link stays.
  Replacement file;
  bool saved = false;
  if (file.Begin(kParamFile)) {
    const char* p = line.data();
    std::size_t left = n;
    while (left > 0) {
      const ssize_t w = write(file.fd(), p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    saved = left == 0 && file.Commit();
  }
  if (!saved) std::fputs("\n\r\nProblem:  Cannot save environment.", stderr);
  return saved;
}

}  // namespace kopran

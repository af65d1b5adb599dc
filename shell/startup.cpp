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
#include "job/setting_rows.h"
#include "sys/replace.h"
#include "text/escape.h"
#include "text/viscii.h"
#include "settings_ui/lines.h"
#include "shell/layout_flags.h"
#include "shell/param_name.h"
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
// most kMaxNameLength characters.
bool ReadName(std::FILE* file, char* out) {
  int c = SkipBlanks(file);
  if (c == EOF) return false;
  int n = 0;
  while (c != EOF && c != '\n' && c != '\r') {
    if (n < kMaxNameLength) out[n++] = static_cast<char>(c);
    c = ReadByte(file);
  }
  while (n > 0 && IsBlank(static_cast<unsigned char>(out[n - 1]))) --n;
  out[n] = '\0';
  return true;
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

// The second line is read up to kSecondLineBytes: the entries that lie
// past it are dropped. Of the entries of keys that this version does not
// know, those that fit within kKeptEntries entries and kKeptBytes bytes in
// all are kept, in their order; a file that the program wrote itself (its
// own settings and the entries it kept) is always read whole.
constexpr std::size_t kSecondLineBytes = 64 * 1024;
constexpr std::size_t kKeptEntries = 64;
constexpr std::size_t kKeptBytes = 16 * 1024;

// Entries of keys that this version does not know, as they were read: they
// are written back as they are.
struct KeptEntry {
  std::string key, raw;
};
struct KeptEntries {
  std::vector<KeptEntry> entries;
  std::size_t bytes = 0;       // of the raw entries kept
  std::size_t dropped = 0;     // entries not kept, past the count or the bytes
  std::string first_dropped;   // the key of the first of them
  bool cut = false;            // the second line ran on past kSecondLineBytes

  void Keep(const std::string& key, const std::string& raw) {
    if (entries.size() < kKeptEntries && raw.size() <= kKeptBytes - bytes) {
      entries.push_back({key, raw});
      bytes += raw.size();
      return;
    }
    if (dropped++ == 0) first_dropped = key;
  }
};
KeptEntries unknown_entries;

std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == ' ' || c == '\\' || c == '\t') out += '\\';
    out += c;
  }
  return out;
}

// A key as a message quotes it: its first 32 bytes (not ending inside a
// UTF-8 character), then "…".
std::string QuotedKey(const std::string& key) {
  constexpr std::size_t kShown = 32;
  if (key.size() <= kShown) return key;
  std::size_t n = kShown;
  while (n > 0 && (static_cast<unsigned char>(key[n]) & 0xC0) == 0x80) --n;
  return key.substr(0, n) + "\u2026";
}

// A byte that stands for the end of what is read of the second line.
constexpr int kCut = -2;

// The rest of the file after the first line's name: the second line, cut
// into its entries (raw, escapes kept), each one the value of its row's
// setting or kept; the text file's name entry into *file_name, with
// *has_file_name set. Reading stops after kSecondLineBytes bytes; an entry
// that goes on past them is dropped with the rest of the line.
void ReadSecondLine(std::FILE* file, JobSettings& settings, std::string* file_name, bool* has_file_name) {
  std::size_t left = kSecondLineBytes;
  const auto next = [&]() -> int {
    if (left == 0) {
      // The line may end just at the bound.
      const int c = ReadByte(file);
      if (c == EOF || c == '\n' || c == '\r') return EOF;
      unknown_entries.cut = true;
      return kCut;
    }
    --left;
    return ReadByte(file);
  };
  int c = next();
  while (c == '\n' || c == '\r') c = next();
  std::string raw, value, key;
  bool in_value = false;
  const auto finish = [&] {
    if (raw.empty()) return;
    if (in_value && key == kFileNameKey) {
      // Never kept: the name is written afresh from the settings.
      *file_name = value;
      *has_file_name = true;
    } else {
      const SettingRow* row = in_value ? RowOfKey(key) : nullptr;
      // An entry of a key this version does not know, or a value that is
      // none of its key's: kept as it is.
      if (!row || !ParseSetting(*row, value, settings)) unknown_entries.Keep(in_value ? key : raw, raw);
    }
    raw.clear();
    value.clear();
    key.clear();
    in_value = false;
  };
  for (; c != EOF && c != kCut && c != '\n' && c != '\r'; c = next()) {
    if (c == ' ' || c == '\t') {
      finish();
      continue;
    }
    raw += static_cast<char>(c);
    if (c == '\\') {
      const int escaped = next();
      if (escaped == EOF || escaped == kCut || escaped == '\n' || escaped == '\r') {
        c = escaped;
        break;
      }
      raw += static_cast<char>(escaped);
      (in_value ? value : key) += static_cast<char>(escaped);
      continue;
    }
    if (c == '=' && !in_value) {
      in_value = true;
      continue;
    }
    (in_value ? value : key) += static_cast<char>(c);
  }
  if (c != kCut) finish();
}

// The second line as it is written: the text file's name when the first
// line's field does not hold it (shell/param_name.h), the settings of the
// rows with a key where they differ from the defaults (an empty name is
// not written, and a file of today stays one line), the text layout as the
// menu chose it (not as a flag of this run set it), then the entries kept
// from the file; empty when there are none.
std::string SecondLine(const MenuStore& menu, const std::string& field) {
  std::string line;
  const std::string& name = menu.settings.text_file;
  if (!FieldHoldsName(field, name)) line = std::string(kFileNameKey) + "=" + NameKeyValue(name);
  JobSettings stored = menu.settings;
  stored.layout = menu.stored_layout;
  const JobSettings defaults;
  std::vector<std::string> written;
  for (const SettingRow* row : SettingRows()) {
    if (!row->key) continue;
    const std::string v = FormatSetting(*row, stored);
    if (v == FormatSetting(*row, defaults)) continue;
    if (!line.empty()) line += ' ';
    line += std::string(row->key) + "=" + Escape(v);
    if (row->layout) written.push_back(row->key);
  }
  // A kept entry gives way to a text-layout setting written under its key
  // (a name's key, whatever its value, is never kept but bare).
  for (const KeptEntry& entry : unknown_entries.entries) {
    if (std::find(written.begin(), written.end(), entry.key) != written.end()) continue;
    if (!line.empty()) line += ' ';
    line += entry.raw;
  }
  return line;
}

// The settings as the menu last had them while it waited for a command.
struct AcceptedSettings {
  bool kept = false;
  JobSettings settings;
  LayoutSettings stored_layout;
};
AcceptedSettings accepted;

}  // namespace

std::string ParamFileNote() {
  const KeptEntries& kept = unknown_entries;
  std::string note;
  if (kept.dropped > 0)
    note = std::to_string(kept.dropped) + (kept.dropped == 1 ? " entry" : " entries") +
           " this version does not know " +
           (kept.dropped == 1 ? "is" : "are") + " dropped, from \"" +
           EscapeControls(QuotedKey(kept.first_dropped)) + "\" on (at most " + std::to_string(kKeptEntries) +
           " are kept, " + std::to_string(kKeptBytes) + " bytes in all)";
  if (kept.cut) {
    if (!note.empty()) note += "; ";
    note += "the second line is longer than " + std::to_string(kSecondLineBytes) +
            " bytes: the entries past them are dropped";
  }
  return note.empty() ? note : "KOPRAN.PAR: " + note;
}

void KeepAcceptedSettings() {
  accepted.settings = Menu().settings;
  accepted.stored_layout = Menu().stored_layout;
  accepted.kept = true;
}

void RestoreAcceptedSettings() {
  if (!accepted.kept) return;
  Menu().settings = accepted.settings;
  Menu().stored_layout = accepted.stored_layout;
}

void ReadEnvironment(std::FILE* file) {
  JobSettings& s = Menu().settings;
  bool ok = true;
  for (int place = 0; place < kFirstLineNumbers; ++place) {
    Int v;
    if (!ReadInt(file, &v)) {
      ok = false;
      break;
    }
    RowAtPlace(place)->set(s, v);
  }
  unknown_entries = KeptEntries();
  // The layout is the second line's: without one, the classic layout,
  // whatever the settings held before.
  s.layout = LayoutSettings();
  if (ok) {
    char field[kMaxNameLength + 1];
    if (ReadName(file, field)) {
      std::string file_name;
      bool has_file_name = false;
      ReadSecondLine(file, s, &file_name, &has_file_name);
      s.*kTextFileRow.name = NameOfFields(field, has_file_name ? &file_name : nullptr);
    }
  }
  Menu().stored_layout = s.layout;
  // A table row outside the table becomes the default row. Hand-edited
  // numbers become the nearest that their editors allow for the rows (the
  // page numbers, columns and lines): out of these ranges the job's page
  // and column sums would run past the 16 bits of the program's numbers.
  const JobSettings defaults;
  for (int place = 0; place < kFirstLineNumbers; ++place) {
    const SettingRow& row = *RowAtPlace(place);
    if (row.kind == SettingKind::kChoice && (row.get(s) < 0 || row.get(s) >= row.choice_count))
      row.set(s, row.get(defaults));
  }
  for (int place = 0; place < kFirstLineNumbers; ++place) {
    const SettingRow& row = *RowAtPlace(place);
    if (row.kind == SettingKind::kChoice) continue;
    const int low = row.low, high = std::max(low, High(row, s));
    row.set(s, std::clamp(row.get(s), low, high));
  }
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
  if (viscii.size() > kMaxNameLength) {
    why = "longer than " + std::to_string(kMaxNameLength) + " characters";
    return false;
  }
  std::strcpy(name, viscii.c_str());
  return true;
}

void Initialize(int argc, char** argv) {
  MenuStore& menu = Menu();
  JobSettings& s = menu.settings;
  ConTextInfo(&menu.screen_info);
  NormalBackground();
  unknown_entries = KeptEntries();
  if (std::FILE* file = OpenParamFile()) {
    ReadEnvironment(file);
    std::fclose(file);
    menu.first_run = false;
    // The menu shows what was dropped on its prompt line when it starts.
    if (const std::string note = ParamFileNote(); !note.empty()) LeaveMessage(" " + note);
  } else {
    // A first run: the system's paper, with the bottom line as far from
    // the paper's end as on the default paper (the table's first row),
    // and the first run's layout, which KOPRAN.PAR then keeps in its
    // second line.
    const int OldPaper = s.paper;
    s.paper = SystemPaperRow();
    RescaleToPaperSize(s, OldPaper);
    s.layout = FirstRunLayout();
    menu.stored_layout = s.layout;
    menu.first_run = true;
  }
  if (argc > 1) {
    // The name as given, in the file system's bytes.
    const std::string OldName = s.text_file;
    s.text_file = argv[1];
    if (!NamesMatch(OldName.c_str(), argv[1])) ResetFileParams(s);
  }
  // The font of a named row, or the "others" font kept (empty when none was).
  s.font_name = s.font < kNamedFonts ? kFontNames[s.font] : s.other_font;
  ApplyLayoutFlags(s);
}

void ResetFileParams(JobSettings& s) {
  const JobSettings defaults;
  for (const SettingRow* row : {&kStartPageRow, &kEndPageRow, &kFirstPageRow}) row->set(s, row->get(defaults));
  PrintStartingPage(s);
  PrintEndingPage(s);
  PrintStartPageNum(s);
}

bool SaveEnvironment() {
  MenuStore& menu = Menu();
  JobSettings& s = menu.settings;
  // The "others" font in use is the one to keep; a named font leaves the
  // one kept before as it is.
  if (s.font == kOtherFont && !s.font_name.empty()) s.other_font = s.font_name;
  std::string line;
  for (int place = 0; place < kFirstLineNumbers; ++place)
    line += std::to_string(FirstLineNumber(*RowAtPlace(place), s)) + " ";
  const std::string field = NameField(s.*kTextFileRow.name);
  line += field;
  const std::string second = SecondLine(menu, field);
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

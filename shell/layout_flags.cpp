#include "shell/layout_flags.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>

#include "job/setting_rows.h"
#include "shell/startup.h"

namespace kopran {

namespace {

// The flags taken: each one's row and the value it gives; the font's
// name for a font that is none of the named ones.
struct TakenFlag {
  const SettingRow* row;
  int value;
  std::string name;
};
std::vector<TakenFlag> flags;

// A whole number from low to high, else -1.
int Number(const char* text, int low, int high) {
  if (!text || !*text) return -1;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return -1;
  return static_cast<int>(v);
}

bool SameLetters(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// The rows that have a flag, in the order of the rows.
const std::vector<const SettingRow*>& FlagRows() {
  static const std::vector<const SettingRow*> rows = [] {
    std::vector<const SettingRow*> with;
    for (const SettingRow* row : SettingRows())
      if (row->flag) with.push_back(row);
    return with;
  }();
  return rows;
}

// A --no- form: off for a switch, the zero for a number that has one.
bool HasNoForm(const SettingRow& row) { return row.kind == SettingKind::kSwitch || row.zero; }

// "no-wrap" for the --wrap row; kept for getopt_long's names.
const std::vector<std::string>& NoNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const SettingRow* row : FlagRows()) out.push_back(std::string("no-") + (row->flag + 2));
    return out;
  }();
  return names;
}

// The high end of a flag's number: on any paper at any spacing and pitch
// where the other settings decide it, for these are read after the flags.
int FlagHigh(const SettingRow& row) { return Highest(row); }

std::string Refusal(const SettingRow& row, const char* value) {
  const JobSettings defaults;
  std::string text = SettingText(row.flag_refusal, row, defaults);
  return std::string(row.flag) + " " + (value ? value : "") + ": " + text;
}

// The value of a choice's flag: a choice whose CUPS value it is, in either
// case; the font also takes any other name (as the menu's "others").
bool TakeChoice(const SettingRow& row, const char* value, std::vector<TakenFlag>& taken) {
  if (!value || !*value) return false;
  for (int i = 0; i < row.choice_count; ++i)
    if (row.choices[i].cups && SameLetters(value, row.choices[i].cups)) {
      taken.push_back({&row, i, {}});
      return true;
    }
  if (&row != &kFontRow) return false;
  char name[kMaxNameLength + 1];
  std::string why;
  if (!ArgumentToName(value, name, why)) return false;
  taken.push_back({&row, kOtherFont, name});
  return true;
}

// FIRST-LAST, either side left out: the start and the end page.
bool TakePageRange(const SettingRow& row, const char* value, std::vector<TakenFlag>& taken) {
  if (!value) return false;
  const char* dash = std::strchr(value, '-');
  if (!dash || std::strchr(dash + 1, '-')) return false;
  const std::string first(value, dash), last(dash + 1);
  if (first.empty() && last.empty()) return false;
  const int high = FlagHigh(row);
  const int from = first.empty() ? row.low : Number(first.c_str(), row.low, high);
  const int to = last.empty() ? kLastPage : Number(last.c_str(), kEndPageRow.low, FlagHigh(kEndPageRow));
  if (from < 0 || to < 0) return false;
  taken.push_back({&row, from, {}});
  taken.push_back({&kEndPageRow, to, {}});
  return true;
}

}  // namespace

std::vector<option> SettingOptions() {
  std::vector<option> options;
  const std::vector<const SettingRow*>& rows = FlagRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SettingRow& row = *rows[i];
    const int val = kFirstSettingOption + 2 * static_cast<int>(i);
    const int has_arg = row.flag_form == SettingRow::kAndColumn ? optional_argument
                        : row.kind == SettingKind::kSwitch      ? no_argument
                                                                : required_argument;
    options.push_back({row.flag + 2, has_arg, nullptr, val});
    if (HasNoForm(row)) options.push_back({NoNames()[i].c_str(), no_argument, nullptr, val + 1});
  }
  return options;
}

bool TakeSettingFlag(int val, const char* value, std::string& why) {
  const std::vector<const SettingRow*>& rows = FlagRows();
  const int index = (val - kFirstSettingOption) / 2;
  if (val < kFirstSettingOption || index >= static_cast<int>(rows.size())) return false;
  const SettingRow& row = *rows[static_cast<std::size_t>(index)];
  std::vector<TakenFlag> taken;
  bool ok = true;
  if ((val - kFirstSettingOption) % 2 == 1) {
    // The --no- form: off, or the zero.
    taken.push_back({&row, 0, {}});
  } else if (row.flag_form == SettingRow::kPageRange) {
    ok = TakePageRange(row, value, taken);
  } else if (row.flag_form == SettingRow::kAndColumn) {
    taken.push_back({&row, 1, {}});
    if (value) {
      const int column = Number(value, kPageNumColumnRow.low, FlagHigh(kPageNumColumnRow));
      ok = column >= 0;
      taken.push_back({&kPageNumColumnRow, column, {}});
    }
  } else if (row.kind == SettingKind::kSwitch) {
    taken.push_back({&row, 1, {}});
  } else if (row.kind == SettingKind::kChoice) {
    ok = TakeChoice(row, value, taken);
  } else {
    const int n = Number(value, row.low, FlagHigh(row));
    ok = n >= 0;
    taken.push_back({&row, n, {}});
  }
  if (!ok) {
    why = Refusal(row, value);
    return false;
  }
  flags.insert(flags.end(), taken.begin(), taken.end());
  return true;
}

bool PageFlagsTaken() {
  return std::any_of(flags.begin(), flags.end(), [](const TakenFlag& f) { return !f.row->layout; });
}

void ApplyLayoutFlags(JobSettings& s) {
  for (const TakenFlag& flag : flags) {
    const LayoutSettings old = s.layout;
    flag.row->set(s, flag.value);
    // The page turned, or two pages a sheet, as the layout screen does it.
    if (flag.row == &kLandscapeRow || flag.row == &kTwoUpRow) RescaleToOrientation(s, old);
    if (flag.row == &kFontRow) {
      // A named font, or another as the menu's "others" is.
      if (flag.value == kOtherFont) s.other_font = flag.name;
      s.font_name = s.font < kNamedFonts ? kFontNames[s.font] : s.other_font;
    }
  }
  if (!PageFlagsTaken()) return;
  // Within the ranges that the paper, the spacing and the pitch leave, as
  // the numbers read from KOPRAN.PAR are kept.
  for (int place = 0; place < kFirstLineNumbers; ++place) {
    const SettingRow& row = *RowAtPlace(place);
    if (row.kind == SettingKind::kChoice) continue;
    const int low = row.low, high = std::max(low, High(row, s));
    row.set(s, std::clamp(row.get(s), low, high));
  }
}

void ForgetLayoutFlags() { flags.clear(); }

namespace {

// A line of the usage: the flag and its value, then its text, its words
// wrapped at 78 columns under its first; a flag too long for its column
// has its text on the next line.
std::string UsageLine(const std::string& flag, const std::string& text) {
  constexpr std::size_t kIndent = 21, kWidth = 78;
  std::string out = "  " + flag;
  if (out.size() + 1 > kIndent) out += "\n";
  out.resize(out.size() + (out.back() == '\n' ? kIndent : kIndent - out.size()), ' ');
  std::size_t column = kIndent, at = 0;
  bool first = true;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!first && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(kIndent, ' ');
      column = kIndent;
      first = true;
    }
    out += (first ? "" : " ") + word;
    column += (first ? 0 : 1) + word.size();
    first = false;
    at = end + 1;
  }
  return out + "\n";
}

std::string FlagsUsage(bool layout) {
  const JobSettings defaults;
  std::string text;
  for (const SettingRow* row : FlagRows()) {
    if (row->layout != layout) continue;
    std::string flag = row->flag;
    if (row->flag_value)
      flag += (row->flag_form == SettingRow::kAndColumn ? "" : " ") + std::string(row->flag_value);
    text += UsageLine(flag, SettingText(row->usage, *row, defaults));
  }
  // The --no- forms: what off or zero is, as the printer models name it.
  for (const SettingRow* row : FlagRows()) {
    if (row->layout != layout || !HasNoForm(*row)) continue;
    const SettingChoice& off = row->zero ? *row->zero : row->choices[0];
    std::string what = std::string(row->ppd_label) + ": " + off.menu;
    text += UsageLine(std::string("--no-") + (row->flag + 2), what);
  }
  return text;
}

}  // namespace

std::string LayoutFlagsUsage() { return FlagsUsage(true); }
std::string PageFlagsUsage() { return FlagsUsage(false); }

}  // namespace kopran

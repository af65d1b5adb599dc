#include "filter/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>

#include "paper/papers.h"
#include "printer/softfont.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/settings.h"
#include "text/viscii.h"

namespace kopran {

namespace {

constexpr Int kLastPage = 9999;  // the end of the file
constexpr Int kMaxLeftOffset = 95;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The value of the first of names that the job gives, else of the model's
// default key, else empty. *given names the option it came from.
std::string Lookup(const OptionList& job, std::initializer_list<const char*> names,
                   const OptionList& model, const char* model_key, std::string* given) {
  for (const char* name : names) {
    auto it = job.find(name);
    if (it != job.end()) {
      *given = it->first;
      return it->second;
    }
  }
  if (model_key) {
    auto it = model.find(model_key);
    if (it != model.end()) {
      *given = model_key;
      return it->second;
    }
  }
  given->clear();
  return "";
}

// The name of an option as the models and the users write it.
std::string Display(const std::string& name) {
  if (name == "pagesize") return "PageSize";
  if (name == "kopranfont") return "KopranFont";
  if (name == "kopranpagenumbers") return "KopranPageNumbers";
  return name;
}

std::string Refuse(const std::string& name, const std::string& value, const char* what) {
  return Display(name) + "=" + value + ": " + what;
}

bool WholeNumber(const std::string& s, long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

bool RealNumber(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

long Nearest(double x) { return static_cast<long>(std::floor(x + 0.5)); }

// The paper of a size name: CUPS' own names, the self-describing PWG names
// and the names of the menu. -1 when it is none of the four.
Int PaperRow(const std::string& name) {
  static const struct {
    const char* name;
    Int row;
  } kNames[] = {
      {"letter", 0},    {"na_letter_8.5x11in", 0},         {"a4", 1},
      {"iso_a4_210x297mm", 1}, {"legal", 2},                {"na_legal_8.5x14in", 2},
      {"executive", 3}, {"na_executive_7.25x10.5in", 3},    {"exec", 3},
  };
  const std::string lower = Lower(name);
  for (const auto& n : kNames)
    if (lower == n.name) return n.row;
  return -1;
}

bool SetPaper(const OptionList& job, const OptionList& model, std::string& why) {
  Int row = 0;
  // PageSize names one size; media may list several things (size, tray,
  // type) separated by commas, of which the size counts.
  if (auto it = job.find("pagesize"); it != job.end()) {
    row = PaperRow(it->second);
    if (row < 0) {
      why = Refuse("PageSize", it->second, "not a paper of the menu (Letter, Legal, Executive, A4)");
      return false;
    }
  } else if (auto m = job.find("media"); m != job.end()) {
    row = -1;
    std::size_t start = 0;
    const std::string& list = m->second;
    while (start <= list.size() && row < 0) {
      std::size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      row = PaperRow(Trim(list.substr(start, end - start)));
      start = end + 1;
    }
    if (row < 0) {
      why = Refuse("media", list, "not a paper of the menu (Letter, Legal, Executive, A4)");
      return false;
    }
  } else if (auto d = model.find("pagesize"); d != model.end()) {
    row = PaperRow(d->second);
    if (row < 0) {
      why = Refuse("PageSize", d->second, "not a paper of the menu (Letter, Legal, Executive, A4)");
      return false;
    }
  }
  const Int old = PaperSize.Index;
  PaperSize.Index = row;
  RescaleToPaperSize(old);
  return true;
}

bool SetSpacing(const OptionList& job, std::string& why) {
  auto it = job.find("lpi");
  if (it == job.end()) return true;
  static const double kLinesPerInch[5] = {6, 5, 4, 3, 2.5};
  double lpi = 0;
  Int row = -1;
  if (RealNumber(it->second, &lpi))
    for (Int r = 0; r < 5; ++r)
      if (lpi == kLinesPerInch[r]) row = r;
  if (row < 0) {
    why = Refuse("lpi", it->second, "not a line spacing of the menu (6, 5, 4, 3 or 2.5 lines per inch)");
    return false;
  }
  const Int old = LineSpacing.Index;
  LineSpacing.Index = row;
  RescaleToLineSpacing(old);
  return true;
}

bool SetPitchOption(const OptionList& job, std::string& why) {
  auto it = job.find("cpi");
  if (it == job.end()) return true;
  double cpi = 0;
  Int row = -1;
  if (RealNumber(it->second, &cpi)) row = cpi == 10 ? 0 : cpi == 12 ? 1 : -1;
  if (row < 0) {
    why = Refuse("cpi", it->second, "not a pitch of the menu (10 or 12 characters per inch)");
    return false;
  }
  const Int old = Pitch.Index;
  Pitch.Index = row;
  RescaleToPitch(old);
  return true;
}

// on/off, yes/no, true/false (the model's choices are True and False).
int OnOff(const std::string& value) {
  const std::string v = Lower(value);
  if (v == "on" || v == "yes" || v == "true") return 1;
  if (v == "off" || v == "no" || v == "false") return 0;
  return -1;
}

bool SetPaging(const OptionList& job, const OptionList& model, std::string& why) {
  std::string given;
  const std::string value =
      Lookup(job, {"kopran-page-numbers", "kopranpagenumbers"}, model, "kopranpagenumbers", &given);
  if (given.empty()) return true;
  const int on = OnOff(value);
  if (on < 0) {
    why = Refuse(given, value, "page numbers are on or off");
    return false;
  }
  if (on) TurnPagingOn();
  return true;
}

bool SetFont(const OptionList& job, const OptionList& model, std::string& why) {
  std::string given;
  const std::string value = Lookup(job, {"kopran-font", "kopranfont"}, model, "kopranfont", &given);
  Fonts.Index = 0;
  std::strcpy(FontName, Fonts.DefString[0]);
  if (given.empty()) return true;
  for (Int row = 0; row < 4; ++row) {
    if (NamesMatch(value.c_str(), Fonts.DefString[row])) {
      Fonts.Index = row;
      std::strcpy(FontName, Fonts.DefString[row]);
      return true;
    }
  }
  // Any other font installed where the program looks for fonts, named by
  // its base name only: a job names no files of its own choosing.
  std::string name;
  const bool viscii = Utf8ToViscii(value.c_str(), name);
  if (!viscii || value.empty() || value.find('/') != std::string::npos || name.size() > 75 ||
      FindFontFile(name.c_str()).empty()) {
    why = Refuse(given, value, "no such font");
    return false;
  }
  Fonts.Index = 4;
  std::strcpy(FontName, name.c_str());
  return true;
}

// A page number option: a whole number from low to 9999.
bool PageNumber(const OptionList& job, const char* name, long low, long* out, std::string& why) {
  auto it = job.find(name);
  if (it == job.end()) return true;
  if (!WholeNumber(it->second, out) || *out < low || *out > kLastPage) {
    why = Refuse(name, it->second, low == 0 ? "not a column from 0" : "not a page number from 1 to 9999");
    return false;
  }
  return true;
}

bool SetPages(const OptionList& job, std::string& why) {
  long first = 1;
  if (!PageNumber(job, "kopran-first-page-number", 1, &first, why)) return false;
  FirstPage = static_cast<Int>(first);
  StartingPage = FirstPage;
  EndingPage = kLastPage;
  auto it = job.find("page-ranges");
  if (it == job.end()) return true;
  // One range, counted from the document's first page as 1: "A-B", "A",
  // "A-" (to the end) or "-B" (from the start).
  const std::string& text = it->second;
  const std::size_t dash = text.find('-');
  std::string a = dash == std::string::npos ? text : text.substr(0, dash);
  std::string b = dash == std::string::npos ? text : text.substr(dash + 1);
  long from = 1, to = kLastPage;
  bool ok = !text.empty() && text.find(',') == std::string::npos &&
            (a.empty() || WholeNumber(a, &from)) && (b.empty() || WholeNumber(b, &to)) &&
            !(a.empty() && b.empty()) && from >= 1 && to >= from;
  if (!ok) {
    why = Refuse("page-ranges", text, "not one range of pages A-B from 1 with A at most B");
    return false;
  }
  const long start = FirstPage + from - 1;
  if (start > kLastPage) {
    why = Refuse("page-ranges", text, "beyond page 9999");
    return false;
  }
  StartingPage = static_cast<Int>(start);
  // The program numbers no page beyond 9999.
  const long end = b.empty() ? kLastPage : FirstPage + to - 1;
  EndingPage = static_cast<Int>(end > kLastPage ? kLastPage : end);
  return true;
}

bool Points(const OptionList& job, const char* name, double* out, bool* given, std::string& why) {
  auto it = job.find(name);
  *given = it != job.end();
  if (!*given) return true;
  // Up to 100 inches: no sheet of the menu is longer.
  if (!RealNumber(it->second, out) || *out < 0 || *out > 7200) {
    why = Refuse(name, it->second, "not a distance on the sheet in points");
    return false;
  }
  return true;
}

// page-left, page-top and page-bottom: distances from the sheet's edges in
// points (1/72 inch), to the nearest column or line.
bool SetMargins(const OptionList& job, std::string& why) {
  double left = 0, top = 0, bottom = 0;
  bool has_left, has_top, has_bottom;
  if (!Points(job, "page-left", &left, &has_left, why) ||
      !Points(job, "page-top", &top, &has_top, why) ||
      !Points(job, "page-bottom", &bottom, &has_bottom, why))
    return false;
  if (has_left) {
    // Column 0 lies 0.1969 inch from the left edge.
    const long column = Nearest((left / 72.0 - 0.1969) * 1200.0 / Pitch.Value[Pitch.Index]);
    if (column < 0 || column > kMaxLeftOffset) {
      why = Refuse("page-left", job.at("page-left"),
                   "the left edge offset must lie between 0 and 95 columns");
      return false;
    }
    LeftOffset = static_cast<Int>(column);
  }
  // Line 1 begins half an inch below the top edge; the text area ends half
  // an inch above the bottom edge.
  const double v = CurrentVmi();
  if (has_top) {
    const long line = 1 + Nearest((top / 72.0 - 0.5) * 48.0 / v);
    if (line < 1) {
      why = Refuse("page-top", job.at("page-top"), "the top line would lie above line 1");
      return false;
    }
    TopMargin = static_cast<Int>(line);
  }
  if (has_bottom) {
    const long line = Nearest(static_cast<double>(TextAreaLines()) - (bottom / 72.0 - 0.5) * 48.0 / v);
    const Int max = Paging != 0 ? LastNumberedLine() : WholeTextAreaLines();
    if (line > max) {
      why = Refuse("page-bottom", job.at("page-bottom"),
                   Paging != 0 ? "the bottom line would leave no room for the page number"
                               : "the bottom line would lie below the text area");
      return false;
    }
    BottomMargin = static_cast<Int>(line);
  }
  if ((has_top || has_bottom) && TopMargin > BottomMargin) {
    const char* name = has_bottom ? "page-bottom" : "page-top";
    why = Refuse(name, job.at(name), "the top line would lie below the bottom line");
    return false;
  }
  return true;
}

bool SetPageNumColumn(const OptionList& job, std::string& why) {
  long column = 0;
  if (!PageNumber(job, "kopran-page-number-column", 0, &column, why)) return false;
  if (job.count("kopran-page-number-column") == 0) return true;
  if (column > MaxPageNumColumn()) {
    why = Refuse("kopran-page-number-column", job.at("kopran-page-number-column"),
                 Pitch.Index == 0 ? "the page-number column must lie between 0 and 70"
                                  : "the page-number column must lie between 0 and 85");
    return false;
  }
  PageNumColumn = static_cast<Int>(column);
  return true;
}

// The text layout: wrap, prettyprint (the header), page-right (the right
// margin, in points from the sheet's right edge), kopran-tabs and
// kopran-form-feeds; each from the job, else from the model's default.
bool SetLayout(const OptionList& job, const OptionList& model, std::string& why) {
  struct Switch {
    const char* name;
    bool LayoutSettings::*field;
  } switches[] = {{"wrap", &LayoutSettings::wrap},
                  {"prettyprint", &LayoutSettings::header},
                  {"kopran-form-feeds", &LayoutSettings::form_feeds}};
  for (const Switch& s : switches) {
    std::string given;
    const std::string value = Lookup(job, {s.name}, model, s.name, &given);
    if (given.empty()) continue;
    const int on = OnOff(value);
    if (on < 0) {
      why = Refuse(given, value, "not true or false");
      return false;
    }
    TextLayout.*s.field = on == 1;
  }
  std::string given;
  std::string value = Lookup(job, {"kopran-tabs"}, model, "kopran-tabs", &given);
  if (!given.empty()) {
    long stop = 0;
    if (!WholeNumber(value, &stop) || (stop != 0 && (stop < kMinTabStop || stop > kMaxTabStop))) {
      why = Refuse(given, value, "tab stops are every 2 to 16 columns, or 0 for eight blanks");
      return false;
    }
    TextLayout.tab_stop = static_cast<int>(stop);
  }
  value = Lookup(job, {"page-right"}, model, "page-right", &given);
  if (!given.empty()) {
    double right = 0;
    if (!RealNumber(value, &right) || right < 0 || right > 7200) {
      why = Refuse(given, value, "not a distance on the sheet in points");
      return false;
    }
    // The right edge of the text, in inches from the sheet's left edge,
    // and the columns from the left offset up to it; column 0 lies 0.1969
    // inch from the left edge.
    const double edge = PaperWidthPoints(PaperAt(PaperSize.Index)) / 72.0 - right / 72.0;
    const int pitch = Pitch.Value[Pitch.Index];
    const long columns = Nearest((edge - 0.1969) * 1200.0 / pitch) - LeftOffset;
    const int fit = PaperAt(PaperSize.Index).logical_width / pitch - LeftOffset;
    if (columns < 1) {
      why = Refuse(given, value, "the right margin would lie left of the text");
      return false;
    }
    TextLayout.right = columns >= fit ? 0 : static_cast<int>(columns);
  }
  StoredTextLayout = TextLayout;
  return true;
}

}  // namespace

OptionList ReadModelDefaults(const char* path) {
  OptionList defaults;
  if (!path || !*path) return defaults;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '*') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string keyword = line.substr(1, colon - 1);
    if (keyword.find_first_of(" \t/") != std::string::npos) continue;  // a choice, not a keyword
    std::string value = Trim(line.substr(colon + 1));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (keyword.compare(0, 7, "Default") == 0)
      defaults[Lower(keyword.substr(7))] = Trim(value);
    else if (keyword == "KopranOutput")
      defaults["kopranoutput"] = Trim(value);
  }
  return defaults;
}

OptionList ParseJobOptions(const char* text) {
  OptionList options;
  const std::string s = text ? text : "";
  std::size_t i = 0;
  auto space = [&](std::size_t at) { return at < s.size() && std::isspace(static_cast<unsigned char>(s[at])); };
  for (;;) {
    while (space(i)) ++i;
    if (i >= s.size()) break;
    std::string name;
    while (i < s.size() && s[i] != '=' && !space(i)) name += s[i++];
    if (i < s.size() && s[i] == '=') {
      ++i;
      std::string value;
      int depth = 0;  // inside {...}, a collection kept as written
      while (i < s.size() && (depth > 0 || !space(i))) {
        const char c = s[i++];
        if (c == '\\' && i < s.size()) {
          value += s[i++];
        } else if ((c == '\'' || c == '"') && depth == 0) {
          while (i < s.size() && s[i] != c) {
            if (s[i] == '\\' && i + 1 < s.size()) ++i;
            value += s[i++];
          }
          if (i < s.size()) ++i;
        } else {
          if (c == '{') ++depth;
          if (c == '}' && depth > 0) --depth;
          value += c;
        }
      }
      options[Lower(name)] = value;
    } else if (Lower(name.substr(0, 2)) == "no") {
      if (name.size() > 2) options[Lower(name.substr(2))] = "false";  // "noNAME": NAME off
    } else {
      options[Lower(name)] = "true";
    }
  }
  return options;
}

bool SettingsFromOptions(const OptionList& job, const OptionList& model, std::string& why) {
  ResetSettings();
  return SetFont(job, model, why) && SetPaper(job, model, why) && SetSpacing(job, why) &&
         SetPitchOption(job, why) && SetPaging(job, model, why) && SetPages(job, why) &&
         SetMargins(job, why) && SetPageNumColumn(job, why) && SetLayout(job, model, why);
}

std::string NamedCharset(const OptionList& job, const char* content_type) {
  if (auto it = job.find("charset"); it != job.end()) return Lower(Trim(it->second));
  std::string type;
  if (auto it = job.find("document-format"); it != job.end()) type = it->second;
  else if (content_type) type = content_type;
  type = Lower(type);
  const std::size_t at = type.find("charset=");
  if (at == std::string::npos) return "";
  std::string charset = type.substr(at + 8);
  charset = charset.substr(0, charset.find_first_of("; "));
  if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
    charset = charset.substr(1, charset.size() - 2);
  return charset;
}

}  // namespace kopran

#include "filter/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "filter/option_text.h"
#include "job/page_selection.h"
#include "job/setting_rows.h"
#include "job/settings.h"
#include "paper/papers.h"
#include "printer/softfont.h"
#include "text/viscii.h"

namespace kopran {

namespace {

// Why a distance in points is refused, whatever its option.
constexpr char kNotADistance[] = "not a distance on the sheet in points";

// The value of the first of names that the job gives, else of the model's
// default key, else empty. *given names the option it came from.
std::string Lookup(const OptionList& job, std::initializer_list<const char*> names,
                   const OptionList& model, const char* model_key, std::string* given) {
  for (const char* name : names) {
    if (!name) continue;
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

// The value of a row's setting: the job's own option, else the model's
// keyword as the job's option, else the model's default.
std::string Lookup(const OptionList& job, const SettingRow& row, const OptionList& model, std::string* given) {
  const std::string keyword = Lower(row.ppd_keyword);
  return Lookup(job, {row.option, keyword.c_str()}, model, keyword.c_str(), given);
}

// The name of an option as the models and the users write it.
std::string Display(const std::string& name) {
  for (const SettingRow* row : SettingRows())
    if (row->ppd_keyword && Lower(row->ppd_keyword) == name) return row->ppd_keyword;
  if (name == "duplex") return "Duplex";
  return name;
}

// A number choice as the models write a custom one ("Custom.12"), or as given.
std::string Number(const std::string& value) {
  // "Custom.12" gives "12". A value shorter than seven characters, such as "5", is compared whole
  // and returned unchanged.
  return Lower(value.substr(0, 7)) == "custom." ? value.substr(7) : value;
}

// A value that cannot print: the option as the job or the model names it
// (its key in their lists), the value, and why.
struct Why {
  std::string option, value, what;
};

Why Refuse(const std::string& name, const std::string& value, const std::string& what) { return {name, value, what}; }

// Why a value of a row's option is refused, with the row's range put in.
std::string Refusal(const SettingRow& row, const JobSettings& s, const char* text = nullptr) {
  return SettingText(text ? text : row.refusal, row, s);
}

// The whole string must be a decimal number that fits a long. The test for an empty string is
// needed because strtol would stop at once at the final zero byte and pass it as 0. A sign is
// accepted, so callers check the range themselves.
bool WholeNumber(const std::string& s, long* out) {
  if (s.empty()) return false;
  // strtol sets errno on overflow but doesn't clear it on success, so an old error would otherwise
  // refuse a good number.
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
  // strtod also reads "inf" and "nan" and turns an overflow such as "1e999" into infinity;
  // isfinite refuses all three.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Halves go up, also below zero: 2.5 gives 3 and -1.5 gives -1. A plain cast would cut toward zero
// instead.
long Nearest(double x) { return static_cast<long>(std::floor(x + 0.5)); }

// The paper of a size name: CUPS' own names, the self-describing PWG names
// and the names of the menu. -1 when it is none of the table's.
int PaperRow(const std::string& name) {
  const std::string lower = Lower(name);
  for (int i = 0; i < kPaperCount; ++i) {
    const Paper& p = kPapers[i];
    std::string menu = p.menu_name;
    menu = menu.substr(0, menu.find(' '));
    for (const std::string& known : {std::string(p.ppd), std::string(p.pwg), std::string(p.name), menu})
      if (lower == Lower(known)) return i;
  }
  return -1;
}

// Why a paper is refused: the papers of the menu by name, the North
// American sizes first.
std::string PaperRefusal() {
  std::string names;
  for (bool american : {true, false})
    for (const Paper& p : kPapers)
      if ((std::string(p.pwg).compare(0, 3, "na_") == 0) == american)
        names += (names.empty() ? "" : ", ") + std::string(p.name);
  return std::string(kPaperRow.refusal) + " (" + names + ")";
}

bool SetPaper(const OptionList& job, const OptionList& model, JobSettings& s, Why& why) {
  const std::string keyword = Lower(kPaperRow.ppd_keyword);
  int row = 0;
  // PageSize names one size; media may list several things (size, tray,
  // type) separated by commas, of which the size counts.
  if (auto it = job.find(keyword); it != job.end()) {
    row = PaperRow(it->second);
    if (row < 0) {
      why = Refuse(keyword, it->second, PaperRefusal());
      return false;
    }
  } else if (auto m = job.find(kPaperRow.option); m != job.end()) {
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
      why = Refuse(kPaperRow.option, list, PaperRefusal());
      return false;
    }
  } else if (auto d = model.find(keyword); d != model.end()) {
    row = PaperRow(d->second);
    if (row < 0) {
      why = Refuse(keyword, d->second, PaperRefusal());
      return false;
    }
  }
  const int old = s.paper;
  s.paper = row;
  RescaleToPaperSize(s, old);
  return true;
}

// The row of a table whose CUPS value is the number value (6 and 6.0 are
// the same line spacing), or -1.
int NumberChoice(const SettingRow& row, const std::string& value) {
  double number = 0;
  int choice = -1;
  if (RealNumber(value, &number))
    for (int r = 0; r < row.choice_count; ++r)
      if (number == std::strtod(row.choices[r].cups, nullptr)) choice = r;
  return choice;
}

bool SetSpacing(const OptionList& job, const OptionList& model, JobSettings& s, Why& why) {
  std::string given;
  const std::string value = Lookup(job, kSpacingRow, model, &given);
  if (given.empty()) return true;
  const int row = NumberChoice(kSpacingRow, value);
  if (row < 0) {
    why = Refuse(given, value, Refusal(kSpacingRow, s));
    return false;
  }
  const int old = s.spacing;
  s.spacing = row;
  RescaleToLineSpacing(s, old);
  return true;
}

bool SetPitchOption(const OptionList& job, const OptionList& model, JobSettings& s, Why& why) {
  std::string given;
  const std::string value = Lookup(job, kPitchRow, model, &given);
  if (given.empty()) return true;
  const int row = NumberChoice(kPitchRow, value);
  if (row < 0) {
    why = Refuse(given, value, Refusal(kPitchRow, s));
    return false;
  }
  const int old = s.pitch;
  s.pitch = row;
  RescaleToPitch(s, old);
  return true;
}

// on/off, yes/no, true/false (the model's choices are True and False).
int OnOff(const std::string& value) {
  // Gives 1 for on, 0 for off and -1 for anything else, so callers must test for a negative result
  // before using it as a truth value.
  const std::string v = Lower(value);
  if (v == "on" || v == "yes" || v == "true") return 1;
  if (v == "off" || v == "no" || v == "false") return 0;
  return -1;
}

bool SetPaging(const OptionList& job, const OptionList& model, JobSettings& s, Why& why) {
  std::string given;
  const std::string value = Lookup(job, kPagingRow, model, &given);
  if (given.empty()) return true;
  const int on = OnOff(value);
  if (on < 0) {
    why = Refuse(given, value, Refusal(kPagingRow, s));
    return false;
  }
  if (on) TurnPagingOn(s);
  return true;
}

bool SetFont(const OptionList& job, const OptionList& model, JobSettings& s, Why& why,
             const FontFinder& fonts) {
  std::string given;
  const std::string value = Lookup(job, kFontRow, model, &given);
  if (given.empty()) return true;
  for (int row = 0; row < kFontRow.choice_count; ++row) {
    const char* name = kFontRow.choices[row].cups;
    if (name && Lower(value) == Lower(name)) {
      s.font = row;
      s.font_name = name;
      return true;
    }
  }
  // Any other font installed where the program looks for fonts, named by
  // its base name only: a job names no files of its own choosing.
  std::string name;
  const bool viscii = Utf8ToViscii(value.c_str(), name);
  if (!viscii || value.empty() || value.find('/') != std::string::npos || name.size() > 75 ||
      fonts.Find(name.c_str()).empty()) {
    why = Refuse(given, value, Refusal(kFontRow, s));
    return false;
  }
  s.font = kOtherFont;
  s.font_name = name;
  return true;
}

// A whole number from low to high, of a row's option (the job's, else the
// model's); *given is empty when neither gives it, or when the value is the
// models' "Auto".
bool WholeOption(const OptionList& job, const SettingRow& row, const OptionList& model, long low, long high,
                 const std::string& what, long* out, std::string* given, Why& why) {
  const std::string value = Lookup(job, row, model, given);
  if (given->empty()) return true;
  if (Lower(value) == Lower(kAutoChoice)) {
    given->clear();
    return true;
  }
  if (!WholeNumber(Number(value), out) || *out < low || *out > high) {
    why = Refuse(*given, value, what);
    return false;
  }
  return true;
}

// The page ranges: "A-B", "A", "A-" (to the end) or "-B" (from the start),
// several separated by commas, counted from the document's first page as 1.
bool ParseRanges(const std::string& text, std::vector<PageSelection::Range>& ranges) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // With <= a trailing comma, as in "1-3,", yields an empty last piece, which is then refused
  // rather than dropped.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string one = Trim(text.substr(start, end - start));
    // The first dash splits the piece. Without one both halves are the same text, so "5" becomes 5
    // to 5; in "1-3-5" the second half is "3-5", which isn't all digits and is refused.
    const std::size_t dash = one.find('-');
    const std::string a = dash == std::string::npos ? one : one.substr(0, dash);
    const std::string b = dash == std::string::npos ? one : one.substr(dash + 1);
    long from = 1, to = kLastPage;
    // A page beyond the last the program numbers is as far as the end.
    auto page = [](const std::string& s, long* out) {
      if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
      // Leading zeros don't count: "000012" has two digits and "0" has one. Numbers of more than
      // five digits become 10000 without being converted, so strtol can't overflow on them.
      const std::size_t digits = s.find_first_not_of('0') == std::string::npos ? 1 : s.size() - s.find_first_not_of('0');
      if (digits > 5) *out = kLastPage + 1;
      else WholeNumber(s, out);
      return true;
    };
    // Refuses an empty piece, a lone "-", page 0 and a range that runs backwards. Blanks around
    // the dash are refused too, as only the outer ones were trimmed.
    if (one.empty() || (a.empty() && b.empty()) || (!a.empty() && !page(a, &from)) ||
        (!b.empty() && !page(b, &to)) || from < 1 || to < from)
      return false;
    // An open end is stored as 10000, one past the last page number, while to stays 9999 for the
    // check above; "10000-" is therefore refused.
    ranges.push_back({from, b.empty() ? kLastPage + 1 : to});
    start = end + 1;
  }
  return true;
}

bool SetPages(const OptionList& job, const OptionList& model, JobSettings& s, Why& why) {
  long first = 1;
  std::string given;
  if (!WholeOption(job, kFirstPageRow, model, kFirstPageRow.low, kFirstPageRow.high, Refusal(kFirstPageRow, s),
                   &first, &given, why))
    return false;
  s.first_page = static_cast<Int>(first);
  s.starting_page = s.first_page;
  s.ending_page = kLastPage;
  s.pages = PageSelection();
  if (auto set = job.find("page-set"); set != job.end()) {
    const std::string v = Lower(set->second);
    if (v == "odd") s.pages.parity = PageSelection::kOdd;
    else if (v == "even") s.pages.parity = PageSelection::kEven;
    else if (v != "all") {
      why = Refuse("page-set", set->second, "the pages to print are all, odd or even");
      return false;
    }
  }
  auto it = job.find("page-ranges");
  if (it == job.end()) return true;
  const std::string& text = it->second;
  std::vector<PageSelection::Range> ranges;
  if (!ParseRanges(text, ranges)) {
    why = Refuse("page-ranges", text, "not ranges of pages A-B from 1 with A at most B");
    return false;
  }
  long from = ranges[0].first, to = ranges[0].last;
  for (const auto& r : ranges) {
    from = std::min(from, r.first);
    to = std::max(to, r.last);
  }
  // Both ends at most 10000 here: the sums below cannot overflow.
  const long start = s.first_page + from - 1;
  if (start > kLastPage) {
    why = Refuse("page-ranges", text, "beyond page " + std::to_string(kLastPage));
    return false;
  }
  s.starting_page = static_cast<Int>(start);
  // The program numbers no page beyond kLastPage.
  const long end = s.first_page + to - 1;
  s.ending_page = static_cast<Int>(end > kLastPage ? kLastPage : end);
  if (ranges.size() > 1) s.pages.ranges = ranges;
  return true;
}

bool Points(const OptionList& job, const char* name, double* out, bool* given, Why& why) {
  auto it = job.find(name);
  *given = it != job.end();
  if (!*given) return true;
  // Up to 100 inches: no sheet of the menu is longer.
  if (!RealNumber(it->second, out) || *out < 0 || *out > 7200) {
    why = Refuse(name, it->second, kNotADistance);
    return false;
  }
  return true;
}

// The last column the left edge may lie at: the row's high end, and one
// short of the logical page's right edge at the job's paper and pitch, so
// that a line holds a character; and why a column beyond it is refused.
int LeftOffsetHigh(const JobSettings& s) {
  return std::min(High(kLeftOffsetRow, s), PaperOf(s).logical_width / PitchWidthOf(s) - 1);
}
std::string LeftOffsetRefusal(const JobSettings& s) {
  std::string text = Refusal(kLeftOffsetRow, s);
  const std::string high = std::to_string(High(kLeftOffsetRow, s));
  const std::size_t at = text.rfind(high);
  if (at != std::string::npos) text.replace(at, high.size(), std::to_string(LeftOffsetHigh(s)));
  return text;
}

// The margins: page-left, page-top and page-bottom as distances from the
// sheet's edges in points (1/72 inch), to the nearest column or line, or
// the models' KopranLeftOffset (columns), KopranTopLine and KopranBottomLine
// (lines), where "Auto" leaves the editors' figures.
bool SetMargins(const OptionList& job, const OptionList& model, JobSettings& s, Why& why) {
  double left = 0, top = 0, bottom = 0;
  bool has_left, has_top, has_bottom;
  if (!Points(job, kLeftOffsetRow.points, &left, &has_left, why) ||
      !Points(job, kTopLineRow.points, &top, &has_top, why) ||
      !Points(job, kBottomLineRow.points, &bottom, &has_bottom, why))
    return false;
  std::string given;
  long column = 0;
  if (has_left) {
    // Column 0 is the left edge of the printer's logical page, which lies
    // its offset from the sheet's edge.
    const double edge = PaperOf(s).offset / 300.0;
    column = Nearest((left / 72.0 - edge) * 1200.0 / PitchWidthOf(s));
    if (column < kLeftOffsetRow.low || column > LeftOffsetHigh(s)) {
      why = Refuse(kLeftOffsetRow.points, job.at(kLeftOffsetRow.points), LeftOffsetRefusal(s));
      return false;
    }
    s.left_offset = static_cast<Int>(column);
  } else {
    if (!WholeOption(job, kLeftOffsetRow, model, kLeftOffsetRow.low, LeftOffsetHigh(s), LeftOffsetRefusal(s),
                     &column, &given, why))
      return false;
    if (!given.empty()) s.left_offset = static_cast<Int>(column);
  }
  // Line 1 begins half an inch below the top edge; the text area ends half
  // an inch above the bottom edge.
  const double v = VmiOf(s.spacing);
  const Int max = s.paging != 0 ? LastNumberedLine(s) : WholeTextAreaLines(s);
  const char* below = s.paging != 0 ? "the bottom line would leave no room for the page number"
                                  : "the bottom line would lie below the text area";
  std::string top_name, bottom_name;
  if (has_top) {
    const long line = 1 + Nearest((top / 72.0 - 0.5) * 48.0 / v);
    if (line < kTopLineRow.low) {
      why = Refuse(kTopLineRow.points, job.at(kTopLineRow.points), "the top line would lie above line 1");
      return false;
    }
    s.top_margin = static_cast<Int>(line);
    top_name = kTopLineRow.points;
  } else {
    long line = 0;
    if (!WholeOption(job, kTopLineRow, model, kTopLineRow.low, kLastPage, Refusal(kTopLineRow, s), &line,
                     &given, why))
      return false;
    if (!given.empty()) s.top_margin = static_cast<Int>(line);
    top_name = given;
  }
  if (has_bottom) {
    const long line = Nearest(static_cast<double>(TextAreaLines(s)) - (bottom / 72.0 - 0.5) * 48.0 / v);
    if (line > max) {
      why = Refuse(kBottomLineRow.points, job.at(kBottomLineRow.points), below);
      return false;
    }
    s.bottom_margin = static_cast<Int>(line);
    bottom_name = kBottomLineRow.points;
  } else {
    long line = 0;
    if (!WholeOption(job, kBottomLineRow, model, kBottomLineRow.low, kLastPage, Refusal(kBottomLineRow, s),
                     &line, &given, why))
      return false;
    if (!given.empty()) {
      if (line > max) {
        why = Refuse(given, Lookup(job, kBottomLineRow, model, &given), below);
        return false;
      }
      s.bottom_margin = static_cast<Int>(line);
    }
    bottom_name = given;
  }
  if ((!top_name.empty() || !bottom_name.empty()) && s.top_margin > s.bottom_margin) {
    const std::string& name = !bottom_name.empty() ? bottom_name : top_name;
    std::string ignored;
    const std::string value = Lookup(job, {name.c_str()}, model, name.c_str(), &ignored);
    why = Refuse(name, value, "the top line would lie below the bottom line");
    return false;
  }
  return true;
}

bool SetPageNumColumn(const OptionList& job, const OptionList& model, JobSettings& s, Why& why) {
  long column = 0;
  std::string given;
  if (!WholeOption(job, kPageNumColumnRow, model, kPageNumColumnRow.low, kLastPage, Refusal(kPageNumColumnRow, s),
                   &column, &given, why))
    return false;
  if (given.empty()) return true;
  if (column > High(kPageNumColumnRow, s)) {
    std::string ignored;
    why = Refuse(given, Lookup(job, {given.c_str()}, model, given.c_str(), &ignored),
                 Refusal(kPageNumColumnRow, s, kPageNumColumnRow.beyond));
    return false;
  }
  s.page_num_column = static_cast<Int>(column);
  return true;
}

// The right margin from its option in points from the sheet's right edge:
// the right edge of the text, in inches from the sheet's left edge, and the
// columns from the left offset up to it; column 0 is the left edge of the
// printer's logical page, its offset from the sheet's edge.
bool SetRight(const std::string& given, const std::string& value, JobSettings& settings, Why& why) {
  double right = 0;
  if (!RealNumber(value, &right) || right < 0 || right > 7200) {
    why = Refuse(given, value, kNotADistance);
    return false;
  }
  const Paper& paper = PaperOf(settings);
  const double edge = PaperWidthPoints(paper) / 72.0 - right / 72.0;
  const int pitch = PitchWidthOf(settings);
  const long columns = Nearest((edge - paper.offset / 300.0) * 1200.0 / pitch) - settings.left_offset;
  const int fit = paper.logical_width / pitch - settings.left_offset;
  if (columns < 1) {
    why = Refuse(given, value, kRightRow.beyond);
    return false;
  }
  settings.layout.right = columns >= fit ? 0 : static_cast<int>(columns);
  return true;
}

// One setting of the text layout from the job, else from the model's
// default: a switch on or off, the right margin in points, another number
// from its range or 0.
bool SetLayoutOption(const SettingRow& row, const OptionList& job, const OptionList& model,
                     JobSettings& settings, Why& why) {
  std::string given;
  const std::string value = Lookup(job, row, model, &given);
  if (given.empty()) return true;
  if (row.kind == SettingKind::kSwitch) {
    const int on = OnOff(value);
    if (on < 0) {
      why = Refuse(given, value, Refusal(row, settings));
      return false;
    }
    row.set(settings, on);
    return true;
  }
  if (row.points) return SetRight(given, value, settings, why);
  long n = 0;
  if (!WholeNumber(value, &n) || (n != 0 && (n < row.low || n > High(row, settings))) || (n == 0 && !row.zero)) {
    why = Refuse(given, value, Refusal(row, settings));
    return false;
  }
  row.set(settings, static_cast<int>(n));
  return true;
}

// The page turned and two pages a sheet, before the margins that they
// move: the bottom line follows the lines of the page (RescaleToOrientation).
bool SetOrientation(const OptionList& job, const OptionList& model, JobSettings& s, Why& why) {
  const LayoutSettings old = s.layout;
  if (!SetLayoutOption(kLandscapeRow, job, model, s, why) || !SetLayoutOption(kTwoUpRow, job, model, s, why))
    return false;
  RescaleToOrientation(s, old);
  return true;
}

// The text layout, each setting from its row's option: the switches
// first, then the numbers.
bool SetLayout(const OptionList& job, const OptionList& model, JobSettings& settings, Why& why) {
  for (const bool switches : {true, false})
    for (const SettingRow* row : LayoutRows())
      if ((row->kind == SettingKind::kSwitch) == switches && !SetLayoutOption(*row, job, model, settings, why))
        return false;
  return true;
}

// The settings from the options as they stand; false (with why) at the
// first value that cannot print.
bool SettingsOnce(const OptionList& job, const OptionList& model, JobSettings& s, Why& why,
                  const FontFinder& fonts) {
  s = JobSettings();
  return SetFont(job, model, s, why, fonts) && SetPaper(job, model, s, why) && SetSpacing(job, model, s, why) &&
         SetPitchOption(job, model, s, why) && SetOrientation(job, model, s, why) && SetPaging(job, model, s, why) &&
         SetPages(job, model, s, why) && SetMargins(job, model, s, why) && SetPageNumColumn(job, model, s, why) &&
         SetLayout(job, model, s, why);
}

}  // namespace

bool SettingsFromOptions(const OptionList& job, const OptionList& model, JobSettings& s,
                         std::vector<std::string>& dropped, const FontFinder& fonts) {
  OptionList given = job, defaults = model;
  dropped.clear();
  // Each round leaves out the option whose value cannot print, the job's
  // own before the queue's default of the same name, as Lookup reads them.
  for (;;) {
    Why why;
    if (SettingsOnce(given, defaults, s, why, fonts)) break;
    const bool own = given.count(why.option) != 0;
    OptionList& from = own ? given : defaults;
    dropped.push_back(Display(why.option) + "=" + why.value + (own ? "" : " (the queue's default)") + ": " +
                      why.what);
    if (from.erase(why.option) == 0) return false;  // named an option that neither gives
  }
  s.font_file = fonts.FindFor(s);
  return true;
}

}  // namespace kopran

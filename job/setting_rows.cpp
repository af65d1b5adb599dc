/*
 * Defines one constant record per setting and the functions that look a record up, work out its
 * range, fill in its texts and turn its value into text and back. A record reaches its field
 * through a pair of function pointers or a member pointer, so the functions below need no code for
 * a particular setting. ParseSetting goes through High, which may ask the record's high_of, so the
 * paper, spacing and pitch must be in the JobSettings before a number that depends on them is
 * parsed. The tables are constants, and what the functions read or change is the JobSettings that
 * the caller passes.
 */
#include "job/setting_rows.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

namespace kopran {

namespace {

// A number, a choice's row or a switch of a JobSettings, and of its text
// layout.
template <auto Field>
int Get(const JobSettings& s) {
  // Each field gives its own instance of this function, and all instances have the one type int
  // (*)(const JobSettings&), so that a constexpr row can hold them whatever the field's own type
  // is.
  return static_cast<int>(s.*Field);
}
template <auto Field>
void Set(JobSettings& s, int v) {
  // decltype of s.*Field is a reference type, so the reference is removed to cast to the field's
  // own type. The cast checks nothing: a caller must bring v into the row's range first, as
  // ParseSetting does.
  s.*Field = static_cast<std::remove_reference_t<decltype(s.*Field)>>(v);
}
template <auto Field>
int GetLayout(const JobSettings& s) {
  // The layout's fields are members of s.layout, not of JobSettings, so a member pointer to one
  // cannot be applied to s itself and needs this second pair.
  return static_cast<int>(s.layout.*Field);
}
template <auto Field>
void SetLayout(JobSettings& s, int v) {
  // As with Set, v is cast without a check of its range.
  s.layout.*Field = static_cast<std::remove_reference_t<decltype(s.layout.*Field)>>(v);
}

// These three serve as high_of in the rows. High calls them anew each time, so a limit follows the
// settings as they are at that moment and is not stored anywhere.
int PageNumColumnHigh(const JobSettings& s) { return MaxPageNumColumn(s); }
int LeftOffsetHigh(const JobSettings& s) { return MaxLeftOffset(s); }
int TextAreaHigh(const JobSettings& s) { return WholeTextAreaLines(s); }

// The papers' choices are their rows of paper/papers.h.
constexpr auto kPaperChoices = [] {
  // Choice i is paper i of kPapers, so one number, the value of JobSettings::paper, indexes both
  // tables. The lambda runs at compile time, which lets kPaperRow stay a constant.
  std::array<SettingChoice, kPaperCount> choices{};
  for (int i = 0; i < kPaperCount; ++i) {
    const Paper& p = kPapers[i];
    // The CUPS value is the paper's ppd member and the printer model's label is its name, so the
    // two sides of these assignments do not match by name. word stays null: the paper is written
    // as its row number, not as a word.
    choices[i] = {.menu = p.menu_name, .caption = p.choice_name, .hot_key = p.hot_key,
                  .row = p.choice_row, .column = p.choice_column, .cups = p.ppd, .ppd = p.name};
  }
  return choices;
}();

// The named fonts, then "others": a font named by the user.
constexpr SettingChoice kFontChoices[] = {
    {.menu = kFontNames[0], .caption = "Courier", .hot_key = 'C', .row = 24, .column = 20,
     .cups = kFontNames[0], .ppd = kFontNames[0]},
    {.menu = kFontNames[1], .caption = "cHancery", .hot_key = 'H', .row = 24, .column = 32,
     .cups = kFontNames[1], .ppd = kFontNames[1]},
    {.menu = kFontNames[2], .caption = "Palatino", .hot_key = 'P', .row = 24, .column = 44,
     .cups = kFontNames[2], .ppd = kFontNames[2]},
    {.menu = kFontNames[3], .caption = "pRestige", .hot_key = 'R', .row = 24, .column = 56,
     .cups = kFontNames[3], .ppd = kFontNames[3]},
    {.caption = "others", .hot_key = 'O', .row = 24, .column = 68},
};
// "others" must be the last choice, at index kOtherFont. It has no CUPS value, so Alternatives
// leaves it out of the {choices} in the font's usage text.
static_assert(sizeof kFontChoices / sizeof kFontChoices[0] == kOtherFont + 1);

// In the order of kPitchWidths. The compressed pitch's word is what
// KOPRAN.PAR's second line holds for it (see kPitchRow).
constexpr SettingChoice kPitchChoices[] = {
    {.menu = "Pica (10 characters/inch)", .hot_key = '0', .row = 24, .column = 40, .cups = "10",
     .ppd = "Pica, 10 characters per inch"},
    {.menu = "Elite (12 characters/inch)", .hot_key = '1', .row = 25, .column = 40, .cups = "12",
     .ppd = "Elite, 12 characters per inch"},
    {.menu = "Compressed (16.67 characters/inch)", .hot_key = '2', .row = 25, .column = 1, .word = "16.67",
     .cups = "16.67", .ppd = "Compressed, 16.67 characters per inch"},
};
// The pitch's value is an index into this table as well as into kPitchWidths, so a pitch added to
// one alone must not compile. Only the last choice has a word, because FormatSetting and
// ParseSetting use words only for choices above kPitchRow's place_high of 1.
static_assert(sizeof kPitchChoices / sizeof kPitchChoices[0] == kPitchCount);

// In the order of kSpacings.
constexpr SettingChoice kSpacingChoices[] = {
    {.menu = "4 mm (6 lines/inch)", .hot_key = '0', .row = 24, .column = 28, .cups = "6", .ppd = "6 lines per inch"},
    {.menu = "5 mm (5 lines/inch)", .hot_key = '1', .row = 24, .column = 54, .cups = "5", .ppd = "5 lines per inch"},
    {.menu = "6 mm (4 lines/inch)", .hot_key = '2', .row = 25, .column = 2, .cups = "4", .ppd = "4 lines per inch"},
    {.menu = "8 mm (3 lines/inch)", .hot_key = '3', .row = 25, .column = 28, .cups = "3", .ppd = "3 lines per inch"},
    {.menu = "10 mm (2.5 lines/inch)", .hot_key = '4', .row = 25, .column = 54, .cups = "2.5",
     .ppd = "2.5 lines per inch"},
};
// The value is the index, not the lines per inch: 0 stands for 6 lines per inch and 4 for 2.5.
static_assert(sizeof kSpacingChoices / sizeof kSpacingChoices[0] == kSpacingCount);

// No word is given here. FormatSetting and ParseSetting read a switch's word, so they must not be
// called for kPagingRow; it has no key either, so RowOfKey does not return it.
constexpr SettingChoice kPagingChoices[] = {
    {.menu = "no", .cups = "False", .ppd = "No"},
    {.menu = "yes", .cups = "True", .ppd = "Yes"},
};

// The order in each switch's table is fixed, since the value 0 or 1 is the index: off comes first.
// The words are what ParseSetting compares with, letter for letter, so changing one makes settings
// already saved with it unreadable.
constexpr SettingChoice kLongLinesChoices[] = {
    {.menu = "cut at the right edge", .word = "cut", .brief = "cut", .cups = "False", .ppd = "Cut at the right edge"},
    {.menu = "wrapped at the last blank that fits", .word = "wrap", .brief = "wrap", .cups = "True",
     .ppd = "Wrapped"},
};
// The texts for a tab stop of 0. Its word "blanks" is what FormatSetting writes in place of the
// number, and ParseSetting turns it back into 0.
constexpr SettingChoice kTabsZero = {.menu = "eight blanks", .word = "blanks", .brief = "tab 8 blanks",
                                     .cups = "0", .ppd = "Eight blanks"};
// The texts for any other tab stop. It needs no word, as FormatSetting writes the number itself;
// SettingText puts the number in for {n}, so that 4 gives "stops every 4 columns".
constexpr SettingChoice kTabsEach = {.menu = "stops every {n} columns", .brief = "tabs {n}",
                                     .ppd = "Every {n} columns"};
constexpr SettingChoice kHeaderChoices[] = {
    {.menu = "none", .word = "off", .brief = "", .cups = "False", .ppd = "None"},
    {.menu = "file name, date and page number", .word = "on", .brief = "header", .cups = "True",
     .ppd = "Title, date and page number"},
};
constexpr SettingChoice kFormFeedsChoices[] = {
    {.menu = "printed as a blank", .word = "blank", .brief = "", .cups = "False", .ppd = "Printed as a blank"},
    {.menu = "start a new page", .word = "page", .brief = "FF", .cups = "True", .ppd = "Start a new page"},
};
constexpr SettingChoice kLandscapeChoices[] = {
    {.menu = "portrait", .word = "off", .brief = "", .cups = "False", .ppd = "Portrait"},
    {.menu = "landscape (the page turned a quarter)", .word = "on", .brief = "landscape", .cups = "True",
     .ppd = "Landscape"},
};
constexpr SettingChoice kTwoUpChoices[] = {
    {.menu = "one", .word = "off", .brief = "", .cups = "False", .ppd = "One page a sheet"},
    {.menu = "two side by side on a landscape sheet", .word = "on", .brief = "2 up", .cups = "True",
     .ppd = "Two pages side by side"},
};
// The same pairing as for the tabs: 0 is written as "edge", and any column above 0 as its digits.
constexpr SettingChoice kRightZero = {.menu = "the page's edge", .word = "edge", .brief = ""};
constexpr SettingChoice kRightEach = {.menu = "column {n}", .brief = "right {n}"};
// The right margin in points from the sheet's right edge.
constexpr SettingChoice kRightPresets[] = {
    {.cups = "0", .ppd = "The page's edge"}, {.cups = "36", .ppd = "0.5 inch"},
    {.cups = "72", .ppd = "1 inch"},         {.cups = "108", .ppd = "1.5 inch"},
    {.cups = "144", .ppd = "2 inches"},
};

// Takes the length from the array's type, so a row's choice_count follows its table when a choice
// is added. It does not accept a pointer, hence kPaperCount in the paper's row.
template <std::size_t N>
constexpr int Count(const SettingChoice (&)[N]) {
  return static_cast<int>(N);
}

}  // namespace

// The rows, in the order the printer models show them.

constexpr SettingRow kPaperRow = {
    .kind = SettingKind::kChoice, .place = 11, .get = Get<&JobSettings::paper>, .set = Set<&JobSettings::paper>,
    .choices = kPaperChoices.data(), .choice_count = kPaperCount,
    .label = "0)  Paper size           = ",
    .flag = "--paper", .flag_value = "NAME", .usage = "the paper: {choices}",
    .flag_refusal = "the paper is {choices}",
    .option = "media", .refusal = "not a paper of the menu",
    .ppd_keyword = "PageSize", .ppd_label = "Media Size", .ppd_order = 10};

// With place 0 and no key, the first line holds the index, kOtherFont for a font named by the
// user. The name itself is kept apart, under kOtherFontRow's key.
constexpr SettingRow kFontRow = {
    .kind = SettingKind::kChoice, .place = 0, .get = Get<&JobSettings::font>, .set = Set<&JobSettings::font>,
    .choices = kFontChoices, .choice_count = Count(kFontChoices),
    .label = "F)  Font name            = ",
    .flag = "--font", .flag_value = "NAME", .usage = "the font: {choices}, or any other font's name",
    .flag_refusal = "no such font",
    .option = "kopran-font", .refusal = "no such font",
    .ppd_keyword = "KopranFont", .ppd_label = "Font", .ppd_order = 20};

// The first line's field holds Pica and Elite (0 and 1); the compressed
// pitch is written in the second line, the field holding Elite.
constexpr SettingRow kPitchRow = {
    .kind = SettingKind::kChoice, .place = 1, .key = "pitch", .place_high = 1, .place_other = 1, .get = Get<&JobSettings::pitch>, .set = Set<&JobSettings::pitch>,
    .choices = kPitchChoices, .choice_count = Count(kPitchChoices),
    .label = "I)  Pitch                = ",
    .flag = "--pitch", .flag_value = "CPI", .usage = "characters per inch: {choices}",
    .flag_refusal = "the pitch is {choices} characters per inch",
    .option = "cpi", .refusal = "not a pitch of the menu ({choices} characters per inch)",
    .ppd_keyword = "KopranPitch", .ppd_label = "Pitch", .ppd_order = 20};

// There is no key, so every choice goes into the first line as its index, unlike the pitch, whose
// last choice goes to the second line.
constexpr SettingRow kSpacingRow = {
    .kind = SettingKind::kChoice, .place = 3, .get = Get<&JobSettings::spacing>,
    .set = Set<&JobSettings::spacing>, .choices = kSpacingChoices, .choice_count = Count(kSpacingChoices),
    .label = "2)  Line spacing         = ",
    .flag = "--lpi", .flag_value = "LPI", .usage = "lines per inch: {choices}",
    .flag_refusal = "the line spacing is {choices} lines per inch",
    .option = "lpi", .refusal = "not a line spacing of the menu ({choices} lines per inch)",
    .ppd_keyword = "KopranLineSpacing", .ppd_label = "Line spacing", .ppd_order = 20};

// The flag may carry a column too, so its refusal speaks of one. The {low} in it comes from this
// row, which leaves low at 0, and must stay equal to kPageNumColumnRow's low.
constexpr SettingRow kPagingRow = {
    .kind = SettingKind::kSwitch, .place = 9, .get = Get<&JobSettings::paging>, .set = Set<&JobSettings::paging>,
    .choices = kPagingChoices, .choice_count = Count(kPagingChoices),
    .label = "8)  Print page numbers   = ", .question = " Print page numbers? (Y/N) ",
    .flag = "--page-numbers", .flag_value = "[=COLUMN]",
    .usage = "page numbers on every page, at COLUMN when given (the menu's 9)",
    .flag_refusal = "the page-number column is from {low}", .flag_form = SettingRow::kAndColumn,
    .option = "kopran-page-numbers", .refusal = "page numbers are on or off",
    .ppd_keyword = "KopranPageNumbers", .ppd_label = "Page numbers", .ppd_order = 20};

// The range is fixed, so High gives kLastPage whatever the other settings are.
constexpr SettingRow kFirstPageRow = {
    .kind = SettingKind::kNumber, .place = 6, .get = Get<&JobSettings::first_page>,
    .set = Set<&JobSettings::first_page>, .low = 1, .high = kLastPage,
    .label = "5)  First page number    = ",
    .flag = "--first-number", .flag_value = "N", .usage = "the number of the first page ({low} to {high})",
    .flag_refusal = "the first page number is from {low} to {high}",
    .option = "kopran-first-page-number", .refusal = "not a page number from {low} to {high}",
    .ppd_keyword = "KopranFirstPageNumber", .ppd_label = "First page number", .ppd_order = 20,
    .ppd_custom = true};

// It has no flag of its own, the column being given after --page-numbers. The high end varies with
// the settings, so refusal names only the low end, and beyond names both.
constexpr SettingRow kPageNumColumnRow = {
    .kind = SettingKind::kNumber, .place = 10, .get = Get<&JobSettings::page_num_column>,
    .set = Set<&JobSettings::page_num_column>, .low = 0, .high_of = PageNumColumnHigh,
    .label = "9)  Page-number position = ",
    .option = "kopran-page-number-column", .refusal = "not a column from {low}",
    .beyond = "the page-number column must lie between {low} and {high}",
    .ppd_keyword = "KopranPageNumberColumn", .ppd_label = "Page number column", .ppd_order = 20,
    .ppd_auto = "As the pitch sets it"};

// The flag's refusal uses {highest}, which is the same whatever settings are passed to
// SettingText, while refusal uses {high}, the limit for the settings at hand.
constexpr SettingRow kLeftOffsetRow = {
    .kind = SettingKind::kNumber, .place = 2, .get = Get<&JobSettings::left_offset>,
    .set = Set<&JobSettings::left_offset>, .low = 0, .high_of = LeftOffsetHigh,
    .label = "1)  Left edge offset     = ",
    .flag = "--left", .flag_value = "COLUMNS", .usage = "the left edge offset in columns ({low} to {high})",
    .flag_refusal = "the left edge offset is {low} to {highest} columns",
    .points = "page-left", .refusal = "the left edge offset must lie between {low} and {high} columns",
    .ppd_keyword = "KopranLeftOffset", .ppd_label = "Left edge offset (columns)", .ppd_order = 20,
    .ppd_auto = "As the pitch sets it"};

// Shares its range with the bottom line, from 1 to what TextAreaHigh gives. The range concerns
// this line alone: neither row looks at the other's value.
constexpr SettingRow kTopLineRow = {
    .kind = SettingKind::kNumber, .place = 7, .get = Get<&JobSettings::top_margin>,
    .set = Set<&JobSettings::top_margin>, .low = 1, .high_of = TextAreaHigh,
    .label = "6)  Top margin           = ",
    .flag = "--top", .flag_value = "LINE", .usage = "the first line of text on the page (from {low})",
    .flag_refusal = "the top margin is a line from {low}",
    .points = "page-top", .refusal = "not a line from {low}",
    .ppd_keyword = "KopranTopLine", .ppd_label = "Top line", .ppd_order = 20,
    .ppd_auto = "As the paper and spacing set it"};

constexpr SettingRow kBottomLineRow = {
    .kind = SettingKind::kNumber, .place = 8, .get = Get<&JobSettings::bottom_margin>,
    .set = Set<&JobSettings::bottom_margin>, .low = 1, .high_of = TextAreaHigh,
    .label = "7)  Bottom margin        = ",
    .flag = "--bottom", .flag_value = "LINE", .usage = "the last line of text on the page (from {low})",
    .flag_refusal = "the bottom margin is a line from {low}",
    .points = "page-bottom", .refusal = "not a line from {low}",
    .ppd_keyword = "KopranBottomLine", .ppd_label = "Bottom line", .ppd_order = 20,
    .ppd_auto = "As the paper and spacing set it"};

// The flag --pages sets both this row and the end page's, so the {low} and {high} in its refusal
// must suit both. Change the two ranges together.
constexpr SettingRow kStartPageRow = {
    .kind = SettingKind::kNumber, .place = 4, .get = Get<&JobSettings::starting_page>,
    .set = Set<&JobSettings::starting_page>, .low = 1, .high = kLastPage,
    .label = "3)  Start at page        = ",
    .flag = "--pages", .flag_value = "FIRST-LAST", .usage = "print only pages FIRST to LAST (either may be left out)",
    .flag_refusal = "the pages are FIRST-LAST, each from {low} to {high}", .flag_form = SettingRow::kPageRange};

// Has no flag, since --pages on the start page's row covers it.
constexpr SettingRow kEndPageRow = {
    .kind = SettingKind::kNumber, .place = 5, .get = Get<&JobSettings::ending_page>,
    .set = Set<&JobSettings::ending_page>, .low = 1, .high = kLastPage,
    .label = "4)  End after page       = "};

// A name row has no get or set and is reached through its member pointer, so FirstLineNumber must
// not be called for it. High gives the longest path length here, not a value.
constexpr SettingRow kTextFileRow = {
    .kind = SettingKind::kName, .place = kNamePlace, .name = &JobSettings::text_file,
    .high = kMaxPathLength, .label = "N)  File name            = "};

// The "others" font's name, typed in the font editor.
constexpr SettingRow kOtherFontRow = {
    .kind = SettingKind::kName, .key = "other-font", .name = &JobSettings::other_font,
    .high = kMaxNameLength};

// The text layout.

constexpr SettingRow kLongLinesRow = {
    .kind = SettingKind::kSwitch, .layout = true, .key = "long-lines",
    .get = GetLayout<&LayoutSettings::wrap>, .set = SetLayout<&LayoutSettings::wrap>,
    .choices = kLongLinesChoices, .choice_count = Count(kLongLinesChoices),
    .label = "W)  Long lines           = ", .question = " Wrap long lines at the last blank that fits? (Y/N) ",
    .flag = "--wrap", .usage = "wrap long lines at the last blank that fits",
    .refusal = "not true or false",
    .ppd_keyword = "wrap", .ppd_label = "Long lines", .ppd_order = 30};

// 0 is a value of the setting but lies outside low to high, so the zero texts are needed: without
// them ParseSetting would have no way to read it back.
constexpr SettingRow kTabsRow = {
    .kind = SettingKind::kNumber, .layout = true, .key = "tabs",
    .get = GetLayout<&LayoutSettings::tab_stop>, .set = SetLayout<&LayoutSettings::tab_stop>,
    .low = kMinTabStop, .high = kMaxTabStop, .zero = &kTabsZero, .each = &kTabsEach,
    .label = "T)  Tabs                 = ",
    .question = " Tab stops every how many columns ({low} to {high}, or 0 for eight blanks)? ",
    .flag = "--tabs", .flag_value = "N", .usage = "tab stops every N columns ({low} to {high}), not eight blanks",
    .flag_refusal = "tab stops are every {low} to {high} columns",
    .refusal = "tab stops are every {low} to {high} columns, or 0 for eight blanks",
    .ppd_keyword = "kopran-tabs", .ppd_label = "Tab stops", .ppd_order = 30};

// The header does not declare this row, nor those of the long lines and the form feeds, so a
// constexpr leaves them local here. Other files reach them through SettingRows, LayoutRows or
// RowOfKey.
constexpr SettingRow kHeaderRow = {
    .kind = SettingKind::kSwitch, .layout = true, .key = "header",
    .get = GetLayout<&LayoutSettings::header>, .set = SetLayout<&LayoutSettings::header>,
    .choices = kHeaderChoices, .choice_count = Count(kHeaderChoices),
    .label = "H)  Header               = ",
    .question = " Print a header with the file name, date and page number? (Y/N) ",
    .flag = "--header", .usage = "the file's name, date and page number on every page",
    .refusal = "not true or false",
    .ppd_keyword = "prettyprint", .ppd_label = "Header", .ppd_order = 30};

// Its hot key F is also the font row's. A search by hot key must therefore keep to the layout rows
// or to the others, not run through the whole table.
constexpr SettingRow kFormFeedsRow = {
    .kind = SettingKind::kSwitch, .layout = true, .key = "form-feeds",
    .get = GetLayout<&LayoutSettings::form_feeds>, .set = SetLayout<&LayoutSettings::form_feeds>,
    .choices = kFormFeedsChoices, .choice_count = Count(kFormFeedsChoices),
    .label = "F)  Form feeds           = ", .question = " Start a new page at each form feed? (Y/N) ",
    .flag = "--form-feeds", .usage = "a form feed starts a new page",
    .refusal = "not true or false",
    .ppd_keyword = "kopran-form-feeds", .ppd_label = "Form feeds", .ppd_order = 30};

// A column from 1 up to more than any paper holds; 0, or a column beyond
// the page, is the page's edge.
constexpr SettingRow kRightRow = {
    .kind = SettingKind::kNumber, .layout = true, .key = "right",
    .get = GetLayout<&LayoutSettings::right>, .set = SetLayout<&LayoutSettings::right>,
    .low = 1, .high = 999, .zero = &kRightZero, .each = &kRightEach,
    .label = "R)  Right margin         = ",
    .flag = "--right", .flag_value = "COLUMN", .usage = "lines of at most COLUMN characters",
    .flag_refusal = "the right margin is a column from {low}",
    .points = "page-right", .beyond = "the right margin would lie left of the text",
    .ppd_keyword = "page-right", .ppd_label = "Right margin", .ppd_order = 30,
    .presets = kRightPresets, .preset_count = Count(kRightPresets)};

// Its set changes the landscape field alone and leaves two_up as it is.
constexpr SettingRow kLandscapeRow = {
    .kind = SettingKind::kSwitch, .layout = true, .key = "landscape",
    .get = GetLayout<&LayoutSettings::landscape>, .set = SetLayout<&LayoutSettings::landscape>,
    .choices = kLandscapeChoices, .choice_count = Count(kLandscapeChoices),
    .label = "O)  Orientation          = ", .question = " Print in landscape, the page turned a quarter? (Y/N) ",
    .flag = "--landscape", .usage = "the page turned a quarter, its lines along the sheet's long side",
    .refusal = "not true or false",
    .ppd_keyword = "kopran-landscape", .ppd_label = "Orientation", .ppd_order = 30};

// Independent of kLandscapeRow as far as the table goes: both switches may be on in one
// JobSettings.
constexpr SettingRow kTwoUpRow = {
    .kind = SettingKind::kSwitch, .layout = true, .key = "two-up",
    .get = GetLayout<&LayoutSettings::two_up>, .set = SetLayout<&LayoutSettings::two_up>,
    .choices = kTwoUpChoices, .choice_count = Count(kTwoUpChoices),
    .label = "P)  Pages a sheet        = ",
    .question = " Print two pages side by side on each landscape sheet? (Y/N) ",
    .flag = "--2up", .usage = "two pages side by side on each landscape sheet, each with its own margins",
    .refusal = "not true or false",
    .ppd_keyword = "kopran-two-up", .ppd_label = "Pages a sheet", .ppd_order = 30};

namespace {

// A row must be listed here to be found by place or key or to appear in SettingRows. The order is
// the one both spans hand out, and where two rows had the same place or key the lookups would
// return the earlier one, so both must be unique.
constexpr const SettingRow* kRows[] = {
    &kPaperRow,     &kFontRow,          &kPitchRow,      &kSpacingRow,  &kPagingRow,
    &kFirstPageRow, &kPageNumColumnRow, &kLeftOffsetRow, &kTopLineRow,  &kBottomLineRow,
    &kStartPageRow, &kEndPageRow,       &kTextFileRow,   &kOtherFontRow, &kLongLinesRow,
    &kTabsRow,      &kHeaderRow,        &kFormFeedsRow,  &kRightRow,      &kLandscapeRow,
    &kTwoUpRow,
};

// Replaces every occurrence of mark in text, in place.
void Replace(std::string& text, const std::string& mark, const std::string& value) {
  // After a replacement the search goes on behind the inserted value, so a value that contained
  // the mark itself could not make the loop run for ever.
  for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += value.size())
    text.replace(at, mark.size(), value);
}

// "a, b or c".
std::string Alternatives(const SettingRow& row) {
  // The values are gathered first because the separator depends on which is the last, and choices
  // without a CUPS value are to be skipped. Testing the table's own last index would lose the "or"
  // for the fonts, whose last choice has none.
  std::vector<std::string> values;
  for (int i = 0; i < row.choice_count; ++i)
    if (row.choices[i].cups) values.push_back(row.choices[i].cups);
  std::string text;
  // For the pitch's three values the separators are "", ", " and " or ", giving "10, 12 or 16.67".
  // A single value stands alone, and no values give an empty text.
  for (std::size_t i = 0; i < values.size(); ++i)
    text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
  return text;
}

// Digits only, and no more of them than the last page's number has;
// within low and high.
bool Digits(const std::string& text, int low, int high, int* out) {
  static const std::size_t kMaxDigits = std::to_string(kLastPage).size();
  // Both checks come before std::stoi, which throws on a text without digits or a number too large
  // for int, and would accept a sign, leading blanks or trailing letters. Leading zeros count
  // towards the length.
  if (text.empty() || text.size() > kMaxDigits || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int v = std::stoi(text);
  // On a refusal out is left untouched, so a caller must look at the result before using it.
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

// The span looks into a constant array, so it stays valid for the whole run.
std::span<const SettingRow* const> SettingRows() { return kRows; }

std::span<const SettingRow* const> LayoutRows() {
  // Filled at the first call and kept, because the span returned refers to the vector's storage.
  // The order is that of kRows with the other rows left out.
  static const std::vector<const SettingRow*> rows = [] {
    std::vector<const SettingRow*> layout;
    for (const SettingRow* row : kRows)
      if (row->layout) layout.push_back(row);
    return layout;
  }();
  return rows;
}

const SettingRow* RowAtPlace(int place) {
  // -1 is what a row without a place holds. Without this test a search for -1 would return the
  // first such row, kOtherFontRow, instead of none.
  if (place < 0) return nullptr;
  for (const SettingRow* row : kRows)
    if (row->place == place) return row;
  return nullptr;
}

const SettingRow* RowOfKey(const std::string& key) {
  // The null test must come first, as many rows have no key and a std::string may not be compared
  // with a null pointer. Keys match exactly, case included.
  for (const SettingRow* row : kRows)
    if (row->key && key == row->key) return row;
  return nullptr;
}

int High(const SettingRow& row, const JobSettings& s) {
  // A table of choices decides over high and high_of: the last index is the limit, so a switch
  // gives 1 and the pitch 2.
  if (row.choices) return row.choice_count - 1;
  return row.high_of ? row.high_of(s) : row.high;
}

int Highest(const SettingRow& row) {
  // Without high_of the limit does not depend on the settings, so a default JobSettings will do.
  if (!row.high_of) return High(row, JobSettings());
  int most = 0;
  JobSettings s;
  // The loops count in the fields of s themselves, so that high_of sees every combination of
  // paper, spacing and pitch. Any other field keeps its default: a new high_of that depends on a
  // further one needs a loop for it here.
  for (s.paper = 0; s.paper < kPaperCount; ++s.paper)
    for (s.spacing = 0; s.spacing < kSpacingCount; ++s.spacing)
      for (s.pitch = 0; s.pitch < kPitchCount; ++s.pitch) most = std::max(most, row.high_of(s));
  return most;
}

int EntryDigits(const SettingRow& row, const JobSettings& s) {
  // A high end of 999, as the right margin has, gives 3. For a row with high_of the width may
  // change with the paper, spacing or pitch, so it should not be kept across such a change.
  return static_cast<int>(std::to_string(High(row, s)).size());
}

std::string SettingText(const char* text, const SettingRow& row, const JobSettings& s, int n) {
  // A missing text gives an empty string. All five values are worked out whether or not the text
  // has their marks, so each call for a row with high_of runs through all the combinations in
  // Highest.
  std::string out = text ? text : "";
  Replace(out, "{low}", std::to_string(row.low));
  Replace(out, "{highest}", std::to_string(Highest(row)));
  Replace(out, "{high}", std::to_string(High(row, s)));
  Replace(out, "{choices}", Alternatives(row));
  Replace(out, "{n}", std::to_string(n));
  return out;
}

int ChoiceOfKey(const SettingRow& row, char key) {
  // Only the letters a to z are turned into capitals; digits pass unchanged. The hot keys in the
  // tables must be capitals, since a small letter there would match no key.
  const char upper = key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
  // A choice without a hot key holds 0 and is passed over, so a key of 0 does not select it. For
  // the fonts, r becomes R and gives 3.
  for (int i = 0; i < row.choice_count; ++i)
    if (row.choices[i].hot_key && row.choices[i].hot_key == upper) return i;
  return -1;
}

// Writes the value so that ParseSetting can read it back, in the form that the row's kind asks
// for.
std::string FormatSetting(const SettingRow& row, const JobSettings& s) {
  switch (row.kind) {
    case SettingKind::kName: return s.*row.name;
    // Any value other than 0 counts as on, which keeps the index within the two choices.
    case SettingKind::kSwitch: return row.choices[row.get(s) != 0 ? 1 : 0].word;
    case SettingKind::kNumber: {
      const int v = row.get(s);
      // With zero texts, 0 and anything below it become the word, such as "edge" for the right
      // margin. Without them the number is written as it is.
      return v <= 0 && row.zero ? row.zero->word : std::to_string(v);
    }
    case SettingKind::kChoice: break;
  }
  if (row.place >= 0 && row.key) {
    // A choice of the first line's field is not written in the second.
    const int v = row.get(s);
    // For the pitch, 0 and 1 give an empty text, as the first line holds them in full, and 2 gives
    // "16.67". Each choice above place_high must have a word.
    return v <= row.place_high ? std::string() : row.choices[v].word;
  }
  // The remaining choices are written as their index.
  return std::to_string(row.get(s));
}

// The counterpart of FormatSetting for the first line: pitch 2 gives place_other, which is 1,
// while 0 and 1 give themselves. A row without a key gives its value unchanged.
int FirstLineNumber(const SettingRow& row, const JobSettings& s) {
  const int v = row.get(s);
  return row.key && v > row.place_high ? row.place_other : v;
}

// Where it returns false, no set has been called, so a caller can keep the value s had.
bool ParseSetting(const SettingRow& row, const std::string& text, JobSettings& s) {
  int v = 0;
  switch (row.kind) {
    case SettingKind::kName:
      s.*row.name = text.substr(0, kMaxNameLength);
      return true;
    case SettingKind::kSwitch:
      for (int i = 0; i < 2; ++i)
        if (text == row.choices[i].word) {
          row.set(s, i);
          return true;
        }
      return false;
    case SettingKind::kNumber:
      // The word for zero is tried before the digits, as Digits would refuse it. For the right
      // margin "edge" sets 0, while the text "0" is refused, being below the low end of 1.
      if (row.zero && text == row.zero->word) {
        row.set(s, 0);
        return true;
      }
      // The high end is taken from s as it stands, so the same text may be accepted for one paper
      // or pitch and refused for another.
      if (!Digits(text, row.low, High(row, s), &v)) return false;
      row.set(s, v);
      return true;
    case SettingKind::kChoice:
      if (row.place >= 0 && row.key) {
        // Starts above place_high, so that just the choices FormatSetting writes as words are
        // read: for the pitch "16.67" sets 2, and "10" or an empty text is refused.
        for (int i = row.place_high + 1; i < row.choice_count; ++i)
          if (text == row.choices[i].word) {
            row.set(s, i);
            return true;
          }
        return false;
      }
      // Here the text is the choice's index, as FormatSetting writes it, not its CUPS value: "0"
      // is the first choice.
      if (!Digits(text, 0, row.choice_count - 1, &v)) return false;
      row.set(s, v);
      return true;
  }
  // Each of the four kinds returns within the switch, so this is reached only by a value that is
  // none of them.
  return false;
}

}  // namespace kopran

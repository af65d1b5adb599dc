// The settings, one row each: where KOPRAN.PAR keeps a setting, its range
// or its table of choices, its line on the menu with its hot key, its
// command-line flag, its CUPS option and its entry in the printer models,
// and how its value is read and written as text. KOPRAN.PAR (both lines),
// the menu's lines and editors, the text-layout flags and their usage, the
// CUPS filter's options and the generated printer models all read this one
// table, so that a limit, a name or a label is written once, in its row.
//
// A setting's default is the value a JobSettings starts with (its field's
// own, in job/settings.h or text/layout.h).
#pragma once
#include <span>
#include <string>

#include "job/settings.h"

namespace kopran {

// One choice of a setting, or the texts of a number. Any text may be
// missing (nullptr) where the setting has no such thing.
struct SettingChoice {
  const char* menu = nullptr;     // the value on its menu line (on the layout screen for the layout)
  const char* caption = nullptr;  // in the menu's selection box, the hot key a capital: "cHancery"
  char hot_key = 0;               // chooses it in the box, in either case
  int row = 0, column = 0;        // where the box shows it
  const char* word = nullptr;     // the value in KOPRAN.PAR's second line
  const char* brief = nullptr;    // on the menu's text-layout line ("": nothing shown)
  const char* cups = nullptr;     // the value of the CUPS option, and the printer model's choice
  const char* ppd = nullptr;      // the printer model's label of the choice
};

enum class SettingKind {
  kChoice,  // a row of a table of choices: low 0, high the last row
  kSwitch,  // off (0) or on (1): its two choices, off first
  kNumber,  // a whole number from low to high
  kName,    // a name: the text file's (the file system's bytes), or a font's (VISCII)
};

// The longest font name, and the longest field of KOPRAN.PAR's first line
// (the text file's name, or its stand-in: shell/param_name.h).
inline constexpr int kMaxNameLength = 79;
// The longest text file name: a path's (PATH_MAX less its NUL).
inline constexpr int kMaxPathLength = 4095;
// The place in KOPRAN.PAR's first line of the name at its end, after the
// twelve numbers.
inline constexpr int kFirstLineNumbers = 12;
inline constexpr int kNamePlace = kFirstLineNumbers;
// The printer models' choice for a number that is left where the menu's
// editors put it for the paper, the line spacing and the pitch.
inline constexpr char kAutoChoice[] = "Auto";

// In the texts of a row, {low} and {high} stand for the ends of its range
// ({highest}: the high end on any paper at any spacing and pitch),
// {choices} for its choices' CUPS values ("10 or 12"), and {n} for a number
// (see SettingText).
struct SettingRow {
  SettingKind kind;
  bool layout = false;  // a setting of the text layout (LayoutSettings)

  // KOPRAN.PAR: the setting's place in the first line (0 to 11 for its
  // numbers, kNamePlace for the name; -1: none), or its key in the second.
  int place = -1;
  const char* key = nullptr;
  // A choice with both: the first line's field holds the choices up to
  // place_high, as KOPRAN.PAR has always held them; a later one is written
  // under the key in the second line (its choice's word), the field then
  // holding place_other, so that the first line stays one that every
  // version reads.
  int place_high = 0;
  int place_other = 0;

  // The value: a number (a choice's row, a switch's 0 or 1), or a name.
  int (*get)(const JobSettings&) = nullptr;
  void (*set)(JobSettings&, int) = nullptr;
  std::string JobSettings::*name = nullptr;

  // A number's range: low to high, or to what high_of says where the other
  // settings (the paper, the spacing, the pitch) decide it. What 0 stands
  // for when it lies outside the range (zero), and the texts of any other
  // number (each, with {n}).
  int low = 0, high = 0;
  int (*high_of)(const JobSettings&) = nullptr;
  const SettingChoice* zero = nullptr;
  const SettingChoice* each = nullptr;
  // A choice's or a switch's table.
  const SettingChoice* choices = nullptr;
  int choice_count = 0;

  // The menu: its line's label, whose first character is its hot key (a
  // letter in either case), and the question its editor asks.
  const char* label = nullptr;
  const char* question = nullptr;

  // The command line: the flag, the name of the value that follows it, the
  // usage's line, and why a value is refused. A switch's flag turns it on,
  // and a switch or a number that has a zero has a --no- form for off or
  // zero. A choice's flag takes a choice's CUPS value in either case (the
  // font also any other font's name). Two rows read their flag's value in a
  // way of their own (flag_form).
  const char* flag = nullptr;
  const char* flag_value = nullptr;
  const char* usage = nullptr;
  const char* flag_refusal = nullptr;
  enum FlagForm {
    kValue,          // the value alone
    kPageRange,      // FIRST-LAST, either side left out: this row and the end page's
    kAndColumn,      // a switch turned on, its =COLUMN the page-number column
  } flag_form = kValue;

  // CUPS: the job's own option (an IPP name), looked for before the model's
  // keyword; an option that gives the setting as a distance in points from
  // the sheet's edge; why a value is none of the setting's, and why one is
  // beyond what the other settings leave room for.
  const char* option = nullptr;
  const char* points = nullptr;
  const char* refusal = nullptr;
  const char* beyond = nullptr;

  // The printer models: the keyword (in lower case, also a job's option and
  // the model's default), the label, the order, and the choices of a
  // number: a first one Auto with this label, the presets in place of every
  // number, or the default alone and a custom number from low to high.
  const char* ppd_keyword = nullptr;
  const char* ppd_label = nullptr;
  int ppd_order = 0;
  const char* ppd_auto = nullptr;
  const SettingChoice* presets = nullptr;
  int preset_count = 0;
  bool ppd_custom = false;
};

// The rows, by name, for the code that treats one setting of its own.
extern const SettingRow kPaperRow, kFontRow, kPitchRow, kSpacingRow, kPagingRow, kFirstPageRow,
    kPageNumColumnRow, kLeftOffsetRow, kTopLineRow, kBottomLineRow, kStartPageRow, kEndPageRow,
    kTextFileRow, kOtherFontRow, kTabsRow, kRightRow, kLandscapeRow, kTwoUpRow;

// Every row, in the order the printer models show the options.
std::span<const SettingRow* const> SettingRows();
// The rows of the text layout, in the order of its screen.
std::span<const SettingRow* const> LayoutRows();

// The row at a place of KOPRAN.PAR's first line, or with a key of its
// second line; nullptr for none.
const SettingRow* RowAtPlace(int place);
const SettingRow* RowOfKey(const std::string& key);

// The high end of a row's range for these settings, and the highest it
// reaches on any paper at any spacing and pitch.
int High(const SettingRow& row, const JobSettings& s);
int Highest(const SettingRow& row);
// The digits that an entry of a row's number takes: those of its high end.
int EntryDigits(const SettingRow& row, const JobSettings& s);

// A row's text with its range, its choices and the number n put in.
std::string SettingText(const char* text, const SettingRow& row, const JobSettings& s, int n = 0);

// The choice of a table whose hot key is key, in either case, or -1.
int ChoiceOfKey(const SettingRow& row, char key);

// The value as KOPRAN.PAR's second line writes it, and a value read from
// it: false, with s unchanged, when the text is none of the setting's
// values.
// A row with a place and a key writes the choices of its field as nothing
// in the second line.
std::string FormatSetting(const SettingRow& row, const JobSettings& s);
bool ParseSetting(const SettingRow& row, const std::string& text, JobSettings& s);

// The number KOPRAN.PAR's first line holds at a row's place.
int FirstLineNumber(const SettingRow& row, const JobSettings& s);

}  // namespace kopran

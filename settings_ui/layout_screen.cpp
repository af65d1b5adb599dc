#include "settings_ui/layout_screen.h"

#include <cstdio>
#include <string>

#include "console/prompt.h"
#include "job/setting_rows.h"
#include "settings_ui/arrow_key.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "terminal/scancodes.h"

namespace kopran {

namespace {

// The lines of the layout screen, from row 6: one for each layout row, and
// the last one, which goes back.
constexpr char kBackLine[] = "M)  Back to the main menu";
int Lines() { return static_cast<int>(LayoutRows().size()) + 1; }
int BackLine() { return Lines() - 1; }
char HotKey(int line) { return line == BackLine() ? kBackLine[0] : LayoutRows()[line]->label[0]; }

// The right edge of the text, in inches from the paper's left edge.
float RightEdgeInches(const JobSettings& s, int width) {
  return ColumnInches(s, static_cast<Int>(s.left_offset + width));
}

// The right margin: a column, or the page's edge, and where it lies.
std::string RightMarginValue(const JobSettings& s) {
  const int fit = LayoutColumnsThatFit(s);
  const int width = LayoutWidth(s.layout, fit);
  const float inches = RightEdgeInches(s, width);
  const bool edge = s.layout.right == 0 || s.layout.right >= fit;
  char where[48];
  std::snprintf(where, sizeof where, ", %1.1f cm (%1.1f\")", InchesToCm(inches), inches);
  return (edge ? std::string(kRightRow.zero->menu) : SettingText(kRightRow.each->menu, kRightRow, s, width)) + where;
}

// The value of a row as its line shows it.
std::string Value(const SettingRow& row, const JobSettings& s) {
  if (&row == &kRightRow) return RightMarginValue(s);
  const int v = row.get(s);
  if (row.kind == SettingKind::kSwitch) return row.choices[v != 0 ? 1 : 0].menu;
  if (v == 0 && row.zero) return row.zero->menu;
  return SettingText(row.each->menu, row, s, v);
}

std::string LineText(const JobSettings& s, int line) {
  if (line == BackLine()) return kBackLine;
  const SettingRow& row = *LayoutRows()[line];
  return row.label + Value(row, s);
}

// One line of the layout screen in the current colours, the rest of its
// row cleared in the normal colours, as the menu's setting lines are drawn.
void DrawLine(const JobSettings& s, int line) {
  ConGoto(kMenuColumn, MenuRow(kFirstMenuLine) + line);
  ConWrite(LineText(s, line).c_str());
  NormalBackground();
  ConClearEol();
}

void HighlightLine(const JobSettings& s, int line) {
  ReverseBackground();
  DrawLine(s, line);
}

// The highlighted line moves from current to line.
void MakeCurrent(const JobSettings& s, int& current, int line) {
  DrawLine(s, current);
  current = line;
  HighlightLine(s, current);
}

// Below the lines, after three blank rows: which layout is in force, and
// whether this run's flags change it.
void DrawInForce(const JobSettings& s, const LayoutSettings& stored) {
  const int row = MenuRow(kFirstMenuLine) + Lines() + 3;
  ConGoto(kMenuColumn, row);
  ConWrite(LayoutInForce(Menu().first_run, Menu().layout_chosen, stored).c_str());
  ConClearEol();
  ConGoto(kMenuColumn, row + 1);
  if (!(s.layout == stored)) ConWrite(kFlagsInForce);
  ConClearEol();
}

void DrawScreen(const JobSettings& s, const LayoutSettings& stored) {
  ConClear();
  WriteTitle();
  for (int line = 0; line < Lines(); ++line) DrawLine(s, line);
  DrawInForce(s, stored);
}

void Ask(const std::string& question) {
  ErasePrompt();
  OutWrite(question.c_str());
  ConSetCursor(CursorNormal);
}

// A yes-or-no question: Y sets it, Enter and Esc keep it, any other key
// clears it.
void YesNo(const SettingRow& row, JobSettings& s) {
  Ask(row.question);
  const char Ch = static_cast<char>(KeyRead());
  if (Ch == 'Y' || Ch == 'y') {
    row.set(s, 1);
  } else if (Ch != 13 && Ch != 27) {
    row.set(s, 0);
    AbsorbChar(Ch);
  }
  ConSetCursor(CursorHidden);
}

// A number from low to high, or 0 for what 0 stands for; asked again,
// with the bell, until it is one of those.
void AskNumber(const SettingRow& row, JobSettings& s) {
  const Int old = static_cast<Int>(row.get(s));
  const int high = High(row, s);
  Int value = old;
  for (;;) {
    Ask(SettingText(row.question, row, s));
    ReadNumber(&value, EntryDigits(row, s));
    if ((value == 0 && row.zero) || (value >= row.low && value <= high)) break;
    Beep();
    value = old;
  }
  row.set(s, value);
  ConSetCursor(CursorHidden);
}

// The right margin: one column at a time with the left and right arrows,
// from one column to all that fit, which is the page's edge.
void SetRightMargin(JobSettings& s) {
  const Int fit = static_cast<Int>(LayoutColumnsThatFit(s));
  Int column = static_cast<Int>(LayoutWidth(s.layout, fit));
  const Int old = column;
  ConGoto(1, 25);
  ConClearEol();
  OutWrite(" Use L/R arrow keys to change.  <Enter> to accept new value. ");
  ConGoto(1, 24);
  ConClearEol();
  OutWrite(" Current right margin is  ");
  ConSetCursor(CursorNormal);
  do {
    const float inches = RightEdgeInches(s, column);
    ConGoto(27, 24);
    if (column >= fit)
      OutPrintf("%1.1f cm (%1.1f\") -- the page's edge     ", InchesToCm(inches), inches);
    else
      OutPrintf("%1.1f cm (%1.1f\") -- column %d          ", InchesToCm(inches), inches, column);
  } while (ArrowKey(&column, static_cast<Int>(kRightRow.low), fit, old, kScanLeft, kScanRight));
  if (column != old) s.layout.right = column >= fit ? 0 : column;
  ConSetCursor(CursorHidden);
}

// Runs the editor of line; false for the line that goes back. What the
// screen changed is kept for KOPRAN.PAR; the command line's settings of
// this run stay out of it.
bool RunLine(JobSettings& s, LayoutSettings& stored, int& current, int line) {
  MakeCurrent(s, current, line);
  if (line == BackLine()) return false;
  const SettingRow& row = *LayoutRows()[line];
  const JobSettings before = s;
  if (&row == &kRightRow)
    SetRightMargin(s);
  else if (row.kind == SettingKind::kSwitch)
    YesNo(row, s);
  else
    AskNumber(row, s);
  // The page turned, or two pages a sheet: the lines move with the page.
  if (&row == &kLandscapeRow || &row == &kTwoUpRow) RescaleToOrientation(s, before.layout);
  if (row.get(s) != row.get(before)) {
    JobSettings kept;
    kept.layout = stored;
    row.set(kept, row.get(s));
    stored = kept.layout;
    Menu().layout_chosen = true;
    DrawInForce(s, stored);
  }
  return true;
}

}  // namespace

std::string LayoutInForce(bool first_run, bool chosen, const LayoutSettings& stored) {
  if (chosen) return "Layout in force: as set here; Quit keeps it in KOPRAN.PAR";
  if (first_run) return "Layout in force: a first run's, as there is no KOPRAN.PAR";
  if (stored.IsDefault()) return "Layout in force: the classic one (KOPRAN.PAR has no layout line)";
  return "Layout in force: as KOPRAN.PAR's second line keeps it";
}

int LayoutColumnsThatFit(const JobSettings& s) {
  // The printer's logical page is 1/1200 inch wide, as the columns are.
  const int fit = ColumnsAcrossPage(s) - (s.left_offset > 0 ? s.left_offset : 0);
  return fit < 1 ? 1 : fit;
}

std::string TextLayoutInShort(const LayoutSettings& layout) {
  JobSettings s;
  s.layout = layout;
  std::string text;
  for (const SettingRow* row : LayoutRows()) {
    const int v = row->get(s);
    const std::string brief = row->kind == SettingKind::kSwitch ? row->choices[v != 0 ? 1 : 0].brief
                              : v == 0 && row->zero              ? row->zero->brief
                                                                  : SettingText(row->each->brief, *row, s, v);
    if (brief.empty()) continue;
    if (!text.empty()) text += ", ";
    text += brief;
  }
  return text;
}

void PrintTextLayout(const JobSettings& s) {
  ConGoto(kMenuColumn, MenuRow(kTextLayoutLine));
  ConWrite((kTextLayoutLabel + TextLayoutInShort(s.layout)).c_str());
  NormalBackground();
  ConClearEol();
}

void SetTextLayout(JobSettings& s, LayoutSettings& stored) {
  MakeCurrentLine(kTextLayoutLine);
  int current = 0;  // the highlighted line; the first at every opening
  DrawScreen(s, stored);
  HighlightLine(s, current);
  ConSetCursor(CursorHidden);
  for (;;) {
    const char key = static_cast<char>(KeyRead());
    bool go_on = true;
    if (key == 0) {
      const int scan = KeyRead();
      if (scan == kScanUp) MakeCurrent(s, current, current == 0 ? Lines() - 1 : current - 1);
      else if (scan == kScanDown) MakeCurrent(s, current, current == Lines() - 1 ? 0 : current + 1);
      else Beep();
    } else if (key == 13) {
      go_on = RunLine(s, stored, current, current);
    } else if (key == 27) {
      go_on = false;
    } else {
      const char upper = key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
      int line = 0;
      while (line < Lines() && HotKey(line) != upper) ++line;
      if (line < Lines()) go_on = RunLine(s, stored, current, line);
      else Beep();
    }
    if (!go_on) break;
    ConSetCursor(CursorHidden);
    ErasePrompt();
    HighlightLine(s, current);
  }
  WriteMessages();
}

}  // namespace kopran

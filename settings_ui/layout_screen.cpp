#include "settings_ui/layout_screen.h"

#include <cstdio>
#include <string>

#include "console/prompt.h"
#include "paper/papers.h"
#include "settings_ui/arrow_key.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "terminal/scancodes.h"

namespace kopran {

namespace {

// The lines of the layout screen, from row 6; the last one goes back.
enum LayoutLine { kLongLines, kTabs, kHeader, kFormFeeds, kRightMargin, kBack, kLayoutLines };
constexpr char kHotKeys[kLayoutLines] = {'W', 'T', 'H', 'F', 'R', 'M'};

int layout_index = 0;  // the highlighted line of the layout screen; the first at every opening

// The right edge of the text, in inches from the paper's left edge.
float RightEdgeInches(int width) { return ColumnInches(static_cast<Int>(LeftOffset + width)); }

std::string RightMarginValue() {
  const int fit = LayoutColumnsThatFit();
  const int width = LayoutWidth(TextLayout, fit);
  const float inches = RightEdgeInches(width);
  char text[64];
  if (TextLayout.right == 0 || TextLayout.right >= fit)
    std::snprintf(text, sizeof text, "the page's edge, %1.1f cm (%1.1f\")", InchesToCm(inches), inches);
  else
    std::snprintf(text, sizeof text, "column %d, %1.1f cm (%1.1f\")", width, InchesToCm(inches), inches);
  return text;
}

std::string LineText(int line) {
  char text[96];
  switch (line) {
    case kLongLines:
      return std::string("W)  Long lines           = ") +
             (TextLayout.wrap ? "wrapped at the last blank that fits" : "cut at the right edge");
    case kTabs:
      if (TextLayout.tab_stop == 0) return "T)  Tabs                 = eight blanks";
      std::snprintf(text, sizeof text, "T)  Tabs                 = stops every %d columns", TextLayout.tab_stop);
      return text;
    case kHeader:
      return std::string("H)  Header               = ") +
             (TextLayout.header ? "file name, date and page number" : "none");
    case kFormFeeds:
      return std::string("F)  Form feeds           = ") +
             (TextLayout.form_feeds ? "start a new page" : "printed as a blank");
    case kRightMargin: return "R)  Right margin         = " + RightMarginValue();
    case kBack: return "M)  Back to the main menu";
    default: return "";
  }
}

// One line of the layout screen in the current colours, the rest of its
// row cleared in the normal colours, as the menu's setting lines are drawn.
void DrawLine(int line) {
  ConGoto(kMenuColumn, MenuRow(kFirstMenuLine) + line);
  ConWrite(LineText(line).c_str());
  NormalBackground();
  ConClearEol();
}

void HighlightLine(int line) {
  ReverseBackground();
  DrawLine(line);
}

void MakeCurrent(int line) {
  DrawLine(layout_index);
  layout_index = line;
  HighlightLine(layout_index);
}

void DrawScreen() {
  ConClear();
  WriteTitle();
  for (int line = 0; line < kLayoutLines; ++line) DrawLine(line);
}

void Ask(const char* question) {
  ErasePrompt();
  OutWrite(question);
  ConSetCursor(CursorNormal);
}

// A yes-or-no question: Y sets it, Enter and Esc keep it, any other key
// clears it.
void YesNo(bool* value, const char* question) {
  Ask(question);
  const char Ch = static_cast<char>(KeyRead());
  if (Ch == 'Y' || Ch == 'y') {
    *value = true;
  } else if (Ch != 13 && Ch != 27) {
    *value = false;
    AbsorbChar(Ch);
  }
  ConSetCursor(CursorHidden);
}

// The tab stops: a number from 2 to 16, or 0 for eight blanks; asked
// again, with the bell, until it is one of those.
void SetTabStops() {
  const Int old = static_cast<Int>(TextLayout.tab_stop);
  Int stop = old;
  for (;;) {
    Ask(" Tab stops every how many columns (2 to 16, or 0 for eight blanks)? ");
    ReadNumber(&stop, 2);
    if (stop == 0 || (stop >= kMinTabStop && stop <= kMaxTabStop)) break;
    Beep();
    stop = old;
  }
  TextLayout.tab_stop = stop;
  ConSetCursor(CursorHidden);
}

// The right margin: one column at a time with the left and right arrows,
// from one column to all that fit, which is the page's edge.
void SetRightMargin() {
  const Int fit = static_cast<Int>(LayoutColumnsThatFit());
  Int column = static_cast<Int>(LayoutWidth(TextLayout, fit));
  const Int old = column;
  ConGoto(1, 25);
  ConClearEol();
  OutWrite(" Use L/R arrow keys to change.  <Enter> to accept new value. ");
  ConGoto(1, 24);
  ConClearEol();
  OutWrite(" Current right margin is  ");
  ConSetCursor(CursorNormal);
  do {
    const float inches = RightEdgeInches(column);
    ConGoto(27, 24);
    if (column >= fit)
      OutPrintf("%1.1f cm (%1.1f\") -- the page's edge     ", InchesToCm(inches), inches);
    else
      OutPrintf("%1.1f cm (%1.1f\") -- column %d          ", InchesToCm(inches), inches, column);
  } while (ArrowKey(&column, 1, fit, old, kScanLeft, kScanRight));
  if (column != old) TextLayout.right = column >= fit ? 0 : column;
  ConSetCursor(CursorHidden);
}

// What the menu changed is kept for KOPRAN.PAR; the command line's
// settings of this run stay out of it.
void KeepLayoutChoice(const LayoutSettings& before) {
  const LayoutSettings& now = TextLayout;
  LayoutSettings& kept = StoredTextLayout;
  if (now.wrap != before.wrap) kept.wrap = now.wrap;
  if (now.tab_stop != before.tab_stop) kept.tab_stop = now.tab_stop;
  if (now.header != before.header) kept.header = now.header;
  if (now.form_feeds != before.form_feeds) kept.form_feeds = now.form_feeds;
  if (now.right != before.right) kept.right = now.right;
}

// Runs the editor of line; false for the line that goes back.
bool RunLine(int line) {
  MakeCurrent(line);
  const LayoutSettings before = TextLayout;
  switch (line) {
    case kLongLines: YesNo(&TextLayout.wrap, " Wrap long lines at the last blank that fits? (Y/N) "); break;
    case kTabs: SetTabStops(); break;
    case kHeader: YesNo(&TextLayout.header, " Print a header with the file name, date and page number? (Y/N) "); break;
    case kFormFeeds: YesNo(&TextLayout.form_feeds, " Start a new page at each form feed? (Y/N) "); break;
    case kRightMargin: SetRightMargin(); break;
    default: return false;
  }
  KeepLayoutChoice(before);
  return true;
}

}  // namespace

int LayoutColumnsThatFit() {
  // The printer's logical page is 1/1200 inch wide, as the columns are.
  const int pitch = Pitch.Value[Pitch.Index] > 0 ? Pitch.Value[Pitch.Index] : 120;
  const int fit = PaperAt(PaperSize.Index).logical_width / pitch - (LeftOffset > 0 ? LeftOffset : 0);
  return fit < 1 ? 1 : fit;
}

std::string TextLayoutInShort(const LayoutSettings& layout) {
  std::string text = layout.wrap ? "wrap" : "cut";
  text += layout.tab_stop ? ", tabs " + std::to_string(layout.tab_stop) : ", tab 8 blanks";
  if (layout.header) text += ", header";
  if (layout.form_feeds) text += ", FF";
  if (layout.right) text += ", right " + std::to_string(layout.right);
  return text;
}

void PrintTextLayout() {
  ConGoto(kMenuColumn, MenuRow(kTextLayoutLine));
  ConWrite(("L)  Text layout          = " + TextLayoutInShort(TextLayout)).c_str());
  NormalBackground();
  ConClearEol();
}

void SetTextLayout() {
  MakeCurrentLine(kTextLayoutLine);
  layout_index = 0;
  DrawScreen();
  HighlightLine(layout_index);
  ConSetCursor(CursorHidden);
  for (;;) {
    const char key = static_cast<char>(KeyRead());
    bool go_on = true;
    if (key == 0) {
      const int scan = KeyRead();
      if (scan == kScanUp) MakeCurrent(layout_index == 0 ? kLayoutLines - 1 : layout_index - 1);
      else if (scan == kScanDown) MakeCurrent(layout_index == kLayoutLines - 1 ? 0 : layout_index + 1);
      else Beep();
    } else if (key == 13) {
      go_on = RunLine(layout_index);
    } else if (key == 27) {
      go_on = false;
    } else {
      const char upper = key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
      int line = 0;
      while (line < kLayoutLines && kHotKeys[line] != upper) ++line;
      if (line < kLayoutLines) go_on = RunLine(line);
      else Beep();
    }
    if (!go_on) break;
    ConSetCursor(CursorHidden);
    ErasePrompt();
    HighlightLine(layout_index);
  }
  WriteMessages();
}

}  // namespace kopran

// The text layout on the menu: the line "L)  Text layout" (menu line 15,
// row 23, below the other lines) with the settings in short, and the
// screen of its own that it opens, one line per layout setting (its row's
// label and hot key), edited as the menu's lines are: hot keys, the up and
// down arrows, Enter, and Esc.
#pragma once
#include <string>

#include "job/settings.h"
#include "shell/menu_lines.h"

namespace kopran {

// The label of menu line kTextLayoutLine; its first letter is its hot key.
inline constexpr char kTextLayoutLabel[] = "L)  Text layout          = ";

// Menu line kTextLayoutLine: "L)  Text layout          = cut, tab 8 blanks" and so on.
void PrintTextLayout(const JobSettings& settings);

// The settings in short, as that line shows them.
std::string TextLayoutInShort(const LayoutSettings& layout);

// L, or Enter on line 15: the layout screen, until Esc, M or Enter on its
// last line; the menu screen is drawn again after it. What the screen
// changes is kept in stored as well, for KOPRAN.PAR.
void SetTextLayout(JobSettings& settings, LayoutSettings& stored);

// The line below the layout screen's lines that tells which layout is in
// force: a first run's (FirstRunLayout, there being no KOPRAN.PAR), the
// classic one of a KOPRAN.PAR without a layout line (lines cut at the right
// edge, a tab as eight blanks, a form feed printed as a blank), the one
// that KOPRAN.PAR's second line keeps (stored), or the one chosen on the
// screen in this run. Below it, kFlagsInForce when this run's flags change
// the layout.
std::string LayoutInForce(bool first_run, bool chosen, const LayoutSettings& stored);
inline constexpr char kFlagsInForce[] = "  and this run's layout flags over it, not kept";

// The columns that fit across the page after the left offset: what a
// right margin may be at most (at least 1).
int LayoutColumnsThatFit(const JobSettings& settings);

}  // namespace kopran

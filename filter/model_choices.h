// The choices of the printer models' own options, which the PPD generator
// writes and the filter reads: one list each, in the order of the menu's
// selection boxes (the index is the setting's).
#pragma once

namespace kopran {

// Characters per inch of Pica and Elite.
inline constexpr const char* kPitchChoices[] = {"10", "12"};
// Lines per inch of the five line spacings.
inline constexpr const char* kLineSpacingChoices[] = {"6", "5", "4", "3", "2.5"};
// A margin or page-number column left where the menu's editors put it for
// the paper, the line spacing and the pitch: the models' default.
inline constexpr const char kAutoChoice[] = "Auto";
inline constexpr int kMaxLeftOffset = 95;       // columns
inline constexpr int kMaxPageNumberColumn = 85;  // at Elite
inline constexpr int kLastPageNumber = 9999;

}  // namespace kopran

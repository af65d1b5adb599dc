// console/: the colour schemes, the prompt area and the line editors for
// numbers and names. May include the wings (terminal/, text/, job/int.h);
// nothing of shell/, settings_ui/, printer/ or output/.
//
// The two colour schemes, the prompt area (rows 24 and 25; row 24 is the
// prompt line) and the line editors for page numbers and names.
#pragma once
#include <string>

#include "job/int.h"
#include "terminal/screen.h"

namespace kopran {

constexpr unsigned char kNormalAttr = 0x1F;   // white on blue
constexpr unsigned char kReverseAttr = 0x71;  // blue on light grey
constexpr char kBell = 7;

void NormalBackground();
void ReverseBackground();

// Clears rows 25 and 24 in the current colours; cursor to (1,24).
void ErasePrompt();

// After acting on Ch: when Ch is 0 (an extended key) and its second byte is
// waiting, reads and drops it.
void AbsorbChar(char Ch);

// Blanks the cell left of the cursor and leaves the cursor on it; from
// column 1 that is the last cell of the row above.
void EraseLastChar();

// Rings the bell through the standard output.
void Beep();

// Leaves a line (UTF-8) that tells how a command ended: once the command
// has returned and the prompt area is cleared, the menu shows it from
// column 1 of the prompt line until the next key. Characters VISCII lacks
// show as "?"; a line longer than the prompt area is cut with "…".
void LeaveMessage(const std::string& utf8);

// Shows the line left by LeaveMessage, if any, and forgets it.
void ShowLeftMessage();

// Number entry into *Number (at most NumDigits digits). Esc, or Enter or
// Backspace on an empty field, put the old value back.
void ReadNumber(Int* Number, int NumDigits);

// Text entry into String (a buffer of NumChars bytes) of at most
// NumChars - 1 characters. Returns 0 when abandoned with Esc, or with Enter
// after more characters than the field takes were typed ("(too long)" shows
// at the end of row 25 meanwhile), and 1 otherwise; every way of backing out
// puts the old text back whole.
int ReadString(char* String, int NumChars);

}  // namespace kopran

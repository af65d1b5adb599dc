// Text from outside (a file name, an option's value, a character set's
// name) shown in a message without acting on the terminal or the log that
// takes the message: its control characters written out as escapes, so that
// a message is one line of characters that only show.
#pragma once
#include <string>
#include <string_view>

namespace kopran {

// text with every control character escaped, in the forms of the shell's
// $'...' quoting, which reads them back as the bytes they stand for:
//   ESC, BEL, LF, CR and TAB as \e, \a, \n, \r and \t;
//   the other C0 controls and DEL as \xNN (\x00 to \x1f, \x7f);
//   the C1 controls U+0080 to U+009F, written in UTF-8, as \u0080 to \u009f;
//   a byte that is not part of well-formed UTF-8 as \xNN (\xff, \x9b), since
//   a terminal that reads bytes as Latin-1 takes 0x9B for the C1 CSI.
// Everything else, Vietnamese UTF-8 included, stays as it is; so does a
// backslash, which makes escaping what is escaped already change nothing.
std::string EscapeControls(std::string_view text);

}  // namespace kopran

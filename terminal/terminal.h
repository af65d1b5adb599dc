// terminal/: the screen model (screen.h), the ncursesw presenter (this
// file), the key decoder (keydecode.h) and the termination signals. A wing:
// it includes only text/ and the system's libraries, nothing of the
// program's subsystems (shell/, console/, settings_ui/, printer/, output/).
//
// The real terminal: shows the screen model with ncursesw and reads the keys
// (decoded by KeyDecoder), and turns the termination signals into a call of
// the program's own quit path at a safe point.
//
// The model's 80x25 screen is shown from the terminal's top left corner. On
// a terminal of exactly 24 rows the model's row 1, which the program never
// writes, is left out, so terminal row 1 shows model row 2. A terminal
// smaller than 80x24 shows a notice asking for a larger one instead, and
// keys typed meanwhile are refused with a bell.
#pragma once

namespace kopran {

// Takes the terminal over (alternate screen, raw keys without echo) and
// installs the console driver. The caller has checked that standard input
// and output are terminals. False when the terminal cannot be used (unknown
// TERM); nothing is changed then.
bool TerminalStart();

// Gives the terminal back as it was. Safe to call at any time and more than
// once; also runs by itself at exit and before an uncaught exception ends the
// program.
void TerminalStop();

// What the program does on SIGINT, SIGTERM or SIGHUP (and when the terminal
// goes away; Ctrl-C typed at the terminal counts as SIGINT, whenever the
// program next looks at the keyboard): it should restore the terminal, save what must be saved and
// end the program. Without a handler, or if it returns, the terminal is given
// back and the program ends with status 128 + the signal number.
void SetTerminateHandler(void (*handler)());

// Calls the terminate handler when such a signal has arrived. The key reader
// calls it while it waits; long jobs call it at safe points.
void CheckTerminate();

// True once such a signal has arrived: a wait on a device gives up, so that
// the program reaches its next safe point soon.
bool TerminatePending();

// Ctrl-Z typed at the terminal, or SIGTSTP from outside, while the terminal
// is taken over: the key reader gives the terminal back as TerminalStop does
// and stops the program; when it is continued (fg) the terminal is taken over
// again and the whole screen drawn afresh, and the key reader waits on. A
// SIGCONT after a stop that did not come through here (SIGSTOP) draws the
// screen afresh too. With the terminal given back, SIGTSTP stops the program
// at once, as it does any program.
//
// While a SuspendHeld lives, the key reader only notes a Ctrl-Z or SIGTSTP:
// a running job asks SuspendPending at its page ends, ends there as when P
// is pressed, and the program suspends at its next wait for a key.
bool SuspendPending();

class SuspendHeld {
 public:
  SuspendHeld();
  ~SuspendHeld();
  SuspendHeld(const SuspendHeld&) = delete;
  SuspendHeld& operator=(const SuspendHeld&) = delete;
};

}  // namespace kopran

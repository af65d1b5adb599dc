#include "terminal/terminal.h"

#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>

#include "terminal/keydecode.h"
#include "terminal/screen.h"
#include "sys/signals.h"
#include "text/viscii.h"

namespace kopran {

namespace {

// How long a lone Esc waits for the rest of a sequence before it counts as
// the Esc key.
constexpr int kEscDelayMs = 30;

// The smallest terminal the screen fits on: on 24 rows the model's row 1,
// which the program never writes, is left out.
constexpr int kMinCols = 80;
constexpr int kMinRows = 24;

// PC colour numbers 0..7 (black, blue, green, cyan, red, magenta, brown,
// light grey) as curses colours.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// What cells with a control byte show: the PC's glyphs for them.
constexpr char32_t kControlGlyph[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// --- Signals -----------------------------------------------------------------

volatile sig_atomic_t resized = 0;         // SIGWINCH received
volatile sig_atomic_t suspend_wanted = 0;  // SIGTSTP received or Ctrl-Z typed
volatile sig_atomic_t continued = 0;       // SIGCONT received
int suspend_holds = 0;                     // SuspendHeld objects alive
int wake_read = -1, wake_write = -1;       // the signal handler wakes poll()
void (*terminate_handler)() = nullptr;
bool in_terminate = false;
bool signals_installed = false;

// For restoring the terminal from a crash, where curses cannot be used.
struct termios saved_termios;
bool have_termios = false;
char reset_string[256];
size_t reset_length = 0;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction old_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];

bool started = false;
SCREEN* screen = nullptr;

extern "C" void OnSignal(int sig) {
  int saved_errno = errno;
  if (sig == SIGWINCH) {
    resized = 1;
  } else if (sig == SIGTSTP) {
    suspend_wanted = 1;
  } else if (sig == SIGCONT) {
    continued = 1;
  } else {
    sys::NoteTerminateSignal(sig);
  }
  if (wake_write >= 0) {
    char c = 0;
    ssize_t n = write(wake_write, &c, 1);
    (void)n;
  }
  errno = saved_errno;
}

// A crash: put the terminal back with async-signal-safe calls only, then let
// the signal take its earlier course (the default, or a sanitizer's report).
extern "C" void OnFatalSignal(int sig, siginfo_t* info, void*) {
  if (started) {
    if (reset_length > 0) {
      ssize_t n = write(STDOUT_FILENO, reset_string, reset_length);
      (void)n;
    }
    if (have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  }
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &old_fatal[i], nullptr);
  // A fault comes back when the instruction runs again; a signal that was
  // sent has to be raised again.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void InstallSignals() {
  if (signals_installed) return;
  signals_installed = true;
  int fds[2];
  if (pipe(fds) == 0) {
    for (int fd : fds) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wake_read = fds[0];
    wake_write = fds[1];
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns with EINTR
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaction(sig, &sa, nullptr);
  struct sigaction ign;
  std::memset(&ign, 0, sizeof ign);
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
}

// SIGTSTP and SIGCONT are the program's only while it has the terminal: a
// batch run in a cooked terminal stops on Ctrl-Z as any program does.
void InstallStopSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int sig : {SIGTSTP, SIGCONT}) sigaction(sig, &sa, nullptr);
}

void RestoreStopSignals() {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGTSTP, SIGCONT}) sigaction(sig, &dfl, nullptr);
}

void InstallFatalHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    sigaction(kFatalSignals[i], &sa, &old_fatal[i]);
}

void RestoreFatalHandlers() {
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    sigaction(kFatalSignals[i], &old_fatal[i], nullptr);
}

void DrainWakePipe() {
  if (wake_read < 0) return;
  char buf[64];
  while (read(wake_read, buf, sizeof buf) > 0) {
  }
}

// The terminfo strings that give the terminal back, kept for a crash.
void PrepareResetString() {
  reset_length = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmcup"}) {
    const char* s = tigetstr(const_cast<char*>(cap));
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) continue;
    size_t n = std::strlen(s);
    if (reset_length + n >= sizeof reset_string) break;
    std::memcpy(reset_string + reset_length, s, n);
    reset_length += n;
  }
}

// --- Painting ----------------------------------------------------------------

short pair_of[128];  // colour pair of each attribute's colours; 0 = none yet
short next_pair = 1;

// The curses colour pair and extra attributes of a PC attribute byte.
void Colours(unsigned char attr, short* pair, attr_t* extra) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  *extra = A_NORMAL;
  if (!has_colors()) {
    if (bg == 7) *extra |= A_REVERSE;
    if (fg & 8) *extra |= A_BOLD;
    *pair = 0;
    return;
  }
  bool rich = COLORS >= 16;
  short fg_colour = kCursesColour[fg & 7];
  if (fg & 8) {
    if (rich) fg_colour = static_cast<short>(fg_colour + 8);
    else *extra |= A_BOLD;
  }
  int key = bg * 16 + (rich ? fg : (fg & 7));
  if (pair_of[key] == 0) {
    if (next_pair >= COLOR_PAIRS) {
      *pair = 0;  // out of pairs: the terminal's own colours
      return;
    }
    init_pair(next_pair, fg_colour, kCursesColour[bg]);
    pair_of[key] = next_pair++;
  }
  *pair = pair_of[key];
}

wchar_t Glyph(unsigned char b) {
  if (b >= 0x20 && b < 0x7F) return static_cast<wchar_t>(b);
  char32_t u = VisciiToUnicode[b];
  if (b < 0x20 && u == b) return static_cast<wchar_t>(kControlGlyph[b]);
  if (b == 0x7F) return static_cast<wchar_t>(0x2302);
  return static_cast<wchar_t>(u);
}

class TerminalDriver : public ConsoleDriver {
 public:
  void Present(const ScreenModel& s) override;
  void FillKeys(bool block) override;

  void Invalidate() { full_repaint_ = true; }
  // Gives the terminal back and stops the program; continued, takes the
  // terminal over again and draws the screen afresh.
  void Suspend();
  // After a stop that did not come through Suspend: the terminal's modes
  // and contents may have been changed meanwhile.
  void TakeContinue();

 private:
  void TakeResize();
  bool TooSmall() const { return COLS < kMinCols || LINES < kMinRows; }
  void DrawNotice();
  void RingBells(unsigned long bells);

  bool full_repaint_ = true;
  unsigned long painted_changes_ = 0;
  unsigned long rung_bells_ = 0;
  unsigned long decoder_bells_ = 0;
  unsigned long decoder_interrupts_ = 0;
  unsigned long decoder_suspends_ = 0;
  KeyDecoder decoder_;
};

TerminalDriver driver;

void TerminalDriver::TakeResize() {
  if (!resized) return;
  resized = 0;
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  full_repaint_ = true;
}

void TerminalDriver::Suspend() {
  suspend_wanted = 0;
  TerminalStop();  // also gives SIGTSTP its default action back
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // the program stops here until it is continued
  // A SIGTSTP or Ctrl-Z from before the stop is done with.
  suspend_wanted = 0;
  continued = 0;
  TerminalStart();
  Present(Screen);
}

void TerminalDriver::TakeContinue() {
  continued = 0;
  reset_prog_mode();
  full_repaint_ = true;
  resized = 1;
  Present(Screen);
}

void TerminalDriver::DrawNotice() {
  static const char* const kLines[] = {
      "The terminal is too small for KOPRAN2.",
      "Please enlarge it to at least 80x24.",
  };
  bkgdset(' ' | A_NORMAL);
  attrset(A_NORMAL);
  erase();
  char size_line[64];
  std::snprintf(size_line, sizeof size_line, "(it is %dx%d now)", COLS, LINES);
  const char* lines[3] = {kLines[0], kLines[1], size_line};
  int top = (LINES - 3) / 2;
  if (top < 0) top = 0;
  for (int i = 0; i < 3 && top + i < LINES; ++i) {
    int len = static_cast<int>(std::strlen(lines[i]));
    int col = (COLS - len) / 2;
    if (col < 0) col = 0;
    mvaddnstr(top + i, col, lines[i], COLS - col);
  }
  curs_set(0);
  refresh();
}

// One bell for each that the program rang since the last time.
void TerminalDriver::RingBells(unsigned long bells) {
  for (unsigned long i = rung_bells_; i < bells; ++i) beep();
  rung_bells_ = bells;
}

void TerminalDriver::Present(const ScreenModel& s) {
  if (!started) return;
  TakeResize();
  if (TooSmall()) {
    if (full_repaint_) DrawNotice();
    full_repaint_ = false;
    RingBells(s.bells);
    return;
  }
  if (full_repaint_ || s.changes != painted_changes_) {
    if (full_repaint_) {
      bkgdset(' ' | A_NORMAL);
      attrset(A_NORMAL);
      erase();
    }
    // Terminal row 0 shows model row `first`.
    int first = LINES == kMinRows ? 2 : 1;
    cchar_t row[kScreenCols];
    for (int r = first; r <= kScreenRows; ++r) {
      int n = 0;  // a wide character takes one entry for its two columns
      for (int c = 0; c < kScreenCols; ++c) {
        const Cell& cell = s.cells[r - 1][c];
        short pair;
        attr_t extra;
        Colours(cell.attr, &pair, &extra);
        wchar_t text[2] = {cell.ellipsis ? L'\u2026' : Glyph(cell.ch), L'\0'};
        if (cell.shows == kWideRight) {
          text[0] = L' ';  // the right half of a character not drawn wide
        } else if (cell.shows != 0) {
          // As wide as the terminal takes it: its right half is drawn with
          // it; one that the terminal cannot show is "?".
          const bool right = c + 1 < kScreenCols && s.cells[r - 1][c + 1].shows == kWideRight;
          const int width = wcwidth(static_cast<wchar_t>(cell.shows));
          text[0] = width == 1 || (width == 2 && right) ? static_cast<wchar_t>(cell.shows) : L'?';
          if (width == 2 && right) ++c;
        }
        setcchar(&row[n++], text, extra, pair, nullptr);
      }
      mvadd_wchnstr(r - first, 0, row, n);
    }
    bool visible = s.cursor != CursorHidden && s.cury >= first && s.cury <= kScreenRows &&
                   s.curx >= 1 && s.curx <= kScreenCols;
    if (visible) {
      move(s.cury - first, s.curx - 1);
      curs_set(1);
    } else {
      curs_set(0);
    }
    if (full_repaint_) clearok(curscr, TRUE);
    refresh();
    painted_changes_ = s.changes;
    full_repaint_ = false;
  }
  RingBells(s.bells);
}

void TerminalDriver::FillKeys(bool block) {
  for (;;) {
    CheckTerminate();
    if (!started) return;
    if (suspend_wanted && suspend_holds == 0) Suspend();
    if (continued) TakeContinue();
    if (resized) Present(Screen);

    int timeout = decoder_.Pending() ? kEscDelayMs : block ? -1 : 0;
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_read, POLLIN, 0}};
    int nfds = wake_read >= 0 ? 2 : 1;
    int r = poll(fds, nfds, timeout);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      sys::SetTerminateSignal(SIGHUP);  // cannot wait on the terminal any more
      continue;
    }
    if (nfds == 2 && (fds[1].revents & POLLIN)) DrainWakePipe();

    std::deque<unsigned char> keys;
    if (r == 0 && decoder_.Pending()) decoder_.Timeout(keys);
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      unsigned char buf[256];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0) {
        decoder_.Feed(buf, static_cast<size_t>(n), keys);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        sys::SetTerminateSignal(SIGHUP);  // the terminal has gone
        continue;
      }
    }

    if (decoder_.Interrupts() != decoder_interrupts_) {
      // Ctrl-C: the program ends as on SIGINT, from the same safe point.
      decoder_interrupts_ = decoder_.Interrupts();
      OnSignal(SIGINT);
    }
    if (decoder_.Suspends() != decoder_suspends_) {
      // Ctrl-Z: the program suspends as on SIGTSTP, at the top of the loop
      // or, during a job, once the job has ended.
      decoder_suspends_ = decoder_.Suspends();
      suspend_wanted = 1;
    }
    // A bell for each key refused: characters VISCII lacks, and keys typed
    // while the user cannot see what they would do.
    unsigned long refused = decoder_.Bells() - decoder_bells_;
    decoder_bells_ = decoder_.Bells();
    bool delivered = false;
    if (!keys.empty()) {
      if (TooSmall()) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
          if (keys[i] == 0) ++i;  // an extended key is one key
          ++refused;
        }
      } else {
        for (unsigned char k : keys) KeyPush(k);
        delivered = true;
      }
    }
    for (unsigned long i = 0; i < refused; ++i) beep();
    if (sys::TerminatePending() && !in_terminate) continue;  // ends at CheckTerminate
    if (delivered) return;
    if (!block && !decoder_.Pending() && r == 0) return;
  }
}

void StopAtExit() { TerminalStop(); }

std::terminate_handler previous_terminate = nullptr;

void StopThenTerminate() {
  TerminalStop();
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

bool TerminalStart() {
  if (started) return true;
  if (screen == nullptr) {
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // The terminal is taken to speak UTF-8, in and out.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 &&
        std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
      std::setlocale(LC_CTYPE, "C.utf8");

    have_termios = tcgetattr(STDIN_FILENO, &saved_termios) == 0;
    set_escdelay(kEscDelayMs);
    screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return false;
    set_term(screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // the keys are decoded by KeyDecoder
    meta(stdscr, TRUE);
    typeahead(-1);          // paint in full even while keys are waiting
    if (has_colors()) start_color();
    PrepareResetString();

    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(StopAtExit);
      previous_terminate = std::set_terminate(StopThenTerminate);
    }
  } else {
    // Taken over again after a TerminalStop.
    reset_prog_mode();
  }
  InstallSignals();
  InstallStopSignals();
  InstallFatalHandlers();
  started = true;
  resized = 1;  // the size may have changed meanwhile
  driver.Invalidate();
  SetConsoleDriver(&driver);
  return true;
}

void TerminalStop() {
  if (!started) return;
  started = false;
  if (GetConsoleDriver() == &driver) SetConsoleDriver(nullptr);
  curs_set(1);
  attrset(A_NORMAL);
  refresh();
  endwin();
  std::fflush(stdout);
  RestoreStopSignals();
  RestoreFatalHandlers();
}

void SetTerminateHandler(void (*handler)()) {
  terminate_handler = handler;
  InstallSignals();
}

bool TerminatePending() { return sys::TerminatePending(); }

bool SuspendPending() { return suspend_wanted != 0; }

SuspendHeld::SuspendHeld() { ++suspend_holds; }
SuspendHeld::~SuspendHeld() { --suspend_holds; }

void CheckTerminate() {
  int sig = sys::PendingTerminateSignal();
  if (sig == 0 || in_terminate) return;
  in_terminate = true;
  if (terminate_handler) {
    terminate_handler();
    TerminalStop();
    std::_Exit(128 + sig);
  }
  TerminalStop();
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  std::_Exit(128 + sig);
}

}  // namespace kopran

// The program's termination flag and the signal mask of its helper threads.
#pragma once
#include <signal.h>

namespace kopran::sys {

// The termination signal received (SIGINT, SIGTERM or SIGHUP), 0 while
// none. The part of the program that catches the signals notes them here;
// waits and write loops everywhere give up when one is pending.
// Async-signal-safe.
void NoteTerminateSignal(int sig);  // the first one noted stays
void SetTerminateSignal(int sig);   // noted whatever came before
int PendingTerminateSignal();
inline bool TerminatePending() { return PendingTerminateSignal() != 0; }

// While one lives, the threads this thread starts leave the program's
// signals to it, so that a handler runs where the job can act on it and
// its system calls are the ones interrupted. Those that a thread's own
// writes and faults raise stay as they are for the program (a file size
// limit ends it, or is ignored).
class SignalsStayHere {
 public:
  SignalsStayHere();
  ~SignalsStayHere();
  SignalsStayHere(const SignalsStayHere&) = delete;
  SignalsStayHere& operator=(const SignalsStayHere&) = delete;

 private:
  sigset_t old_;
};

}  // namespace kopran::sys

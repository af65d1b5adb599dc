/*
 * Holds one process-wide flag that a signal handler sets and other code polls. The guard class
 * changes the calling thread's mask, which threads started meanwhile inherit, and puts the old one
 * back at its end.
 */
#include "sys/signals.h"

#include <pthread.h>

#include <initializer_list>

namespace kopran::sys {

namespace {
volatile sig_atomic_t pending_signal = 0;
}  // namespace

void NoteTerminateSignal(int sig) {
  if (pending_signal == 0) pending_signal = sig;
}
void SetTerminateSignal(int sig) { pending_signal = sig; }
int PendingTerminateSignal() { return pending_signal; }

SignalsStayHere::SignalsStayHere() {
  sigset_t all;
  sigfillset(&all);
  for (int own : {SIGXFSZ, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&all, own);
  pthread_sigmask(SIG_SETMASK, &all, &old_);
}

SignalsStayHere::~SignalsStayHere() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace kopran::sys

# A crash (a fatal signal) still gives the terminal back: the shell gets its
# modes and its screen again, and the signal still ends the program.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

for sig in SEGV ABRT; do
  dir=$E2E_ROOT/$sig
  e2e_start_shell 80 25 "$dir"
  e2e_run 'stty -a > before.stty; "$KOPRAN2"; echo "ended=$?"'
  e2e_wait_for 'Q)  Quit'
  e2e_signal "$sig"
  e2e_wait_for 'ended='
  e2e_wait_gone 'Q)  Quit'
  status=$(e2e_capture | sed -n 's/.*ended=\([0-9]*\).*/\1/p' | tail -n 1)
  e2e_assert_eq "exit status after SIG$sig" $((128 + $(kill -l "$sig"))) "$status"
  e2e_run 'stty -a > after.stty; cmp -s before.stty after.stty && echo "modes-kept" || echo "modes-changed"'
  e2e_wait_for 'modes-'
  e2e_assert_contains "terminal modes after SIG$sig" 'modes-kept' "$(e2e_capture)"
  e2e_type 'echo typed-$((6*7))'
  e2e_wait_for 'echo typed-$((6*7))'
  e2e_keys Enter
  e2e_wait_for 'typed-42'
done
e2e_pass

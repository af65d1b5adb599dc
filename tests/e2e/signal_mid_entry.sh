# A signal in the middle of an entry ends the program as at Quit, with the
# settings as the menu last had them: a half-typed name or a value moved with
# the arrows but not accepted is never saved.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

for sig in TERM HUP; do
  dir=$E2E_ROOT/mid-$sig
  e2e_start 80 25 "$dir" story.txt
  e2e_wait_for 'Q)  Quit'
  # Left edge moved two columns and accepted; then moved again, not accepted.
  e2e_keys 1 Right Right Enter
  e2e_wait_row 9 '3.0 cm (1.2")'
  e2e_keys 1 Right Right Right
  e2e_wait_row 24 '3.7 cm (1.4")'
  e2e_signal "$sig"
  e2e_wait_exit
  e2e_assert_eq "SIG$sig in the left-edge editor" "$(e2e_first_run_par '0 1 12 0 1 9999 1 3 57 0 39 0 story.txt')" \
    "$(cat "$dir/KOPRAN.PAR" 2>/dev/null)"

  dir=$E2E_ROOT/name-$sig
  e2e_start 80 25 "$dir" story.txt
  e2e_wait_for 'Q)  Quit'
  e2e_keys N
  e2e_wait_for 'Enter file name:'
  e2e_type 'ab'
  e2e_wait_row 24 'Enter file name: ab'
  e2e_signal "$sig"
  e2e_wait_exit
  e2e_assert_eq "SIG$sig with a half-typed name" "$(e2e_first_run_par '0 1 10 0 1 9999 1 3 57 0 39 0 story.txt')" \
    "$(cat "$dir/KOPRAN.PAR" 2>/dev/null)"
done
e2e_pass
